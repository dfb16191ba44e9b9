// The program's entry: banner, command line, run settings, work buffers, the message base and the
// pass over the .tic files.
#pragma once

// The usage text that start-up prints lives beside the options whose --help shows it too.
#include "driver/options.hpp"

namespace vornak {

// The run from argv; its exit status. A failure comes out as FatalError (error_hook's default
// routine) after every file of the message base has been closed.
int start_up(int argc, const char* const argv[]);

// The banner and the authorship line, each ending with a newline.
extern const char* const BANNER_TEXT;
extern const char* const AUTHORSHIP_TEXT;

}  // namespace vornak
