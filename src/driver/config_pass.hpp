// The configuration mode (vornak --config FILE): the whole inbound of many file echoes in one
// pass. Each .tic file is read once, as FidoNet software reads one, and goes to the area its
// Area line names; the sending link's password is checked; a .tic whose file has not arrived is
// held, and set aside once it has been held too long. A .tic of a configured area is posted as a
// five-argument run with that area's conference and recipient would post it, byte for byte.
#pragma once

#include <optional>
#include <string>

#include "driver/configuration.hpp"
#include "driver/options.hpp"
#include "driver/run_report.hpp"

namespace vornak {

// The exit status of a run set aside a .tic file (insecure, bad, or held past hold_hours), so
// that a job can tell the sysop.
inline constexpr int SET_ASIDE_STATUS = 3;

// The run: 0 when every .tic file was posted, held or left for another program, 1 after a
// failure that did not end it through error_hook, SET_ASIDE_STATUS when one was set aside.
// options are the effective ones (the file's check, done and log with the command line's over
// them). A failure ends the run through error_hook, after the .tic files of the messages stored
// before it have been moved.
int run_configuration(const Configuration& config, const RunOptions& options, RunReport& report);

// --check-config: the resolved table on standard output and 0, or every problem (a directory that
// is not there, a conference the base does not have, a base that cannot be read) on standard
// error, one line each, and 1. Then, for each area with a template or a subject, the subject and
// the message it would post for a built-in sample .tic, or for the .tic file at sample
// (--sample FILE). Reads the base for reading only and writes nothing.
int check_configuration(const Configuration& config, const std::optional<std::string>& sample);

}  // namespace vornak
