// The platform seam: every system call of the program goes through Platform, so that tests can
// stand in a fake (a lock that refuses N times, pauses that are only counted, a fixed clock)
// without sleeping or racing. It has one real implementation for each system: PosixPlatform, and
// Win32Platform for the Windows build. Where the two systems differ in what the layers above must
// do about it, the seam says so (locks_are_mandatory, PATH_SEPARATORS in path.hpp, the start of a
// program at the end of this file), and no code above it asks which system it runs on.
//
// How a call tells that it failed, in two forms and no third:
// - A call that gives back a value (a descriptor, a count of bytes, a length) returns the value,
//   or -errno, as the kernel's own calls do: no valid value is negative, so one number says both.
// - Every other call that can fail returns an Errno: 0 on success, otherwise the errno itself,
//   never negated. It has a type of its own, so that a status is never taken for a count nor its
//   sign guessed.
// Every result is [[nodiscard]] (the Errno type itself, and each call that gives back a value); a
// caller that means to ignore one says so with a cast to void and the reason beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornak::platform {

// The result of a call that gives back no value: 0 when it succeeded, otherwise its errno.
class [[nodiscard]] Errno {
 public:
  constexpr Errno() = default;
  constexpr explicit Errno(int number) : number_(number) {}
  constexpr bool ok() const { return number_ == 0; }
  // 0, or the errno (ENOENT, EACCES, ...), which is positive.
  constexpr int number() const { return number_; }
  constexpr bool operator==(const Errno&) const = default;

 private:
  int number_ = 0;
};

struct LocalTime {
  int year = 0;   // e.g. 2024
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;   // 0..23
  int minute = 0;
  int second = 0;
  int utc_offset_minutes = 0;  // east of Greenwich, as the log writes it
};

// Every kind opens only a regular file (a symbolic link to one included); anything else in its
// place is refused with EISDIR for a directory and EINVAL otherwise, without waiting on a FIFO.
enum class OpenKind {
  existing_read_write,  // "r+b": the file must exist
  create_read_write,    // "w+b" as the BBS's files use it: created when absent, never truncated,
                        // and never created through a symbolic link (a dangling one: ENOENT);
                        // one that a run as root creates gets its directory's owner and group
  read_only,            // text files the system only reads (.tic files, announced files)
  append_only,          // a log: created when absent, every write goes to its end
  log_append,           // as append_only, but never through a symbolic link as the last
                        // component (ELOOP), and readable too where the mode allows, so that
                        // the log's last byte can be read
  // The run's own state in the done directory (the inbound's lock, the journal, the hold book):
  // anyone who may write that directory could plant a link there, so none of these follows a
  // symbolic link as the last component (ELOOP), whether the file exists or not. One they create
  // gets the state mode (see state_file_mode) and, in a run as root, its directory's owner and
  // group.
  state_read,        // read only; the file must exist
  state_read_write,  // created when absent, never truncated
  state_append,      // created when absent, every write goes to its end
};

// The mode of a state file made in a directory of mode directory_mode: 0640, or 0660 where the
// directory is group-writable (the shared-group set-up, in which every member of the group runs
// jobs over the inbound and must be able to take its lock). The umask does not narrow it
// further: the BBS's group must be able to read it whatever umask a cron job has.
constexpr unsigned state_file_mode(unsigned directory_mode) {
  return (directory_mode & 020) != 0 ? 0660 : 0640;
}

enum class EntryKind { missing, regular, directory, other };

// Whether a listing's entry is a file whose name the code page cannot spell. Windows lists such a
// name with "?" for each letter that the code page lacks (no Windows name holds a "?") and as
// other, so that nothing opens it by that name; on Linux a name is its bytes, spelled always.
inline bool listed_name_is_unspellable([[maybe_unused]] std::string_view name,
                                       [[maybe_unused]] EntryKind kind) {
#if defined(_WIN32)
  return kind == EntryKind::other && name.find('?') != std::string_view::npos;
#else
  return false;
#endif
}

struct FileStatus {
  EntryKind kind = EntryKind::missing;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // the modification time, in nanoseconds since the epoch
  // Which file it is: a name can be given to another file at any moment, these cannot. The
  // device is 0 on a shared file system (see caches_between_hosts), whose device number is each
  // mount's own: the same file seen from two hosts, or through two mounts, has one inode and two
  // device numbers.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Who may read it: the permission bits and the owning group, where the system keeps them (0
  // where it does not).
  unsigned mode = 0;
  unsigned group = 0;
};

// The same file, unchanged since the first status was taken: same device (where both statuses
// know it: a device of 0 is a shared file system's) and inode, same size and modification time.
// A file replaced under its name (a new delivery) or written to is not.
[[nodiscard]] bool same_file_unchanged(const FileStatus& first, const FileStatus& now);

