// vornak-base check DIR: the sysop's consistency check of a whole message base, to run after a
// crash or before a backup. It reads every file through the shared-file layer under the BBS's
// short record locks and never writes; each finding is one line on standard output, "PATH: what
// is wrong", and the exit status is 0 for a clean base and 1 otherwise.
#pragma once

#include "tools/command.hpp"

namespace vornak::tools {

int check_command(const Arguments& arguments);  // DIR

}  // namespace vornak::tools
