// --check-config: what a configuration resolves to and what its areas would post, without a run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/configuration.hpp"

namespace vornak {

// The resolved table on standard output and 0, or every problem (a directory that is not there,
// a conference the base does not have, a base that cannot be read) on standard error, one line
// each, and 1. Then, for each area with a template or a subject, the subject and the message it
// would post for a built-in sample .tic, or for the .tic file at sample (--sample FILE). Reads
// the base for reading only and writes nothing.
//
// Checked as the user the run would run as (the table's first line, and every problem of rights
// names it): each directory exists and allows what the run does there (bbsmain read; MWORK, the
// inbound and the done directory listed and written; bad written), the log or else its directory
// is writable, the base's files open for reading and may be written. unknown_keys (the reader's
// lines for the file's unknown keys) are problems too, told first.
int check_configuration(const Configuration& config, const std::optional<std::string>& sample,
                        const std::vector<std::string>& unknown_keys = {});

}  // namespace vornak