// A file the run created that the owner of the directory it was created in could not use as the
// BBS does (read and write a record file, read a copy): the BBS, running as that user, would get
// "Permission denied" on it.
struct StrandedFile {
  std::string path;
  bool written_by_the_bbs = false;  // a record file, not a copy
  unsigned owner = 0;               // the file's, as created
  unsigned group = 0;
  unsigned mode = 0;  // the permission bits
  unsigned directory_owner = 0;
  unsigned directory_group = 0;
};

// What a look at a temporary of the copies (see temporaries.hpp) found.
struct TemporaryStatus {
  bool held = false;             // a live copy holds its lock
  std::int64_t age_seconds = 0;  // since its last modification
};

// What makes a file the same file under any of its names: a hard link shares it, a copy does not.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Called once for each entry of a directory listing, "." and ".." left out: the entry's name and
// what it is (for a symbolic link, what it points to).
using DirectoryVisitor = std::function<void(std::string_view name, EntryKind kind)>;

class Platform {
 public:
  virtual ~Platform() = default;

  // Returns a file descriptor, or -errno. When length is not null it receives the file's length
  // from the same status query (read-only opens make one anyway, to refuse what is no regular
  // file), so that a reader needs no second one.
  [[nodiscard]] virtual int open_file(const std::string& path, OpenKind kind,
                                      std::int64_t* length) = 0;
  [[nodiscard]] int open_file(const std::string& path, OpenKind kind) {
    return open_file(path, kind, nullptr);
  }
  // Never retried: after EINTR the descriptor's state is unspecified on Linux.
  virtual void close_file(int fd) = 0;
  // Return the number of bytes moved (short only at end of file or on a full disk), or -errno.
  [[nodiscard]] virtual long read_at(int fd, void* buffer, std::size_t size,
                                     std::int64_t offset) = 0;
  [[nodiscard]] virtual long write_at(int fd, const void* buffer, std::size_t size,
                                      std::int64_t offset) = 0;
  // The errno that ended the last write_at that moved some bytes but not all (ENOSPC, EFBIG), so
  // that its report can say why; 0 when nothing told.
  virtual Errno error_after_short_write() { return Errno{}; }
  // The file's length, or -errno.
  [[nodiscard]] virtual std::int64_t file_length(int fd) = 0;

  // Exclusive byte-range lock that never waits: 0 when granted, otherwise the errno
  // (lock_error_is_busy tells whether another process holds the range).
  virtual Errno lock_region(int fd, std::int64_t offset, std::int64_t length) = 0;
  virtual Errno unlock_region(int fd, std::int64_t offset, std::int64_t length) = 0;
  // Whether a locked range keeps other processes' reads and writes out too, not only their locks:
  // then a lock over a file's text keeps another process from reading that text.
  [[nodiscard]] virtual bool locks_are_mandatory() = 0;

  // Shared file systems. On a network file system (NFS, SMB) or a FUSE one (GlusterFS's client
  // among them) each host's client keeps caches of its own: what a process reads under a lock may
  // be bytes that another host has since changed on the server, the length its client knows
  // among them, and what it writes may not have reached the server when it lets the lock go.
  // Whether the file open at fd is on such a file system: told by the open itself, without a
  // system call.
  [[nodiscard]] virtual bool caches_between_hosts(int /*fd*/) { return false; }
  // Drops what the client keeps of length bytes at offset (0: to the end) and of the file's
  // length, so that the next read and length come from the server: called just after a lock
  // over them is granted. 0 or an errno. Nothing to do on a local disk.
  virtual Errno refresh_region(int /*fd*/, std::int64_t /*offset*/, std::int64_t /*length*/) {
    return Errno{};
  }
  // Puts what was written through fd on the server (fdatasync): called before a lock over it is
  // let go. 0 or an errno (where a network file system tells a write's failure).
  virtual Errno flush_writes(int /*fd*/) { return Errno{}; }
  // The type of the shared file system that holds path, as the mount table names it
  // ("fuse.glusterfs", "nfs4", "cifs"), or empty for a local one (or a path that cannot be
  // looked at). For the checks and the run's warning.
  [[nodiscard]] virtual std::string shared_file_system(const std::string& /*path*/) { return {}; }

  // A pause that a stop signal arriving during it cuts short; one that came before it does not,
  // so that a wait that must go on (a message half written) still waits out its retries.
  virtual void pause_ms(unsigned milliseconds) = 0;
  // true once SIGTERM, SIGINT or SIGHUP has come (see catch_stop_signals).
  [[nodiscard]] virtual bool stop_requested() = 0;
  [[nodiscard]] virtual LocalTime local_time() = 0;
  // Seconds since the epoch, for ages that outlive a run (how long a .tic file has been held).
  [[nodiscard]] virtual std::int64_t wall_seconds() = 0;
  // The local date and time of a moment given in seconds since the epoch (a file's time).
  [[nodiscard]] virtual LocalTime local_time_at(std::int64_t seconds) = 0;

