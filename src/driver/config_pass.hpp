// The configuration mode (vornak --config FILE): the whole inbound of many file echoes in one
// pass. Each .tic file is read once, as FidoNet software reads one, and goes to the area its
// Area line names; the sending link's password is checked (link_check.hpp); a .tic whose file has
// not arrived is held (hold_book.hpp), and set aside once it has been held too long
// (set_aside.hpp). A .tic of a configured area is posted as a five-argument run with that area's
// conference and recipient would post it, byte for byte; an area with a template or a subject
// posts its announcement instead (announcement.hpp). The run around the pass is
// inbound_run.hpp's; --check-config is config_check.hpp's.
#pragma once

#include "driver/configuration.hpp"
#include "driver/inbound_run.hpp"
#include "driver/options.hpp"
#include "driver/run_report.hpp"

namespace vornak {

// The run: 0 when every .tic file was posted, held or left for another program, 1 after a
// failure that did not end it through error_hook, SET_ASIDE_STATUS when one was set aside.
// options are the effective ones (the file's check, done and log with the command line's over
// them; done is always given). A failure ends the run through error_hook, after the .tic files of
// the messages stored before it have been moved.
int run_configuration(const Configuration& config, const RunOptions& options, RunReport& report);

}  // namespace vornak
