// Standard output and standard error as one reader sees them when both go to one place: a
// terminal, or a job's capture of both into one file or pipe (2>&1). The run's lines on standard
// output are not always ended at once ("Reading... A.TIC" waits for what becomes of the file), and
// a line on standard error written then would be glued to theirs. Every write to standard output
// goes through here, so that a line on standard error can begin on a line of its own in such a
// capture; captured apart, standard output holds exactly the bytes it always did, and standard
// error gains nothing either.
#pragma once

#include <string_view>

#include "msgbase/error_hook.hpp"

namespace vornak {

// text on standard output, as fputs writes it.
void write_out(std::string_view text);
// The same, formatted as printf formats.
void print_out(const char* format, ...) VORNAK_PRINTF(1, 2);

// Called before each line on standard error: flushes standard output, and where one file, pipe or
// terminal is behind both descriptors (the same device and inode) and standard output's last line
// is not finished, writes a newline on standard error first. The line that follows is then a line
// of its own for every reader, and one that looks for "^vornak: held" finds it.
void begin_error_line();

}  // namespace vornak
