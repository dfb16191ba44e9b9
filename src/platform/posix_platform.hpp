#pragma once

#include "platform/platform.hpp"

namespace vornak::platform {

class PosixPlatform : public Platform {
 public:
  PosixPlatform() = default;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;
  ~PosixPlatform() override { release_pending(); }

  using Platform::open_file;
  int open_file(const std::string& path, OpenKind kind, std::int64_t* length) override;
  void close_file(int fd) override;
  long read_at(int fd, void* buffer, std::size_t size, std::int64_t offset) override;
  long write_at(int fd, const void* buffer, std::size_t size, std::int64_t offset) override;
  int error_after_short_write() override { return error_after_short_write_; }
  std::int64_t file_length(int fd) override;
  int lock_region(int fd, std::int64_t offset, std::int64_t length) override;
  int unlock_region(int fd, std::int64_t offset, std::int64_t length) override;
  void pause_ms(unsigned milliseconds) override;
  bool stop_requested() override;
  LocalTime local_time() override;
  int list_directory(const std::string& directory, const DirectoryVisitor& visit) override;
  EntryKind entry_kind(const std::string& path) override;
  int change_directory(const std::string& directory) override;
  std::string current_directory() override;
  int copy_file(const std::string& source, const std::string& target) override;
  int file_status(const std::string& path, FileStatus& status) override;
  long append(int fd, const void* buffer, std::size_t size) override;
  int sync_path(const std::string& path) override;
  int move_file(const std::string& source, const std::string& target) override;
  int process_id() override;
  int file_identity(const std::string& path, FileIdentity& identity) override;
  int descriptor_identity(int fd, FileIdentity& identity) override;

 private:
  // An unlock is left to the next call: when that call closes the same descriptor, the close
  // releases the lock itself and the unlock costs no call; any other call makes it first. So no
  // lock is ever held past the moment the layers above gave it up, save for the time until their
  // next call, and never across a pause, an open, a transfer or another lock.
  struct PendingUnlock {
    int fd = -1;
    std::int64_t offset = 0;
    std::int64_t length = 0;
  };
  void release_pending();
  PendingUnlock pending_;
  int error_after_short_write_ = 0;
};

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file the run
// opens later becomes standard output or standard error and has the banner or a warning written
// over it. false when /dev/null cannot be opened. Called first thing in main.
bool open_standard_descriptors();

// SIGTERM, SIGINT and SIGHUP are noted for stop_requested rather than ending the process in the
// middle of a message; one that the process was started with ignored (nohup) stays ignored.
// SIGPIPE is ignored: a reader of standard output that has gone away fails the write, nothing
// more.
void catch_stop_signals();

}  // namespace vornak::platform
