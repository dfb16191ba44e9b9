/*
 * Overrides put a test's settings between the program and NativePlatform: a call is noted or
 * refused here first, and what is not refused mostly goes on to the real system. Refusal counters
 * run down call by call, so the order of calls decides which ones fail. Records are made before
 * the outcome is known, so they show requests, not successes. clear_records leaves synced_,
 * shared_events_ and the refusal counters as they are.
 */
#include "support/fake_platform.hpp"

#include <algorithm>
#include <cerrno>

namespace vornak::test {

int FakePlatform::open_file(const std::string& path, platform::OpenKind kind,
                            std::int64_t* length) {
  ++open_attempts_;
  if (open_refusals_ > 0) {
    // A refused open has already been counted in open_attempts_; the errno comes back negated
    // because results from zero up are descriptors.
    --open_refusals_;
    return -open_error_;
  }
  return NativePlatform::open_file(path, kind, length);
}

void FakePlatform::shared_event(const char* what, std::int64_t offset, std::int64_t length) {
  if (shared_type_.empty()) return;
  std::string event = what;
  // A negative length marks an event without a region, so flush is logged as the bare word.
  if (length >= 0) {
    event += ' ';
    event += std::to_string(offset);
    event += '+';
    event += std::to_string(length);
  }
  shared_events_.push_back(std::move(event));
}

platform::Errno FakePlatform::lock_region(int fd, std::int64_t offset, std::int64_t length) {
  lock_attempts_.push_back({fd, offset, length});
  shared_event("lock", offset, length);
  // Grants are used up before refusals: after refuse_locks(2, EAGAIN, 1), call one is granted, two
  // and three fail, and four is granted.
  if (lock_grants_before_refusals_ > 0) {
    --lock_grants_before_refusals_;
  } else if (lock_refusals_ > 0) {
    --lock_refusals_;
    return platform::Errno{lock_error_};
  }
  return real_locks_ ? NativePlatform::lock_region(fd, offset, length) : platform::Errno{};
}

platform::Errno FakePlatform::unlock_region(int fd, std::int64_t offset, std::int64_t length) {
  unlocks_.push_back({fd, offset, length});
  shared_event("unlock", offset, length);
  // Follows the setting at this moment, so switching real locks off between lock and unlock would
  // leave the real lock held.
  return real_locks_ ? NativePlatform::unlock_region(fd, offset, length) : platform::Errno{};
}

void FakePlatform::pause_ms(unsigned milliseconds) {
  pauses_.push_back(milliseconds);
  if (real_pauses_) NativePlatform::pause_ms(milliseconds);
}

platform::Errno FakePlatform::file_status(const std::string& path, platform::FileStatus& status) {
  const platform::Errno error = NativePlatform::file_status(path, status);
  // Runs even when the lookup failed; the hook can alter status, but the returned error is already
  // fixed.
  if (on_file_status) on_file_status(path, status);
  return error;
}

platform::Errno FakePlatform::sync_path(const std::string& path) {
  synced_.push_back(path);
  if (before_sync) {
    if (const platform::Errno error = before_sync(path); !error.ok()) return error;
  }
  return NativePlatform::sync_path(path);
}

platform::Errno FakePlatform::sync_file_system(const std::string& path) {
  synced_.push_back(path);
  if (before_sync) {
    if (const platform::Errno error = before_sync(path); !error.ok()) return error;
  }
  return NativePlatform::sync_file_system(path);
}

platform::Errno FakePlatform::move_file(const std::string& source, const std::string& target) {
  if (before_move) before_move(source, target);
  return NativePlatform::move_file(source, target);
}

platform::Errno FakePlatform::copy_file(const std::string& source, const std::string& target) {
  const platform::Errno error = NativePlatform::copy_file(source, target);
  if (error.ok() && after_copy) after_copy(target);
  return error;
}

long FakePlatform::append(int fd, const void* buffer, std::size_t size) {
  if (!append_room) return NativePlatform::append(fd, buffer, size);
  // With room for 10, appends of 8 write 8, then 2, then fail here. Only bytes really written use
  // up room.
  if (*append_room == 0) return -ENOSPC;
  const long written = NativePlatform::append(fd, buffer, std::min(size, *append_room));
  if (written > 0) *append_room -= static_cast<std::size_t>(written);
  return written;
}

long FakePlatform::write_at(int fd, const void* buffer, std::size_t size, std::int64_t offset) {
  shared_event("write", offset, static_cast<std::int64_t>(size));
  return NativePlatform::write_at(fd, buffer, size, offset);
}

bool FakePlatform::caches_between_hosts(int fd) {
  return !shared_type_.empty() || NativePlatform::caches_between_hosts(fd);
}

platform::Errno FakePlatform::refresh_region(int fd, std::int64_t offset, std::int64_t length) {
  shared_event("refresh", offset, length);
  return NativePlatform::refresh_region(fd, offset, length);
}

platform::Errno FakePlatform::flush_writes(int fd) {
  shared_event("flush", 0, -1);
  // Stays in force until the test resets it to 0, and skips the real flush.
  if (flush_error != 0) return platform::Errno{flush_error};
  return NativePlatform::flush_writes(fd);
}

std::string FakePlatform::shared_file_system(const std::string& path) {
  return !shared_type_.empty() ? shared_type_ : NativePlatform::shared_file_system(path);
}

}  // namespace vornak::test
