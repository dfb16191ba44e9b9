#include "driver/message_text.hpp"

#include <array>
#include <cstring>
#include <string_view>

#include "driver/text_rules.hpp"
#include "platform/ascii.hpp"

namespace vornak {

namespace {

// The reader keeps what the gathering can read of a .tic file: its lines of a line buffer each.
static_assert(MAX_MESSAGE_LINES * (LINE_BUFFER_SIZE - 1) <= TIC_TEXT_LIMIT);

constexpr std::string_view PASSWORD_MASK = "********";

bool is_blank_or_tab(char c) {
  return c == ' ' || c == '\t';
}

struct PasswordLine {
  bool is_pw = false;
  std::size_t value = 0;  // where the value begins; the piece's size when it holds none
};

// Whether a line's first piece begins a Pw line (blanks or tabs, then the keyword, then a blank,
// a tab or the piece's end), and where its value begins. TIC keywords are case-blind, so "PW"
// and "pw" count too; "Pwd" or "Password" are other keywords.
PasswordLine password_line(std::string_view piece) {
  std::size_t at = 0;
  while (at < piece.size() && is_blank_or_tab(piece[at])) ++at;
  if (piece.size() - at < 2 || platform::to_capital(piece[at]) != 'P' ||
      platform::to_capital(piece[at + 1]) != 'W')
    return {};
  at += 2;
  if (at < piece.size() && !is_blank_or_tab(piece[at])) return {};
  while (at < piece.size() && is_blank_or_tab(piece[at])) ++at;
  return {true, at};
}

}  // namespace

// The Pw line of a .tic file holds the password that the hub and this node share for the file
// echo, and the message is there for the BBS's callers to read: the keyword stays, and its value
// becomes a fixed mask that tells nothing of the password, not even its length. The keyword is
// looked for only in a line's first piece; a Pw line longer than one line buffer goes on in the
// next pieces, which are masked whole, however many blanks pushed its value into them.
std::string_view PasswordMask::apply(std::string_view line, bool line_complete) {
  const bool first_piece = !inside_line_;
  inside_line_ = !line_complete;
  if (!first_piece) {
    if (!masking_) return line;
    // The newline alone, after a piece that filled the line buffer, holds nothing of the value.
    return line.empty() ? line : PASSWORD_MASK;
  }

  const PasswordLine pw = password_line(line);
  masking_ = pw.is_pw && !line_complete;
  if (!pw.is_pw || pw.value == line.size()) return line;
  scratch_.assign(line.substr(0, pw.value));
  scratch_ += PASSWORD_MASK;
  // A stored line never holds more than a line buffer's worth, mask included.
  if (scratch_.size() > LINE_BUFFER_SIZE - 1) scratch_.resize(LINE_BUFFER_SIZE - 1);
  return scratch_;
}

std::uint16_t gather_text(TicReader& reader, std::uint8_t* text_buffer) {
  std::uint16_t gathered = 0;
  int lines = 0;
  std::uint8_t* write_position = text_buffer;
  text_buffer[0] = 0;

  std::array<char, LINE_BUFFER_SIZE> line_buffer{};
  PasswordMask password_mask;
  while (!reader.at_eof() && reader.read_line(line_buffer)) {
    const std::string_view read(line_buffer.data());
    const bool line_complete = !read.empty() && read.back() == '\n';
    std::string_view line = password_mask.apply(chop_newline(read), line_complete);
    if (line.empty()) line = " ";
    const std::size_t stored = line.size() + 1;
    if (gathered + stored > MAX_TEXT_BYTES) break;

    std::memcpy(write_position, line.data(), line.size());
    write_position[line.size()] = 0;
    write_position += stored;
    gathered = static_cast<std::uint16_t>(gathered + stored);

    if (++lines == MAX_MESSAGE_LINES) break;
  }
  return gathered;
}

std::uint16_t read_message_text(const std::string& tic_name, std::uint8_t* text_buffer) {
  TicReader reader;
  open_tic_file(reader, tic_name, tic_name);
  return gather_text(reader, text_buffer);
}

}  // namespace vornak