  // Visits every entry, then returns 0; or an errno. The kinds come from the listing itself;
  // only an entry whose kind it does not tell (a symbolic link, a file system without types)
  // costs a status query.
  virtual Errno list_directory(const std::string& directory, const DirectoryVisitor& visit) = 0;
  // What path names, a symbolic link counted as what it points to. A link that points nowhere is
  // `other`, not `missing`: a file created in its place would be created wherever it points.
  [[nodiscard]] virtual EntryKind entry_kind(const std::string& path) = 0;
  // 0 or an errno.
  virtual Errno change_directory(const std::string& directory) = 0;
  [[nodiscard]] virtual std::string current_directory() = 0;
  // Copies source over target through a fresh temporary file in the target's directory that is
  // renamed over it: the target is either the old file or the whole new one. Only a regular
  // source is copied, and not through a symbolic link as its last component (ELOOP). 0 or an
  // errno. The copy is the BBS's file: it gets the source's mode with read and write for its
  // owner and read for everyone else added (as the umask allows), and, in a run as root, the
  // owner and group of the target's directory. The temporary is locked while it is written (see
  // temporaries.hpp).
  virtual Errno copy_file(const std::string& source, const std::string& target) = 0;
  // The first file that a create_read_write open or a copy created and that the owner of its
  // directory could not use, judged from what the run knows without asking the system again per
  // file (its own user, group and umask, read once; the directory's owner, group and
  // set-group-ID bit, read once per directory): nothing in the common setups, a run as root or
  // as the directory's owner, or a group shared with the directory that the file's mode gives
  // what the BBS needs. Asked once, at the end of a run.
  [[nodiscard]] virtual std::optional<StrandedFile> first_stranded_file() = 0;

  // What path names now (a symbolic link counts as what it points to): 0, or an errno with
  // status.kind missing.
  virtual Errno file_status(const std::string& path, FileStatus& status) = 0;
  // One write at the end of a file opened append_only, so that lines of several processes
  // sharing the file never interleave. The number of bytes written, or -errno.
  [[nodiscard]] virtual long append(int fd, const void* buffer, std::size_t size) = 0;
  // Makes what was written to the file or directory at path durable (fsync). 0 or an errno.
  virtual Errno sync_path(const std::string& path) = 0;
  // Makes durable everything written to the file system that holds path (syncfs): one call for
  // thousands of copies in one directory, where one fsync each would cost a disk flush each.
  virtual Errno sync_file_system(const std::string& path) = 0;
  // Gives source the name target and removes the name source, never replacing a file at target
  // (EEXIST then). Within one file system a rename; across file systems a copy, made durable
  // under its new name before source is removed, so that a crash leaves at least one of them.
  // 0 or an errno.
  virtual Errno move_file(const std::string& source, const std::string& target) = 0;
  [[nodiscard]] virtual int process_id() = 0;

  // The status of an open descriptor's file, as file_status gives one for a path. 0 or an errno.
  virtual Errno descriptor_status(int fd, FileStatus& status) = 0;
  // Puts a state file (see OpenKind::state_read) holding exactly contents at path, through a fresh
  // temporary beside it renamed over it: a reader (or a run killed meanwhile) finds the old file or
  // the whole new one. The new file has the state mode and, in a run as root, the directory's
  // owner and group; a symbolic link at path is replaced by the file, never followed. 0 or an
  // errno.
  virtual Errno replace_file(const std::string& path, std::string_view contents) = 0;
  // Removes the name path. 0 or an errno.
  virtual Errno remove_file(const std::string& path) = 0;
  // What copy_file(source, target) would meet before its first write, without writing: the
  // source refused (missing, a symbolic link, no regular file), or a directory (or a symbolic link
  // to one) at target. Whether the caller may write there is not judged. 0 or that errno.
  virtual Errno judge_copy(const std::string& source, const std::string& target) = 0;
  // Looks at the temporary at path without taking a lock or writing anything, so that a reader
  // of a read-only disk can tell a leftover from a live copy. 0, or an errno.
  virtual Errno temporary_status(const std::string& path, TemporaryStatus& status) = 0;
  // Removes the temporary at path when no copy holds it and it is at least older_than_seconds
  // old; status tells what was found. 0 (removed tells whether it went), or an errno.
  virtual Errno remove_stale_temporary(const std::string& path, std::int64_t older_than_seconds,
                                       TemporaryStatus& status, bool& removed) = 0;
  // The identity of what path names (a symbolic link counts as what it points to), or of an open
  // descriptor's file: 0, or an errno with identity untouched.
  virtual Errno file_identity(const std::string& path, FileIdentity& identity) = 0;
  virtual Errno descriptor_identity(int fd, FileIdentity& identity) = 0;

