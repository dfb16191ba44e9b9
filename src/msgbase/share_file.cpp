#include "msgbase/share_file.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/platform.hpp"

namespace vornak {

namespace plat = vornak::platform;

std::int16_t share_active = 0;

namespace {

int writes_under_way = 0;

// Between two attempts of a wait.
void stop_waiting_when_asked() {
  if (writes_under_way == 0 && plat::current().stop_requested())
    error_hook("%s", STOPPED_BY_SIGNAL);
}

}  // namespace

WritesUnderWay::WritesUnderWay() {
  ++writes_under_way;
}

WritesUnderWay::~WritesUnderWay() {
  --writes_under_way;
}

std::int16_t share_detect() {
  share_active = 1;
  return share_active;
}

// --- streams --------------------------------------------------------------------------------

ShareStream::ShareStream(int fd, std::string path, std::int64_t length_at_open)
    : fd_(fd),
      path_(std::move(path)),
      length_at_open_(length_at_open),
      shared_(fd != NO_FILE && plat::current().caches_between_hosts(fd)) {}

bool ShareStream::refresh_after_lock(std::int64_t offset, std::int64_t length) {
  if (!shared_) return true;
  const plat::Errno error = plat::current().refresh_region(fd_, offset, length);
  if (error.ok()) return true;
  note_failure(
      path_, "bytes " + std::to_string(offset) + " to " + std::to_string(offset + length - 1) +
                 " could not be read afresh from the server: " + plat::error_text(error.number()));
  return false;
}

ShareStream::~ShareStream() {
  if (fd_ == NO_FILE) return;
  // The close drops the lock in any case: an unlock that failed would leave nothing to mend.
  if (held_length_ != 0) (void)plat::current().unlock_region(fd_, held_offset_, held_length_);
  plat::current().close_file(fd_);
}

bool ShareStream::seek(std::int64_t offset) {
  if (offset < 0) return false;
  position_ = offset;
  eof_ = false;
  return true;
}

bool ShareStream::seek_end() {
  const std::int64_t end = length();
  return end >= 0 && seek(end);
}

std::int64_t ShareStream::length() const {
  if (fd_ == NO_FILE) return 0;
  const std::int64_t n = plat::current().file_length(fd_);
  return n < 0 ? -1 : n;
}

std::size_t ShareStream::read_raw(void* buffer, std::size_t size) {
  if (fd_ == NO_FILE) {  // an empty file: its end, and no error
    eof_ = size > 0;
    return 0;
  }
  const long n = plat::current().read_at(fd_, buffer, size, position_);
  if (n < 0) {
    error_ = true;
    error_number_ = static_cast<int>(-n);
    return 0;
  }
  position_ += n;
  if (static_cast<std::size_t>(n) < size) eof_ = true;
  return static_cast<std::size_t>(n);
}

std::size_t ShareStream::write_raw(const void* buffer, std::size_t size) {
  length_at_open_ = -1;
  plat::Platform& os = plat::current();
  const long n = os.write_at(fd_, buffer, size, position_);
  if (n < 0) error_number_ = static_cast<int>(-n);
  if (n >= 0 && static_cast<std::size_t>(n) < size)
    error_number_ = os.error_after_short_write().number();
  if (n < 0 || static_cast<std::size_t>(n) < size) error_ = true;
  if (n <= 0) return 0;
  position_ += n;
  if (shared_) {
    // Written only once the server has it: a failure that the client kept back until now (a
    // full brick, a lost connection) fails this write, not a later one.
    if (const plat::Errno flushed = os.flush_writes(fd_); !flushed.ok()) {
      error_ = true;
      error_number_ = flushed.number();
      return 0;
    }
  }
  return static_cast<std::size_t>(n);
}

bool ShareStream::region_held(std::int64_t offset, std::int64_t length) const {
  return held_length_ != 0 && offset >= held_offset_ &&
         offset + length <= held_offset_ + held_length_;
}

// --- opening --------------------------------------------------------------------------------

namespace {

bool parse_mode(const char* mode, plat::OpenKind& kind) {
  const std::string m = mode;
  if (m == "r+b" || m == "rb+") {
    kind = plat::OpenKind::existing_read_write;
  } else if (m == "w+b" || m == "wb+") {
    kind = plat::OpenKind::create_read_write;
  } else if (m == "rb" || m == "r" || m == "rt") {
    kind = plat::OpenKind::read_only;
  } else {
    return false;
  }
  return true;
}

// How long a wait for another process lasts before it is given up, in words.
std::string waited_for_others() {
  return "for " + std::to_string(SHARE_ATTEMPTS * SHARE_PAUSE_MS / 1000) + " s";
}

}  // namespace

// POSIX has no share modes: every open is deny-none, so the flag has nothing left to select.
ShareStreamPtr share_fopen(const std::string& path, const char* mode, std::uint16_t) {
  forget_failure();
  plat::OpenKind kind{};
  if (!parse_mode(mode, kind)) {
    note_failure(path, std::string("no such open mode: ") + mode);
    return nullptr;
  }
  plat::Platform& os = plat::current();
  int error = 0;
  for (int attempt = 1; attempt <= SHARE_ATTEMPTS; ++attempt) {
    std::int64_t length = -1;
    const int fd = os.open_file(path, kind, &length);
    if (fd >= 0) return std::make_unique<ShareStream>(fd, path, length);
    error = -fd;
    if (!plat::open_error_is_busy(error)) {
      note_failure(path, plat::open_error_text(error));
      return nullptr;
    }
    stop_waiting_when_asked();
    os.pause_ms(SHARE_PAUSE_MS);
  }
  note_failure(path, "kept busy by another process " + waited_for_others() + " (" +
                         plat::error_text(error) + ")");
  return nullptr;
}

// --- files outside the base that another program holds ---------------------------------------

namespace {

int busy_pauses = SHARE_ATTEMPTS;

}  // namespace

int busy_pauses_left() {
  return busy_pauses;
}

void reset_busy_budget() {
  busy_pauses = SHARE_ATTEMPTS;
}

int retried_while_busy(const std::string& what, const std::function<int()>& attempt) {
  plat::Platform& os = plat::current();
  int waited_s = 0;
  for (;;) {
    const int error = attempt();
    if (error == 0 || !plat::open_error_is_busy(error)) return error;
    if (busy_pauses == 0) {
      std::fprintf(stderr, "%s: held by another program; %s\n", what.c_str(),
                   waited_s == 0 ? "this run has no waiting time left"
                                 : ("given up after " + std::to_string(waited_s) + " s").c_str());
      return error;
    }
    if (waited_s == 0)
      std::fprintf(stderr, "%s: held by another program; waiting up to %d s\n", what.c_str(),
                   busy_pauses * static_cast<int>(SHARE_PAUSE_MS) / 1000);
    stop_waiting_when_asked();
    os.pause_ms(SHARE_PAUSE_MS);
    --busy_pauses;
    waited_s += static_cast<int>(SHARE_PAUSE_MS / 1000);
  }
}

// --- the lock step and the unlock step ------------------------------------------------------

namespace {

// A lock refused this many times in a row is a wait that the sysop should hear of: once, on
// standard error, so that a run that seems to hang says what it waits for.
constexpr int LOCK_WAIT_TOLD_AFTER = 5;

// 0 once the lock is held, otherwise the last attempt's errno.
int lock_with_retries(const ShareStream& stream, std::int64_t offset, std::int64_t length) {
  plat::Platform& os = plat::current();
  int error = 0;
  for (int attempt = 1; attempt <= SHARE_ATTEMPTS; ++attempt) {
    error = os.lock_region(stream.fd(), offset, length).number();
    if (error == 0) return 0;
    if (!plat::lock_error_is_busy(error)) return error;
    if (attempt == LOCK_WAIT_TOLD_AFTER)
      std::fprintf(stderr,
                   "%s: bytes %lld to %lld locked by another process; waiting up to %d s more\n",
                   stream.path().c_str(), static_cast<long long>(offset),
                   static_cast<long long>(offset + length - 1),
                   (SHARE_ATTEMPTS - attempt) * static_cast<int>(SHARE_PAUSE_MS) / 1000);
    stop_waiting_when_asked();
    os.pause_ms(SHARE_PAUSE_MS);
  }
  return error;
}

void note_lock_failure(const ShareStream& stream, std::int64_t offset, std::int64_t length,
                       int error) {
  const std::string region =
      " bytes " + std::to_string(offset) + " to " + std::to_string(offset + length - 1);
  note_failure(stream.path(),
               plat::lock_error_is_busy(error)
                   ? region.substr(1) + " locked by another process " + waited_for_others()
                   : "lock of" + region + ": " + plat::error_text(error));
}

// "read 10 of 256 bytes at offset 0: end of file": a transfer that moved fewer bytes than asked.
void note_transfer_failure(const ShareStream& stream, const char* verb, std::size_t moved,
                           std::size_t wanted, std::int64_t offset) {
  note_failure(stream.path(),
               std::string(verb) + " " + std::to_string(moved) + " of " + std::to_string(wanted) +
                   " bytes at offset " + std::to_string(offset) + ": " +
                   (stream.error_number() != 0 ? plat::error_text(stream.error_number())
                                               : std::string("end of file")));
}

// The parts of one transfer's region that the stream does not hold already (the locking protocol
// in share_file.hpp says why the held bytes are never locked again).
struct Region {
  std::int64_t offset;
  std::int64_t length;
};

std::vector<Region> regions_to_lock(const ShareStream& stream, Region region, Region held) {
  if (share_active == 0 || region.length == 0 || stream.fd() == ShareStream::NO_FILE ||
      stream.region_held(region.offset, region.length))
    return {};
  const std::int64_t end = region.offset + region.length;
  const std::int64_t held_end = held.offset + held.length;
  if (held.length == 0 || end <= held.offset || region.offset >= held_end) return {region};
  std::vector<Region> parts;
  if (region.offset < held.offset) parts.push_back({region.offset, held.offset - region.offset});
  if (end > held_end) parts.push_back({held_end, end - held_end});
  return parts;
}

// Runs transfer() between the lock step and the unlock step; gives up (returning false without
// calling transfer) when a lock cannot be had.
template <typename Transfer>
bool locked(ShareStream& stream, Region region, Region held, Transfer transfer) {
  const std::vector<Region> parts = regions_to_lock(stream, region, held);
  std::size_t taken = 0;
  for (; taken < parts.size(); ++taken) {
    const Region& part = parts[taken];
    if (const int error = lock_with_retries(stream, part.offset, part.length); error != 0) {
      note_lock_failure(stream, part.offset, part.length, error);
      break;
    }
  }
  const bool granted = taken == parts.size() &&
                       (parts.empty() || stream.refresh_after_lock(region.offset, region.length));
  if (granted) transfer();
  // An unlock that fails leaves nothing this layer could mend; the close drops the lock.
  for (std::size_t i = 0; i < taken; ++i)
    (void)plat::current().unlock_region(stream.fd(), parts[i].offset, parts[i].length);
  return granted;
}

template <typename Transfer>
bool record_locked(ShareStream& stream, std::int64_t length, Transfer transfer) {
  return locked(stream, {stream.tell(), length}, {stream.held_offset(), stream.held_length()},
                transfer);
}

}  // namespace

bool whole_file_locked(ShareStream& stream, const std::function<void()>& transfer) {
  const std::int64_t length = std::max<std::int64_t>(stream.length(), 0);
  return locked(stream, {0, length}, {stream.held_offset(), stream.held_length()}, transfer);
}

// --- record transfers -----------------------------------------------------------------------

namespace {

// One record transfer under its lock: move(bytes) reads or writes, and what it moved is told in
// whole items; a short one is noted for the fatal message that follows it.
template <typename Move>
std::uint16_t locked_transfer(std::uint16_t item_size, std::uint16_t item_count,
                              ShareStream& stream, const char* verb, Move move) {
  forget_failure();
  const std::uint32_t bytes = std::uint32_t{item_size} * item_count;
  const std::int64_t offset = stream.tell();
  std::size_t moved = 0;
  record_locked(stream, bytes, [&] {
    moved = move(bytes);
    if (moved < bytes) note_transfer_failure(stream, verb, moved, bytes, offset);
  });
  return item_size == 0 ? 0 : static_cast<std::uint16_t>(moved / item_size);
}

}  // namespace

std::uint16_t share_fread(void* buffer, std::uint16_t item_size, std::uint16_t item_count,
                          ShareStream& stream) {
  return locked_transfer(item_size, item_count, stream, "read",
                         [&](std::uint32_t bytes) { return stream.read_raw(buffer, bytes); });
}

std::uint16_t share_fwrite(const void* buffer, std::uint16_t item_size, std::uint16_t item_count,
                           ShareStream& stream) {
  return locked_transfer(item_size, item_count, stream, "wrote",
                         [&](std::uint32_t bytes) { return stream.write_raw(buffer, bytes); });
}

// --- region locks held across several transfers ---------------------------------------------

RegionLock::RegionLock(ShareStream& stream, std::int64_t offset, std::int64_t length)
    : stream_(stream), offset_(offset), length_(length) {
  if (share_active == 0 || length == 0 || stream.fd() == ShareStream::NO_FILE ||
      stream.region_held(offset, length)) {
    held_ = true;
    return;
  }
  forget_failure();
  // One held region per stream is all the system needs; a second one would be a design error.
  if (stream.held_length_ != 0) {
    note_failure(stream.path(), "a second region locked while one is held");
    return;
  }
  if (const int error = lock_with_retries(stream, offset, length); error != 0) {
    note_lock_failure(stream, offset, length, error);
    return;
  }
  if (!stream.refresh_after_lock(offset, length)) {
    (void)plat::current().unlock_region(stream.fd(), offset, length);
    return;
  }
  held_ = locked_ = true;
  stream.held_offset_ = offset;
  stream.held_length_ = length;
}

RegionLock::~RegionLock() {
  if (!locked_) return;
  // An unlock that fails leaves nothing to mend; the close drops the lock.
  (void)plat::current().unlock_region(stream_.fd(), offset_, length_);
  stream_.held_offset_ = 0;
  stream_.held_length_ = 0;
}

}  // namespace vornak
