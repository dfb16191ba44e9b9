// The configuration mode (vornak --config FILE): the whole inbound of many file echoes in one
// pass. Each .tic file is read once, as FidoNet software reads one, and goes to the area its
// Area line names; the sending link's password is checked; a .tic whose file has not arrived is
// held, and set aside once it has been held too long. A .tic of a configured area is posted as a
// five-argument run with that area's conference and recipient would post it, byte for byte.
// The links' check is link_check.hpp's, an area's announcement announcement.hpp's, and
// --check-config config_check.hpp's.
#pragma once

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

}  // namespace vornak
