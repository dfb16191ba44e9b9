#include "driver/tic_reader.hpp"

#include <algorithm>
#include <cstring>

#include "driver/text_rules.hpp"
#include "msgbase/error_hook.hpp"

#include "platform/platform.hpp"

namespace vornak {

namespace {

constexpr char CARRIAGE_RETURN = '\r';
constexpr char END_OF_TEXT = '\x1a';  // Ctrl-Z

}  // namespace

TicReader::~TicReader() = default;

bool TicReader::open(const std::string& path) {
  text_.clear();
  position_ = 0;
  eof_ = false;
  platform::Platform& os = platform::current();
  std::int64_t length = 0;
  const int fd = os.open_file(path, platform::OpenKind::read_only, &length);
  if (fd < 0) {
    eof_ = true;
    open_error_ = -fd;
    return false;
  }
  read_text(fd, length);
  os.close_file(fd);
  return true;
}

void TicReader::rewind() {
  position_ = 0;
  eof_ = false;
}

// The length that the open found is read in one request; more requests follow only for a file
// whose carriage returns take it beyond what is kept. A read error ends the text where it stands,
// as the end of the file would.
void TicReader::read_text(int fd, std::int64_t length) {
  constexpr std::size_t SMALLEST_READ = 4096;
  text_.reserve(static_cast<std::size_t>(
      std::min<std::int64_t>(length, static_cast<std::int64_t>(TIC_TEXT_LIMIT))));
  std::int64_t offset = 0;
  while (offset < length && text_.size() < TIC_TEXT_LIMIT) {
    const std::size_t wanted = std::max(TIC_TEXT_LIMIT - text_.size(), SMALLEST_READ);
    const auto size = static_cast<std::size_t>(
        std::min<std::int64_t>(length - offset, static_cast<std::int64_t>(wanted)));
    const std::size_t start = text_.size();
    text_.resize(start + size);
    const long got = platform::current().read_at(fd, text_.data() + start, size, offset);
    if (got <= 0) {
      text_.resize(start);
      break;
    }
    offset += got;
    // What came, up to its first Ctrl-Z, closes up over its carriage returns: memchr finds each,
    // and the bytes between them move down in one piece.
    char* const bytes = text_.data();
    std::size_t stop = start + static_cast<std::size_t>(got);
    const void* const end_of_text =
        std::memchr(bytes + start, END_OF_TEXT, static_cast<std::size_t>(got));
    if (end_of_text != nullptr)
      stop = static_cast<std::size_t>(static_cast<const char*>(end_of_text) - bytes);
    std::size_t kept = start;
    for (std::size_t from = start; from < stop;) {
      const void* const carriage_return = std::memchr(bytes + from, CARRIAGE_RETURN, stop - from);
      const std::size_t to =
          carriage_return != nullptr
              ? static_cast<std::size_t>(static_cast<const char*>(carriage_return) - bytes)
              : stop;
      if (kept != from) std::memmove(bytes + kept, bytes + from, to - from);
      kept += to - from;
      from = to + 1;
    }
    text_.resize(kept);
    if (end_of_text != nullptr) break;
  }
  if (text_.size() > TIC_TEXT_LIMIT) text_.resize(TIC_TEXT_LIMIT);
}

// As fgets: the end of the file is met (and at_eof set) only by a read that wants a character
// past it, not by one that stops at a newline or a full buffer just before it.
bool TicReader::read_line(std::span<char> buffer) {
  if (buffer.empty()) return false;
  const std::size_t capacity = buffer.size() - 1;
  const std::size_t available = eof_ ? 0 : text_.size() - position_;
  std::size_t length = std::min(capacity, available);
  const char* start = text_.data() + position_;
  if (const void* newline = length > 0 ? std::memchr(start, '\n', length) : nullptr) {
    length = static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1;
  } else if (length < capacity) {
    eof_ = true;
  }
  if (length == 0 && buffer.size() > 1) return false;
  if (length > 0) std::memcpy(buffer.data(), start, length);
  buffer[length] = '\0';
  position_ += length;
  return true;
}

void open_tic_file(TicReader& reader, const std::string& path, const std::string& tic_name) {
  if (reader.open(path)) return;
  note_failure(path, platform::open_error_text(reader.open_error()));
  error_hook("Unable to open: %s\n", upper_case(tic_name).c_str());
}

}  // namespace vornak
