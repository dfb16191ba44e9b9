// The run's main loop: every .tic file of the tic directory, in turn; those of the area that
// announce a plain file name have their file copied into MWORK and their text posted.
#pragma once

#include <string>
#include <vector>

#include "driver/run_settings.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/message_base.hpp"

namespace vornak {

// Makes the tic directory current, then deals with each .tic file and prints the closing line.
// Returns when every file is done; a failure ends the run through error_hook.
void tic_pass(const RunSettings& settings, WorkBuffers& buffers, MessageBase& base);

// The .tic files of a directory, read once: regular files (a symbolic link counts as what it
// points to) whose name ends in ".tic" in any case and does not begin with ".", in ascending
// byte order, so that a run is reproducible. Ends the run through error_hook, naming the
// directory as shown, when the directory cannot be read.
std::vector<std::string> tic_files_in(const std::string& directory, const std::string& shown_as);

}  // namespace vornak
