#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace vornak::platform {

class PosixPlatform : public Platform {
 public:
  PosixPlatform() = default;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;
  ~PosixPlatform() override { release_pending(); }

  using Platform::open_file;
  [[nodiscard]] int open_file(const std::string& path, OpenKind kind,
                              std::int64_t* length) override;
  void close_file(int fd) override;
  [[nodiscard]] long read_at(int fd, void* buffer, std::size_t size, std::int64_t offset) override;
  [[nodiscard]] long write_at(int fd, const void* buffer, std::size_t size,
                              std::int64_t offset) override;
  Errno error_after_short_write() override { return error_after_short_write_; }
  [[nodiscard]] std::int64_t file_length(int fd) override;
  Errno lock_region(int fd, std::int64_t offset, std::int64_t length) override;
  Errno unlock_region(int fd, std::int64_t offset, std::int64_t length) override;
  // fcntl's locks keep out only other locks: a read or a write that takes none goes through.
  [[nodiscard]] bool locks_are_mandatory() override { return false; }
  void pause_ms(unsigned milliseconds) override;
  [[nodiscard]] bool stop_requested() override;
  [[nodiscard]] LocalTime local_time() override;
  [[nodiscard]] std::int64_t wall_seconds() override;
  [[nodiscard]] LocalTime local_time_at(std::int64_t seconds) override;
  Errno list_directory(const std::string& directory, const DirectoryVisitor& visit) override;
  [[nodiscard]] EntryKind entry_kind(const std::string& path) override;
  Errno change_directory(const std::string& directory) override;
  [[nodiscard]] std::string current_directory() override;
  Errno copy_file(const std::string& source, const std::string& target) override;
  Errno file_status(const std::string& path, FileStatus& status) override;
  [[nodiscard]] long append(int fd, const void* buffer, std::size_t size) override;
  Errno sync_path(const std::string& path) override;
  Errno sync_file_system(const std::string& path) override;
  Errno move_file(const std::string& source, const std::string& target) override;
  [[nodiscard]] int process_id() override;
  Errno descriptor_status(int fd, FileStatus& status) override;
  Errno replace_file(const std::string& path, std::string_view contents) override;
  Errno remove_file(const std::string& path) override;
  Errno judge_copy(const std::string& source, const std::string& target) override;
  [[nodiscard]] std::optional<StrandedFile> first_stranded_file() override;
  Errno temporary_status(const std::string& path, TemporaryStatus& status) override;
  Errno remove_stale_temporary(const std::string& path, std::int64_t older_than_seconds,
                               TemporaryStatus& status, bool& removed) override;
  Errno file_identity(const std::string& path, FileIdentity& identity) override;
  Errno descriptor_identity(int fd, FileIdentity& identity) override;
  Errno directory_key(const std::string& directory, std::string& key) override;
  [[nodiscard]] int lock_directory(const std::string& directory) override;
  [[nodiscard]] bool caches_between_hosts(int fd) override;
  Errno refresh_region(int fd, std::int64_t offset, std::int64_t length) override;
  Errno flush_writes(int fd) override;
  [[nodiscard]] std::string shared_file_system(const std::string& path) override;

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

  // Who the run is, read the first time a file is created: the files it creates are its own
  // unless it hands them over.
  struct Identity {
    unsigned user = 0;
    unsigned group = 0;
    unsigned umask = 0;
  };
  const Identity& identity();
  std::optional<Identity> identity_;

  // Who owns a directory that the run creates files in. MWORK is the one, so the last one asked
  // for is kept: one status query a run, not one a file.
  struct DirectoryOwner {
    std::string path;
    bool known = false;
    unsigned owner = 0;
    unsigned group = 0;
    bool set_group_id = false;
    unsigned mode = 0;
    bool shared = false;  // on a shared file system: a copy into it is synced on its own
  };
  const DirectoryOwner& owner_of(const std::string& directory);
  // What a file the run has just created (fd, to be known as path, now owner:group with mode)
  // needs to be the BBS's: in a run as root its directory's owner and group (fchown on the
  // descriptor, never by path, so that no name can be swapped in between). Notes the first file
  // whose directory's owner lacks the access it needs (READ, WRITE: the BBS writes its record
  // files and only reads the copies), an fchown that failed included.
  static constexpr unsigned READ = 04;
  static constexpr unsigned WRITE = 02;
  void hand_to_directory_owner(int fd, const std::string& path, unsigned owner, unsigned group,
                               unsigned mode, unsigned needed);
  // A copy: the mode it asked for with the umask taken away, and the group it gets from its
  // directory or from the run.
  void hand_copy_to_directory_owner(int fd, const std::string& target, unsigned requested_mode);
  // A state file the run has just created (see OpenKind::state_read), to be known as path: the
  // state mode (no wider than widest, a moved file's own mode) set on the descriptor, whatever
  // the umask, then handed to the directory's owner as a record file is, noted as stranded when
  // that owner lacks the access needed. 0, or the errno of the fchmod or the fstat.
  Errno make_state_file(int fd, const std::string& path, unsigned widest = 0777,
                        unsigned needed = READ | WRITE);
  DirectoryOwner directory_owner_;

  // Shared file systems (see Platform::caches_between_hosts): each device's kind, asked of the
  // system (fstatfs on fd, else statfs on path) the first time a file of it is opened or looked
  // at, so that a run asks once a device, not once a file; and the descriptors open on one.
  bool device_is_shared(dev_t device, int fd, const char* path);
  FileStatus status_seen(const struct stat& st, int fd, const char* path);
  std::vector<std::pair<dev_t, bool>> device_kinds_;
  std::vector<int> shared_descriptors_;

  // move_file across file systems.
  Errno copy_then_remove(const std::string& source, const std::string& target);
  std::optional<StrandedFile> first_stranded_;
  Errno error_after_short_write_;
};

}  // namespace vornak::platform
