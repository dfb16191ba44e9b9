#include "driver/tic_reader.hpp"

#include <algorithm>
#include <cstring>

#include "codec/crc32.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

constexpr char CARRIAGE_RETURN = '\r';
constexpr char END_OF_TEXT = '\x1a';  // Ctrl-Z

}  // namespace

TicReader::~TicReader() = default;

bool TicReader::open(const std::string& path, platform::FileStatus* identity) {
  text_.clear();
  position_ = 0;
  eof_ = false;
  open_error_ = 0;
  open_return_run_ = false;
  raw_crc32_ = 0;
  raw_bytes_ = 0;
  platform::Platform& os = platform::current();
  std::int64_t length = 0;
  const int fd = os.open_file(path, platform::OpenKind::read_only, &length);
  if (fd < 0) {
    eof_ = true;
    open_error_ = -fd;
    return false;
  }
  // One that fails leaves the identity missing, which matches no file looked at later: the .tic
  // is then left where it is rather than moved.
  if (identity != nullptr) (void)os.descriptor_status(fd, *identity);
  read_text(fd, length);
  os.close_file(fd);
  return true;
}

void TicReader::load(std::string_view text) {
  text_.assign(text.begin(), text.begin() + std::min(text.size(), TIC_TEXT_LIMIT));
  position_ = 0;
  eof_ = false;
  open_error_ = 0;
  open_return_run_ = false;
  raw_crc32_ = crc32_update(0, text.data(), text.size());
  raw_bytes_ = static_cast<std::int64_t>(text.size());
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
    raw_bytes_ += got;
    raw_crc32_ = crc32_update(raw_crc32_, text_.data() + start, static_cast<std::size_t>(got));
    const void* const end_of_text =
        std::memchr(text_.data() + start, END_OF_TEXT, static_cast<std::size_t>(got));
    const std::size_t stop =
        end_of_text != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(end_of_text) - text_.data())
            : start + static_cast<std::size_t>(got);
    text_.resize(close_up(start, stop));
    if (end_of_text != nullptr) break;
  }
  // Whatever ended the text ended the line of a run of carriage returns still open.
  if (open_return_run_) text_.back() = '\n';
  open_return_run_ = false;
  if (text_.size() > TIC_TEXT_LIMIT) text_.resize(TIC_TEXT_LIMIT);
}

// Closes up the bytes in [start, stop) over their carriage returns and returns where the text now
// ends: memchr finds each run, the bytes between runs move down in one piece, and a run becomes
// nothing when a line feed follows it and a newline when another byte does. A run that reaches
// stop leaves one carriage return behind, for the next bytes or the end of the text to settle.
std::size_t TicReader::close_up(std::size_t start, std::size_t stop) {
  char* const bytes = text_.data();
  std::size_t kept = start;
  std::size_t from = start;
  // Every byte is written at or below the one being read, so nothing unread is overwritten.
  const auto end_run = [&](std::size_t run_end) {
    while (run_end < stop && bytes[run_end] == CARRIAGE_RETURN) ++run_end;
    open_return_run_ = run_end == stop;
    if (open_return_run_) {
      bytes[kept++] = CARRIAGE_RETURN;
    } else if (bytes[run_end] != '\n') {
      bytes[kept++] = '\n';
    }
    from = run_end;
  };
  if (open_return_run_) {
    --kept;  // the carriage return that stood for the run is one of it again
    end_run(start);
  }
  while (from < stop) {
    const void* const carriage_return = std::memchr(bytes + from, CARRIAGE_RETURN, stop - from);
    const std::size_t to =
        carriage_return != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(carriage_return) - bytes)
            : stop;
    if (kept != from) std::memmove(bytes + kept, bytes + from, to - from);
    kept += to - from;
    if (carriage_return == nullptr) break;
    end_run(to + 1);
  }
  return kept;
}

// As fgets: the end of the file is met (and at_eof set) only by a read that wants a character
// past it, not by one that stops at a newline or a full buffer just before it.
std::optional<TicReader::Piece> TicReader::read_piece(std::span<char> buffer) {
  if (buffer.empty()) return std::nullopt;
  const std::size_t capacity = buffer.size() - 1;
  const std::size_t available = eof_ ? 0 : text_.size() - position_;
  std::size_t length = std::min(capacity, available);
  const char* start = text_.data() + position_;
  bool ends_line = false;
  if (const void* newline = length > 0 ? std::memchr(start, '\n', length) : nullptr) {
    length = static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1;
    ends_line = true;
  } else if (length < capacity) {
    eof_ = true;
  }
  if (length == 0 && buffer.size() > 1) return std::nullopt;
  if (length > 0) std::memcpy(buffer.data(), start, length);
  buffer[length] = '\0';
  position_ += length;
  return Piece{length, ends_line};
}

}  // namespace vornak
