#include "driver/message_text.hpp"

#include <array>
#include <cstring>
#include <string_view>

#include "driver/text_rules.hpp"

namespace vornak {

namespace {

constexpr std::string_view PASSWORD_MASK = "********";

bool is_blank_or_tab(char c) {
  return c == ' ' || c == '\t';
}

// Where the value of a Pw line begins, or npos for any other line. TIC keywords are
// case-blind, so "PW" and "pw" count too; "Pwd" or "Password" are other keywords.
std::size_t password_value_start(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && is_blank_or_tab(line[at])) ++at;
  if (line.size() - at < 2 || (line[at] | 0x20) != 'p' || (line[at + 1] | 0x20) != 'w')
    return std::string_view::npos;
  at += 2;
  if (at < line.size() && !is_blank_or_tab(line[at])) return std::string_view::npos;
  while (at < line.size() && is_blank_or_tab(line[at])) ++at;
  return at == line.size() ? std::string_view::npos : at;
}

}  // namespace

// The Pw line of a .tic file holds the password that the hub and this node share for the file
// echo, and the message is there for the BBS's callers to read: the keyword stays, and its value
// becomes a fixed mask that tells nothing of the password, not even its length. A Pw line longer
// than one line buffer goes on in the next pieces, which are masked whole.
std::string_view PasswordMask::apply(std::string_view line, bool line_complete) {
  std::string_view masked = line;
  if (continues_) {
    // The newline alone, after a piece that filled the line buffer, holds nothing of the value.
    masked = line.empty() ? line : PASSWORD_MASK;
  } else if (const std::size_t value = password_value_start(line);
             value != std::string_view::npos) {
    scratch_.assign(line.substr(0, value));
    scratch_ += PASSWORD_MASK;
    // A stored line never holds more than a line buffer's worth, mask included.
    if (scratch_.size() > LINE_BUFFER_SIZE - 1) scratch_.resize(LINE_BUFFER_SIZE - 1);
    masked = scratch_;
  } else {
    return line;
  }
  continues_ = !line_complete;
  return masked;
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
