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

namespace {

// Places a message's lines into its text buffer by the BBS's rules: each followed by a NUL, an
// empty one as one blank, at most MAX_MESSAGE_LINES lines and MAX_TEXT_BYTES bytes; the first line
// that does not fit whole ends the text.
class Gathering {
 public:
  explicit Gathering(std::uint8_t* text_buffer) : write_position_(text_buffer) {
    text_buffer[0] = 0;
  }

  // false once the text is full: this line did not fit, or it was the last one there is room
  // for.
  bool add(std::string_view line) {
    if (line.empty()) line = " ";
    const std::size_t stored = line.size() + 1;
    if (gathered_ + stored > MAX_TEXT_BYTES) return false;
    std::memcpy(write_position_, line.data(), line.size());
    write_position_[line.size()] = 0;
    write_position_ += stored;
    gathered_ = static_cast<std::uint16_t>(gathered_ + stored);
    return ++lines_ < MAX_MESSAGE_LINES;
  }

  std::uint16_t length() const { return gathered_; }

 private:
  std::uint8_t* write_position_;
  std::uint16_t gathered_ = 0;
  int lines_ = 0;
};

}  // namespace

std::uint16_t gather_text(TicReader& reader, std::uint8_t* text_buffer) {
  Gathering gathering(text_buffer);
  std::array<char, LINE_BUFFER_SIZE> line_buffer{};
  PasswordMask password_mask;
  while (!reader.at_eof()) {
    const std::optional<TicReader::Piece> piece = reader.read_piece(line_buffer);
    if (!piece) break;
    const std::string_view taken(line_buffer.data(), piece->length - (piece->ends_line ? 1 : 0));
    if (!gathering.add(password_mask.apply(taken, piece->ends_line))) break;
  }
  return gathering.length();
}

std::uint16_t gather_lines(std::string_view text, std::uint8_t* text_buffer) {
  Gathering gathering(text_buffer);
  constexpr std::size_t PIECE = LINE_BUFFER_SIZE - 1;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    // Up to a NUL, as the BBS reads a stored line.
    line = line.substr(0, line.find('\0'));
    bool room = true;
    if (line.empty()) room = gathering.add(line);
    for (std::size_t at = 0; room && at < line.size(); at += PIECE)
      room = gathering.add(line.substr(at, PIECE));
    if (!room) break;
  }
  return gathering.length();
}

std::uint16_t MessageSource::gather(std::uint8_t* text_buffer) const {
  if (tic_ == nullptr) return gather_lines(lines_, text_buffer);
  tic_->rewind();
  return gather_text(*tic_, text_buffer);
}

}  // namespace vornak
