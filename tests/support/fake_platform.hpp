// The real platform (POSIX, or Win32 on Windows) with the parts that tests must control replaced:
// locks and opens that are refused a chosen number of times with a chosen errno, pauses that are
// only recorded, a fixed local time, a wall clock that the test sets, and a stop signal that comes
// when the test says. Installing it (through its own ScopedPlatform) makes the whole program use
// it. Beside it, ScopedShareActive sets whether the shared-file layer locks at all.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/share_file.hpp"
#include "platform/platform.hpp"
#include "support/native_platform.hpp"

namespace vornak::test {

struct LockCall {
  int fd;
  std::int64_t offset;
  std::int64_t length;
  bool operator==(const LockCall&) const = default;
};

class FakePlatform : public NativePlatform {
 public:
  FakePlatform() : installed_(*this) {}

  // After `granted_first` more grants, the next `count` lock attempts fail with `error`; later
  // ones are granted.
  void refuse_locks(int count, int error, int granted_first = 0) {
    lock_grants_before_refusals_ = granted_first;
    lock_refusals_ = count;
    lock_error_ = error;
  }
  // The next `count` opens fail with `error` before touching the file system.
  void refuse_opens(int count, int error) {
    open_refusals_ = count;
    open_error_ = error;
  }
  // Locks are granted without taking a real one unless this is set.
  void use_real_locks(bool real) { real_locks_ = real; }
  void use_real_pauses(bool real) { real_pauses_ = real; }
  void set_time(platform::LocalTime time) { time_ = time; }
  // wall_seconds gives seconds from now on (until set again); never set, it is the system's.
  void set_wall_seconds(std::int64_t seconds) { wall_seconds_ = seconds; }
  // From now on the run has been asked to stop, as by SIGTERM.
  void request_stop() { stop_requested_ = true; }

  // Hooks around the real calls, for runs that must meet a file that changes under them or a
  // disk that fails. on_file_status may change what file_status found; before_sync may refuse a
  // sync with an errno (a successful Errno lets it run); before_move and after_copy see the paths.
  std::function<void(const std::string& path, platform::FileStatus& status)> on_file_status;
  std::function<platform::Errno(const std::string& path)> before_sync;
  std::function<void(const std::string& source, const std::string& target)> before_move;
  std::function<void(const std::string& target)> after_copy;
  // Every path that sync_path was asked for, in order.
  const std::vector<std::string>& synced() const { return synced_; }
  // When set, the bytes that appends may still write in all, as on a disk that is nearly full:
  // an append writes what fits (short), and one that finds no room fails with ENOSPC.
  std::optional<std::size_t> append_room;

  // From now on every file is on a shared file system of this type ("fuse.glusterfs"): every
  // descriptor caches between hosts, and the lock, refresh, write, flush and unlock calls are
  // recorded in order in shared_events() ("lock 32+16", "refresh 32+16", "write 32+16", "flush",
  // "unlock 32+16"). A flush fails with flush_error when that is set.
  void act_as_shared(std::string type) { shared_type_ = std::move(type); }
  int flush_error = 0;
  const std::vector<std::string>& shared_events() const { return shared_events_; }

  const std::vector<LockCall>& lock_attempts() const { return lock_attempts_; }
  const std::vector<LockCall>& unlocks() const { return unlocks_; }
  const std::vector<unsigned>& pauses() const { return pauses_; }
  int open_attempts() const { return open_attempts_; }
  void clear_records() {
    lock_attempts_.clear();
    unlocks_.clear();
    pauses_.clear();
    open_attempts_ = 0;
  }

  using NativePlatform::open_file;
  [[nodiscard]] int open_file(const std::string& path, platform::OpenKind kind,
                              std::int64_t* length) override;
  platform::Errno lock_region(int fd, std::int64_t offset, std::int64_t length) override;
  platform::Errno unlock_region(int fd, std::int64_t offset, std::int64_t length) override;
  void pause_ms(unsigned milliseconds) override;
  [[nodiscard]] platform::LocalTime local_time() override { return time_; }
  [[nodiscard]] std::int64_t wall_seconds() override {
    return wall_seconds_ ? *wall_seconds_ : NativePlatform::wall_seconds();
  }
  [[nodiscard]] bool stop_requested() override {
    return stop_requested_ || NativePlatform::stop_requested();
  }
  platform::Errno file_status(const std::string& path, platform::FileStatus& status) override;
  platform::Errno sync_path(const std::string& path) override;
  // Recorded and hooked as sync_path is.
  platform::Errno sync_file_system(const std::string& path) override;
  platform::Errno move_file(const std::string& source, const std::string& target) override;
  platform::Errno copy_file(const std::string& source, const std::string& target) override;
  [[nodiscard]] long append(int fd, const void* buffer, std::size_t size) override;
  [[nodiscard]] long write_at(int fd, const void* buffer, std::size_t size,
                              std::int64_t offset) override;
  [[nodiscard]] bool caches_between_hosts(int fd) override;
  platform::Errno refresh_region(int fd, std::int64_t offset, std::int64_t length) override;
  platform::Errno flush_writes(int fd) override;
  [[nodiscard]] std::string shared_file_system(const std::string& path) override;

 private:
  void shared_event(const char* what, std::int64_t offset, std::int64_t length);
  std::string shared_type_;
  std::vector<std::string> shared_events_;
  platform::ScopedPlatform installed_;
  int lock_grants_before_refusals_ = 0;
  int lock_refusals_ = 0;
  int lock_error_ = 0;
  int open_refusals_ = 0;
  int open_error_ = 0;
  bool real_locks_ = false;
  bool real_pauses_ = false;
  bool stop_requested_ = false;
  platform::LocalTime time_{2024, 3, 5, 9, 7};
  std::optional<std::int64_t> wall_seconds_;
  std::vector<LockCall> lock_attempts_;
  std::vector<LockCall> unlocks_;
  std::vector<unsigned> pauses_;
  std::vector<std::string> synced_;
  int open_attempts_ = 0;
};

// share_active at value for the scope, and back to what it was afterwards. A test that locks as
// the program does sets it to 1; one that opens a base, where share_detect turns sharing on, starts
// it at 0, so that no test leaves sharing on for the next.
class ScopedShareActive {
 public:
  explicit ScopedShareActive(std::int16_t value) : previous_(share_active) { share_active = value; }
  ~ScopedShareActive() { share_active = previous_; }
  ScopedShareActive(const ScopedShareActive&) = delete;
  ScopedShareActive& operator=(const ScopedShareActive&) = delete;

 private:
  std::int16_t previous_;
};

}  // namespace vornak::test
