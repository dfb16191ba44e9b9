#include "driver/tic_reader.hpp"

#include "driver/text_rules.hpp"
#include "msgbase/error_hook.hpp"

#include "platform/platform.hpp"

namespace vornak {

namespace {

constexpr char CARRIAGE_RETURN = '\r';
constexpr char END_OF_TEXT = '\x1a';  // Ctrl-Z

}  // namespace

TicReader::~TicReader() {
  if (fd_ >= 0) platform::current().close_file(fd_);
}

bool TicReader::open(const std::string& path) {
  if (fd_ >= 0) platform::current().close_file(fd_);
  fd_ = platform::current().open_file(path, platform::OpenKind::read_only);
  file_offset_ = 0;
  block_length_ = block_position_ = 0;
  eof_ = fd_ < 0;
  return fd_ >= 0;
}

bool TicReader::refill() {
  const long got = platform::current().read_at(fd_, block_.data(), block_.size(), file_offset_);
  if (got <= 0) return false;
  file_offset_ += got;
  block_length_ = static_cast<std::size_t>(got);
  block_position_ = 0;
  return true;
}

int TicReader::next_character() {
  for (;;) {
    if (eof_) return -1;
    if (block_position_ == block_length_ && !refill()) {
      eof_ = true;
      return -1;
    }
    const char c = block_[block_position_++];
    if (c == CARRIAGE_RETURN) continue;
    if (c == END_OF_TEXT) {
      eof_ = true;
      return -1;
    }
    return static_cast<unsigned char>(c);
  }
}

bool TicReader::read_line(std::span<char> buffer) {
  if (buffer.empty()) return false;
  std::size_t length = 0;
  while (length + 1 < buffer.size()) {
    const int c = next_character();
    if (c < 0) break;
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (length == 0 && buffer.size() > 1) return false;
  buffer[length] = '\0';
  return true;
}

void open_tic_file(TicReader& reader, const std::string& path, const std::string& tic_name) {
  if (!reader.open(path)) error_hook("Unable to open: %s\n", upper_case(tic_name).c_str());
}

}  // namespace vornak
