// A message's text as the BBS stores it: the lines one after another, each followed by a NUL and
// without its newline; an empty line is held as one blank, so that no line is ever empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/tic_reader.hpp"

namespace vornak {

inline constexpr std::size_t LINE_BUFFER_SIZE = 256;  // 255 characters and the NUL
inline constexpr std::uint16_t MAX_TEXT_BYTES = 39999;
inline constexpr int MAX_MESSAGE_LINES = 200;

// Keeps the password of a .tic file's Pw line out of the message text.
class PasswordMask {
 public:
  // The line (without its newline) as it goes into the message; line_complete tells whether
  // the reader met the line's newline, or whether the line goes on in the next piece.
  std::string_view apply(std::string_view line, bool line_complete);

 private:
  bool inside_line_ = false;  // the last piece ended without its line's newline
  bool masking_ = false;      // the line under way is a Pw line: its later pieces are masked
  std::string scratch_;
};

// Reads the reader's lines into text_buffer (at least MAX_TEXT_BYTES + 1 bytes): at most
// MAX_MESSAGE_LINES lines and MAX_TEXT_BYTES bytes; the first line that does not fit whole ends
// the text. A longer line arrives as several lines of 255 characters. Returns the length.
std::uint16_t gather_text(TicReader& reader, std::uint8_t* text_buffer);

// The message text of the .tic file tic_name, gathered into text_buffer (WORK_BUFFER_SIZE bytes);
// returns its length. A file that cannot be opened ends the run through error_hook.
std::uint16_t read_message_text(const std::string& tic_name, std::uint8_t* text_buffer);

}  // namespace vornak
