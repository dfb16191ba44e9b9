// The small text rules that the start-up and the TIC pass share. The BBS and the mailer only know
// the blank as a word separator, so these never treat tab or newline as white space: that is
// platform::is_blank, not the TIC keyword lines' platform::is_blank_or_tab (see ascii.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornak {

// The text without the blanks (code 32) at its start and at its end; any other character, a tab
// or a newline among them, stops the removal at its end.
std::string_view strip_spaces(std::string_view text);

// The text without one trailing newline, when it ends with one.
std::string_view chop_newline(std::string_view text);

// In place: the first character and every character after a blank become capitals, every other
// character a small letter. Only A to Z and a to z change; a hyphen or an apostrophe starts no
// word.
void proper_case(std::string& text);

// Capitals for a to z, everything else as it stands.
std::string upper_case(std::string_view text);

// true when text holds a byte below 0x20 or DEL, which no DOS name and no subject line holds: a
// terminal takes them as commands (an ESC starts an escape sequence).
bool has_control_byte(std::string_view text);

// The conference number as the command line gives it: leading white space, one optional sign,
// decimal digits up to the first other character. No digits give 0. A value that does not fit a
// signed 16-bit word gives 0 too, which no conference has: taking its low 16 bits would post
// 65537 into conference 1.
std::int16_t conference_number_from(const char* text);

}  // namespace vornak
