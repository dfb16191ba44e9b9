// vornak-base check DIR [DONEDIR]: the sysop's consistency check of a whole message base, to run
// after a crash or before a backup, and of the leftovers of interrupted moves in vornak's done
// directory. It reads every file for reading only through the shared-file layer under short
// record locks and never writes; each finding is one line on standard output, "PATH: what
// is wrong", and the exit status is 0 for a clean base and 1 otherwise.
#pragma once

#include "tools/command.hpp"

namespace vornak::tools {

int check_command(const Arguments& arguments);  // DIR [DONEDIR]

}  // namespace vornak::tools
