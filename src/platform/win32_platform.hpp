// The platform seam over Win32, for the BBS kept on a Windows machine (in a DOS emulator, or under
// the system's own DOS support) with a Windows mailer beside it. The DOS services the BBS itself
// uses have their Windows forms here: opens in the deny-none share mode, mandatory byte-range locks
// that report a conflict as the DOS lock violation (error 33), case-blind names.
//
// Names: every path the layers above hand the seam is bytes in the OEM code page (CP437 on the
// machines the BBS runs on), the code page of the BBS's own names and of the .tic files' File
// lines; the seam converts them to UTF-16 for the wide system calls, and the names of a listing
// back. A name that the code page cannot spell is listed as `other`, so that it is never taken for
// a file the run could open by that name.
//
// Descriptors are small ints that index the seam's own table of handles: never a C library
// descriptor, so no file the run opens can ever become standard output.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace vornak::platform {

class Win32Platform : public Platform {
 public:
  Win32Platform() = default;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;
  ~Win32Platform() override;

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
  // LockFileEx's ranges refuse every other handle's reads and writes as well as its locks.
  [[nodiscard]] bool locks_are_mandatory() override { return true; }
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
  // Windows gives a new file its directory's inherited permissions, not the creator's own: no
  // file the run creates is kept from the BBS's user by the way it was made, and none is noted.
  [[nodiscard]] std::optional<StrandedFile> first_stranded_file() override { return std::nullopt; }
  Errno temporary_status(const std::string& path, TemporaryStatus& status) override;
  Errno remove_stale_temporary(const std::string& path, std::int64_t older_than_seconds,
                               TemporaryStatus& status, bool& removed) override;
  Errno file_identity(const std::string& path, FileIdentity& identity) override;
  Errno descriptor_identity(int fd, FileIdentity& identity) override;
  Errno directory_key(const std::string& directory, std::string& key) override;
  [[nodiscard]] int lock_directory(const std::string& directory) override;

 private:
  // A range as LockFileEx takes it: a length of 0 (to the end, and past it) already made finite.
  struct Range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const Range&) const = default;
  };
  struct Descriptor {
    void* handle = nullptr;  // a HANDLE; null: the slot is free
    bool read_only = false;
    // Windows releases a closed handle's locks only after a time of its own choosing, and the
    // ranges are mandatory meanwhile: every lock still held is unlocked before the close.
    std::vector<Range> locks;
  };
  Descriptor* descriptor(int fd);
  int add_descriptor(void* handle, bool read_only);

  std::vector<Descriptor> descriptors_;
  // The copies into MWORK this run made, for sync_file_system (see there).
  std::vector<std::string> copies_;
  Errno error_after_short_write_;
};

}  // namespace vornak::platform
