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
  // piece is what one read took of a line, NUL bytes and all, without the line's newline;
  // ends_line tells whether the read met that newline or the line goes on in the next piece.
  // Returns the piece as the message stores it (up to its first NUL), masked where it holds the
  // password.
  std::string_view apply(std::string_view piece, bool ends_line);

 private:
  // How far the line under way has shown itself to be a Pw line.
  enum class Seen { leading_blanks, p, pw, keyword, value, other_line };
  std::size_t value_start(std::string_view piece);

  Seen seen_ = Seen::leading_blanks;
  std::string scratch_;
};

// Reads the reader's lines into text_buffer (at least MAX_TEXT_BYTES + 1 bytes): at most
// MAX_MESSAGE_LINES lines and MAX_TEXT_BYTES bytes; the first line that does not fit whole ends
// the text. A longer line arrives as several lines of 255 characters. Returns the length.
std::uint16_t gather_text(TicReader& reader, std::uint8_t* text_buffer);

// An announcement's text (lines ended by line feeds) into text_buffer by the same rules: a line
// longer than a line buffer's 255 characters is cut into pieces of 255, each a line of its own.
// No line of it is masked: it holds no .tic file's Pw line. Returns the length.
std::uint16_t gather_lines(std::string_view text, std::uint8_t* text_buffer);

// What a message's text is gathered from: a .tic file as the pass read it (from its start), or an
// announcement's lines.
class MessageSource {
 public:
  explicit MessageSource(TicReader& tic) : tic_(&tic) {}
  explicit MessageSource(std::string_view lines) : lines_(lines) {}

  std::uint16_t gather(std::uint8_t* text_buffer) const;

 private:
  TicReader* tic_ = nullptr;
  std::string_view lines_;
};

}  // namespace vornak
