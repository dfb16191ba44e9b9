// What a sysop asks of a site between runs: vornak --config FILE --status lists what waits and
// why, read from the inbound, the bad directory and the run's state in the done directory
// (done_record.hpp, the hold book, the journal) without taking the inbound's turn and without
// writing anything, so that it is safe beside a run; vornak --config FILE --release NAME puts a
// .tic that a run set aside back into the inbound, its file first, for the next run to take.
#pragma once

#include <string>

#include "driver/configuration.hpp"
#include "driver/options.hpp"
#include "driver/run_report.hpp"

namespace vornak {

// The exit status of --status when something needs the sysop: a .tic in the bad directory, a
// hold that is over, a posting the journal still holds, a last run that did not end with 0.
inline constexpr int NEEDS_THE_SYSOP_STATUS = 3;

// Prints the listing on standard output, a line a thing; 0 when nothing needs the sysop,
// NEEDS_THE_SYSOP_STATUS when something does, 1 when a state file cannot be read (a line on
// standard error). done_directory is the effective one, absolute.
int show_status(const Configuration& config, const std::string& done_directory);

// Moves the set-aside .tic name (its name in the bad directory, or the one it had in the
// inbound) and the file that went with it back into the inbound under their own names, holding
// the inbound's turn; a line on standard output and in the log. 0, or 1 after a line on standard
// error when there is no such .tic or a file of its name is in the inbound.
int release_set_aside(const Configuration& config, const std::string& done_directory,
                      const std::string& name, RunReport& report);

}  // namespace vornak