  // A name for the directory that is the same however it is spelled (a trailing separator, "."
  // and "..", a symbolic link on the way) and on every host that mounts its file system, at
  // whatever point: not the device number, which differs between two mounts of one volume, and
  // not an inode number alone (every file system's root has the same one). On Linux the
  // directory's inode number, its file system's id where the file system gives one that every
  // mount shares, and its path within its file system (from the mount table). 0, or an errno
  // (the directory cannot be resolved).
  virtual Errno directory_key(const std::string& directory, std::string& key) = 0;
  // An exclusive lock on the directory itself that writes nothing into it and never waits (on
  // Linux flock on the directory's own descriptor): the descriptor that holds it, to be closed
  // with close_file, or -errno: -EWOULDBLOCK (EAGAIN) while another process holds it; any other
  // error means the file system offers no such lock (NFS refuses a lock on a directory) or the
  // directory cannot be opened.
  [[nodiscard]] virtual int lock_directory(const std::string& directory) = 0;
};

// The installed platform (the system's own, PosixPlatform or Win32Platform, unless a test
// installed another).
Platform& current();

// Installs a platform for the lifetime of the object (tests).
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform& replacement);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

// The whole of a small file the system keeps for itself (a configuration), read through the
// installed platform: 0 or the errno of the open or the read. A regular file only, as every open
// here is; opened with kind (read_only, or state_read for the done directory's files). A file
// longer than most_bytes is not read: EFBIG.
Errno read_whole_file(const std::string& path, std::string& text,
                      std::int64_t most_bytes = INT64_MAX, OpenKind kind = OpenKind::read_only);

// errno values sorted once: "another process holds it for now, retry" versus a hard error.
bool open_error_is_busy(int error);
bool lock_error_is_busy(int error);

// The reason for an errno of open_file, in words: the system's own, except the EINVAL with which
// open_file refuses what is no regular file.
std::string open_error_text(int error);
// The reason for an errno of a state file's open (OpenKind::state_read...): open_error_text's,
// with words of its own for the symbolic link that such an open refuses.
std::string state_error_text(int error);
// The system's words for an errno.
std::string error_text(int error);

// The start of a program, the same in both programs' main and defined by each system's side.

// The program's arguments as the layers above read them: bytes as the seam takes a path. POSIX's
// argv already is. Windows' C library gives argv in the ANSI code page (1252 where the OEM one is
// 437), so there they are taken from the wide command line (GetCommandLineW) and given in the OEM
// code page; a character the OEM code page lacks becomes "?", which no file name holds. Replaces
// argc and argv, with storage that lives to the end of the process. Called first thing in main.
void take_command_line(int& argc, char**& argv);

// The argument behind an argv entry that take_command_line made, in UTF-8 as the user typed it,
// where the system's command line is wider than the seam's bytes: on Windows its wide word, which
// the OEM code page may have spelled with "?" or in another code page than the BBS's. nullopt
// elsewhere (POSIX's argv is the bytes typed) and for a pointer of no argument.
#if defined(_WIN32)
std::optional<std::string> typed_argument(const char* argument);
#else
inline std::optional<std::string> typed_argument(const char* /*argument*/) {
  return std::nullopt;
}
#endif

// Makes sure that no file the run opens later becomes standard output or standard error and has
// the banner or a warning written over it: on POSIX /dev/null is opened on each of the
// descriptors 0, 1 and 2 that is closed; Windows gives a process no C library descriptors to
// lose, and the seam never hands out one. false when /dev/null cannot be opened. Called before
// anything else opens a file.
[[nodiscard]] bool open_standard_descriptors();

// A stop (SIGTERM, SIGINT or SIGHUP; on Windows Ctrl-C, Ctrl-Break and the closing of the console
// window) is noted for stop_requested rather than ending the process in the middle of a message;
// one that the process was started with ignored (nohup, a new process group) stays ignored. On
// POSIX SIGPIPE is ignored: a reader of standard output that has gone away fails the write,
// nothing more.
void catch_stop_signals();

// Who the process runs as, for a check that tells what that user may do: "bbs (uid 105)", or
// "uid 105" where no user of that number is known; on Windows the account's name.
std::string running_user();

// Whether the process, as the user it runs as, may read, write and search (enter, for a
// directory) path, as the system judges it (the mode bits, ACLs, a file system mounted read-only),
// without opening or writing anything: 0, or the errno of the first of them that is refused. On
// Windows only a missing path and a read-only file's write are refused.
Errno may_access(const std::string& path, bool read, bool write, bool search);

// Standard input and output as bytes, for a program that moves bytes through them rather than
// lines of text: POSIX's streams are; Windows' text mode would put a CR before every LF and take a
// Ctrl-Z for the end, so there they are switched to binary mode.
void use_binary_standard_streams();

}  // namespace vornak::platform
