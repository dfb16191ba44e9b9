// --done DIR: the .tic files that a run posted leave the tic directory, so that the next run does
// not post them again. They go only once the run's writes are durable: a crash before the move
// leaves them in place, and the next run posts them again (a duplicate, never a lost
// announcement).
#pragma once

#include <string>

#include "driver/run_report.hpp"
#include "driver/run_settings.hpp"
#include "msgbase/message_base.hpp"

namespace vornak {

// Makes durable every file the run's postings write (the conference's three files, MCONF.DAT,
// the user files, SYSDAT1.DAT, the copies and MWORK itself), then moves each posted .tic into
// done_directory: an existing file of its name there is kept, and the .tic gets the first free
// name of NAME.1, NAME.2, ... Each failure is a warning; false when a .tic that was posted has
// not been moved.
bool move_posted_tic_files(const RunSettings& settings, MessageBase& base, RunReport& report,
                           const std::string& done_directory);

}  // namespace vornak
