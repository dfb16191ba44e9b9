#include "driver/message_text.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/ascii.hpp"

namespace vornak {

namespace {

// The reader keeps what the gathering can read of a .tic file: its lines of a line buffer each.
static_assert(MAX_MESSAGE_LINES * (LINE_BUFFER_SIZE - 1) <= TIC_TEXT_LIMIT);

constexpr std::string_view PASSWORD_MASK = "********";

}  // namespace

// Walks the line's bytes from where the last piece left off, as far as they tell something:
// blanks or tabs, the keyword in any case (TIC keywords are case-blind, so "PW" and "pw" count;
// "Pwd" or "Password" are other keywords), a blank or a tab, more of them, and then the value,
// whose first byte is returned. A NUL byte is no blank: it is a byte of whatever word it is in.
std::size_t PasswordMask::value_start(std::string_view piece) {
  for (std::size_t at = 0; at < piece.size(); ++at) {
    const char c = piece[at];
    switch (seen_) {
      case Seen::leading_blanks:
        if (!platform::is_blank_or_tab(c))
          seen_ = platform::to_capital(c) == 'P' ? Seen::p : Seen::other_line;
        break;
      case Seen::p:
        seen_ = platform::to_capital(c) == 'W' ? Seen::pw : Seen::other_line;
        break;
      case Seen::pw:
        seen_ = platform::is_blank_or_tab(c) ? Seen::keyword : Seen::other_line;
        break;
      case Seen::keyword:
        if (platform::is_blank_or_tab(c)) break;
        seen_ = Seen::value;
        return at;
      case Seen::value:
      case Seen::other_line:
        return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

// The Pw line of a .tic file holds the password that the hub and this node share for the file
// echo, and the message is there for the BBS's callers to read: the keyword stays, and its value
// becomes a fixed mask that tells nothing of the password, not even its length. A line longer
// than one line buffer comes in pieces, and blanks before the keyword may push it into a later
// one, so the keyword is followed across them; a piece that begins after the keyword was seen
// is masked whole, however many blanks pushed the value into it. Where a line ends is its newline
// alone: a NUL byte ends only what the BBS stores of a piece.
std::string_view PasswordMask::apply(std::string_view piece, bool ends_line) {
  const std::string_view stored = piece.substr(0, piece.find('\0'));
  const Seen at_start = seen_;
  const std::size_t value = value_start(piece);
  // A keyword cut off by the piece's end is taken as a Pw keyword whatever follows: masking a
  // "Pwd" line that the cut fell into costs nothing, leaking a password would.
  if (seen_ == Seen::pw) seen_ = Seen::keyword;
  if (ends_line) seen_ = Seen::leading_blanks;
  if (at_start == Seen::keyword || at_start == Seen::value) {
    // The newline alone, after a piece that filled the line buffer, holds nothing of the value.
    return stored.empty() ? stored : PASSWORD_MASK;
  }
  if (value >= stored.size()) return stored;
  scratch_.assign(stored.substr(0, value));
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
  while (!reader.at_eof()) {
    const std::optional<TicReader::Piece> piece = reader.read_piece(line_buffer);
    if (!piece) break;
    const std::string_view taken(line_buffer.data(), piece->length - (piece->ends_line ? 1 : 0));
    std::string_view line = password_mask.apply(taken, piece->ends_line);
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

}  // namespace vornak
