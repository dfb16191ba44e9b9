#include "platform/posix_platform.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/temporaries.hpp"

namespace vornak::platform {

// What more than one of the groups below uses.
namespace {

// Every system call that can be interrupted by a signal goes through here, so EINTR is retried
// in one place. close() is not among them: after EINTR Linux has already released the
// descriptor, and a retry could close one that another thread has just been given.
template <typename Call>
auto retry_eintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// The errno that the system call just failed with.
Errno last_error() {
  return Errno{errno};
}

// The error for a status that is not a regular file's, or 0.
Errno not_regular_error(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return Errno{};
  return Errno{S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
}

EntryKind kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return EntryKind::regular;
  if (S_ISDIR(st.st_mode)) return EntryKind::directory;
  return EntryKind::other;
}

FileStatus status_of(const struct stat& st) {
  FileStatus status;
  status.kind = kind_of(st);
  status.size = static_cast<std::int64_t>(st.st_size);
  status.modified_ns = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  status.device = static_cast<std::uint64_t>(st.st_dev);
  status.inode = static_cast<std::uint64_t>(st.st_ino);
  status.mode = static_cast<unsigned>(st.st_mode & 07777);
  status.group = static_cast<unsigned>(st.st_gid);
  return status;
}

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// --- opens and transfers --------------------------------------------------------------------
// Only regular files are opened; bytes move at explicit offsets, with no buffer of our own.

// Every file is opened O_NONBLOCK and then checked with fstat: a FIFO planted in place of a base
// file or a .tic file would otherwise hang the open (read-only) or swallow every record written to
// it, and a link to a device such as /dev/null would take the message and keep nothing. Only a
// regular file is kept, and on a regular file Linux ignores O_NONBLOCK (reads and writes wait for
// the disk as they always do, and our locks never wait anyway), so the flag stays set rather than
// costing every open one more call to clear it. The fstat's length is handed to a caller that
// asks for it, so that it needs no second one.
int PosixPlatform::open_file(const std::string& path, OpenKind kind, std::int64_t* length) {
  release_pending();
  const auto open_at = [&](int flags) {
    return retry_eintr([&] { return ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666); });
  };
  int fd = -1;
  bool created = false;
  bool state = false;
  // A state file: created only where nothing is (O_EXCL, which never follows a link), an existing
  // one opened only as itself.
  const auto open_state = [&](int flags) {
    state = true;
    fd = open_at(flags | O_CREAT | O_EXCL | O_NOFOLLOW);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = open_at(flags | O_NOFOLLOW);
    // A FIFO without a reader refuses a writer opened O_NONBLOCK with ENXIO: it is no regular
    // file, as anything else in a state file's place.
    if (fd < 0 && errno == ENXIO) errno = EINVAL;
  };
  switch (kind) {
    case OpenKind::existing_read_write:
      fd = open_at(O_RDWR);
      break;
    case OpenKind::create_read_write:
      // O_EXCL creates only a file that is not there, and never through a symbolic link, however
      // it points: a dangling link planted as M0001.TXT must not make the run create (as root,
      // anywhere) the file it names. Never O_TRUNC: an existing file is never emptied.
      fd = open_at(O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
      created = fd >= 0;
      if (fd < 0 && errno == EEXIST) fd = open_at(O_RDWR);
      break;
    case OpenKind::read_only:
      fd = open_at(O_RDONLY);
      break;
    case OpenKind::append_only:
      fd = open_at(O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY);
      break;
    case OpenKind::log_append:
      // A log may be writable and not readable (mode 0200); it is then written all the same.
      fd = open_at(O_RDWR | O_APPEND | O_CREAT | O_NOCTTY | O_NOFOLLOW);
      if (fd < 0 && errno == EACCES)
        fd = open_at(O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NOFOLLOW);
      break;
    case OpenKind::state_read:
      fd = open_at(O_RDONLY | O_NOFOLLOW);
      break;
    case OpenKind::state_read_write:
      open_state(O_RDWR);
      break;
    case OpenKind::state_append:
      open_state(O_WRONLY | O_APPEND | O_NOCTTY);
      break;
  }
  if (fd < 0) return -errno;
  struct stat st {};
  const Errno error = ::fstat(fd, &st) != 0 ? last_error() : not_regular_error(st);
  if (!error.ok()) {
    ::close(fd);
    return -error.number();
  }
  if (created && state) {
    if (const Errno made = make_state_file(fd, path); !made.ok()) {
      ::close(fd);
      ::unlink(path.c_str());
      return -made.number();
    }
  } else if (created) {
    hand_to_directory_owner(fd, path, static_cast<unsigned>(st.st_uid),
                            static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode),
                            READ | WRITE);
  }
  std::int64_t size = static_cast<std::int64_t>(st.st_size);
  if (device_is_shared(st.st_dev, fd, nullptr)) {
    // What the client knows of the file may be another host's old news: its length is asked of
    // the server, and the first read goes there too.
    shared_descriptors_.push_back(fd);
    if (const Errno refreshed = refresh_region(fd, 0, 0); !refreshed.ok()) {
      PosixPlatform::close_file(fd);
      return -refreshed.number();
    }
    if (::fstat(fd, &st) == 0) size = static_cast<std::int64_t>(st.st_size);
  }
  if (length != nullptr) *length = size;
  return fd;
}

// Closing a descriptor releases every lock it holds: the open file description is ours alone
// (nothing is duplicated or inherited), and the classic locks of the fallback go with any close.
void PosixPlatform::close_file(int fd) {
  if (pending_.fd == fd)
    pending_.fd = -1;
  else
    release_pending();
  if (!shared_descriptors_.empty()) std::erase(shared_descriptors_, fd);
  ::close(fd);
}

long PosixPlatform::read_at(int fd, void* buffer, std::size_t size, std::int64_t offset) {
  release_pending();
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = retry_eintr(
        [&] { return ::pread(fd, out + done, size - done, static_cast<off_t>(offset) + done); });
    if (n < 0) return done > 0 ? static_cast<long>(done) : -errno;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

long PosixPlatform::write_at(int fd, const void* buffer, std::size_t size, std::int64_t offset) {
  release_pending();
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  error_after_short_write_ = Errno{};
  while (done < size) {
    const ssize_t n = retry_eintr(
        [&] { return ::pwrite(fd, in + done, size - done, static_cast<off_t>(offset) + done); });
    if (n < 0 && done > 0) error_after_short_write_ = last_error();
    if (n < 0) return done > 0 ? static_cast<long>(done) : -errno;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

std::int64_t PosixPlatform::file_length(int fd) {
  release_pending();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -errno;
  return static_cast<std::int64_t>(st.st_size);
}

long PosixPlatform::append(int fd, const void* buffer, std::size_t size) {
  release_pending();
  const ssize_t n = retry_eintr([&] { return ::write(fd, buffer, size); });
  if (n < 0) return -errno;
  // A line of the journal or the log on a shared file system is on the server before the run
  // goes on: the posting it announces may be read by another host next.
  if (caches_between_hosts(fd)) {
    if (const Errno flushed = flush_writes(fd); !flushed.ok()) return -flushed.number();
  }
  return static_cast<long>(n);
}

bool open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is taken, and those below fd are open by now: this is fd.
    const int opened = retry_eintr([] { return ::open("/dev/null", O_RDWR); });
    if (opened < 0) return false;
    if (opened != fd) {
      if (::dup2(opened, fd) < 0) return false;
      ::close(opened);
    }
  }
  return true;
}

// argv is the bytes that name the files already.
void take_command_line(int& /*argc*/, char**& /*argv*/) {}

// No text mode to leave: the streams move bytes as they are.
void use_binary_standard_streams() {}

std::string running_user() {
  const uid_t uid = ::geteuid();
  std::string text = "uid " + std::to_string(uid);
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    text = std::string(found->pw_name) + " (" + text + ")";
  return text;
}

// AT_EACCESS: the effective user's rights, the ones the run's opens get, not the real user's.
Errno may_access(const std::string& path, bool read, bool write, bool search) {
  for (const auto& [wanted, mode] : {std::pair{read, R_OK}, {write, W_OK}, {search, X_OK}}) {
    if (wanted && ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0) return last_error();
  }
  return Errno{};
}

// --- locks ----------------------------------------------------------------------------------
// Byte-range locks that never wait (the layers above retry); an unlock is left to the next call.

namespace {

// Why OFD locks and not classic ones: a classic fcntl lock belongs to the process and is dropped
// by any close() of any descriptor of the file in it, so opening MCONF.DAT a second time and
// closing it would silently release a lock still needed. An OFD lock belongs to the open file
// description and goes only with its last descriptor. Both kinds conflict with each other across
// processes, so a BBS under an emulator that maps DOS locks to classic fcntl locks sees ours.
// Kernels older than 3.15 lack OFD locks (EINVAL); there we fall back to classic locks.
bool ofd_locks_missing = false;

Errno set_lock(int fd, short type, std::int64_t offset, std::int64_t length) {
  // Refused here, so that the kernel's EINVAL for a bad range is never taken for missing OFD locks.
  if (offset < 0 || length < 0) return Errno{EINVAL};
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(offset);
  request.l_len = static_cast<off_t>(length);
  request.l_pid = 0;
  if (!ofd_locks_missing) {
    if (retry_eintr([&] { return ::fcntl(fd, F_OFD_SETLK, &request); }) == 0) return Errno{};
    if (errno != EINVAL) return last_error();
    ofd_locks_missing = true;
  }
  if (retry_eintr([&] { return ::fcntl(fd, F_SETLK, &request); }) == 0) return Errno{};
  return last_error();
}

// Whether a lock of another open file covers any of fd's file, asked without taking one: a copy
// holds a write lock, which a read lock would meet.
Errno probe_write_lock(int fd, bool& held) {
  for (const bool open_file_lock : {true, false}) {
    if (open_file_lock && ofd_locks_missing) continue;
    struct flock request {};
    request.l_type = F_RDLCK;
    request.l_whence = SEEK_SET;
    if (retry_eintr(
            [&] { return ::fcntl(fd, open_file_lock ? F_OFD_GETLK : F_GETLK, &request); }) == 0) {
      held = request.l_type != F_UNLCK;
      return Errno{};
    }
    if (!open_file_lock || errno != EINVAL) return last_error();
    ofd_locks_missing = true;
  }
  return Errno{};
}

}  // namespace

void PosixPlatform::release_pending() {
  if (pending_.fd < 0) return;
  // An unlock that fails leaves nothing to mend here: the lock goes with the descriptor's close.
  (void)set_lock(pending_.fd, F_UNLCK, pending_.offset, pending_.length);
  pending_.fd = -1;
}

// A descriptor opened for reading only (a dry run's) cannot hold a write lock: EBADF. Its read
// lock still excludes every other process's write lock for the time of the read. Asked only after
// the refusal, so that a run that writes pays no extra call.
Errno PosixPlatform::lock_region(int fd, std::int64_t offset, std::int64_t length) {
  release_pending();
  const Errno error = set_lock(fd, F_WRLCK, offset, length);
  if (error.number() != EBADF) return error;
  const int access = retry_eintr([&] { return ::fcntl(fd, F_GETFL); });
  if (access == -1 || (access & O_ACCMODE) != O_RDONLY) return error;
  return set_lock(fd, F_RDLCK, offset, length);
}

// Callers do not act on an unlock's result (one that fails leaves nothing they could mend), so
// the deferred one reports success.
Errno PosixPlatform::unlock_region(int fd, std::int64_t offset, std::int64_t length) {
  release_pending();
  pending_ = {fd, offset, length};
  return Errno{};
}

// --- directories and status -----------------------------------------------------------------
// Listings, and the kind, status and identity of what a name points to; the working directory.

Errno PosixPlatform::list_directory(const std::string& directory, const DirectoryVisitor& visit) {
  release_pending();
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return last_error();
  const int dir_fd = ::dirfd(dir);
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::other;
    switch (entry->d_type) {
      case DT_REG:
        kind = EntryKind::regular;
        break;
      case DT_DIR:
        kind = EntryKind::directory;
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        // fstatat without AT_SYMLINK_NOFOLLOW: a symbolic link counts as what it points to.
        struct stat st {};
        kind = ::fstatat(dir_fd, entry->d_name, &st, 0) == 0 ? kind_of(st) : EntryKind::missing;
        break;
      }
      default:
        break;
    }
    visit(name, kind);
    errno = 0;
  }
  const Errno error = last_error();
  ::closedir(dir);
  return error;
}

EntryKind PosixPlatform::entry_kind(const std::string& path) {
  release_pending();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return kind_of(st);
  return ::lstat(path.c_str(), &st) == 0 ? EntryKind::other : EntryKind::missing;
}

Errno PosixPlatform::change_directory(const std::string& directory) {
  release_pending();
  return ::chdir(directory.c_str()) == 0 ? Errno{} : last_error();
}

std::string PosixPlatform::current_directory() {
  release_pending();
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

Errno PosixPlatform::file_status(const std::string& path, FileStatus& status) {
  release_pending();
  status = FileStatus{};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error();
  status = status_seen(st, -1, path.c_str());
  return Errno{};
}

Errno PosixPlatform::descriptor_status(int fd, FileStatus& status) {
  release_pending();
  status = FileStatus{};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  status = status_seen(st, fd, nullptr);
  return Errno{};
}

Errno PosixPlatform::file_identity(const std::string& path, FileIdentity& identity) {
  release_pending();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error();
  identity = identity_of(st);
  return Errno{};
}

Errno PosixPlatform::descriptor_identity(int fd, FileIdentity& identity) {
  release_pending();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  identity = identity_of(st);
  return Errno{};
}

// --- the inbound's identity and its lock ---------------------------------------------------

namespace {

// A field of /proc/self/mountinfo, whose blanks, tabs, newlines and backslashes are written as
// octal escapes ("\040").
std::string unescaped_mount_field(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// One line of /proc/self/mountinfo, the fields this file needs: the mount's device, its root
// within the file system, its mount point and the file system's type.
struct MountLine {
  dev_t device = 0;
  bool device_known = false;
  std::string root;
  std::string point;
  std::string type;
};

// Calls visit for each line of the mount table, in the table's order, until it returns false.
template <typename Visit>
void for_each_mount(const Visit& visit) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id;
    std::string parent;
    std::string numbers;
    MountLine mount;
    if (!(fields >> id >> parent >> numbers >> mount.root >> mount.point)) continue;
    mount.root = unescaped_mount_field(mount.root);
    mount.point = unescaped_mount_field(mount.point);
    unsigned major = 0;
    unsigned minor = 0;
    mount.device_known = std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) == 2;
    if (mount.device_known) mount.device = makedev(major, minor);
    // The optional fields end at a lone "-"; the type follows it.
    std::string field;
    while (fields >> field && field != "-") {
    }
    if (fields >> field) mount.type = unescaped_mount_field(field);
    if (!visit(mount)) return;
  }
}

// Whether the mount point is path itself or a directory above it.
bool mount_point_holds(const std::string& mount_point, const std::string& path) {
  if (mount_point == "/") return true;
  return path.compare(0, mount_point.size(), mount_point) == 0 &&
         (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

// The path of canonical (absolute, every link resolved) within its file system: the mount's root
// within the file system (a bind mount's is a directory of it) and the rest of the path below the
// mount point. Two hosts that mount one volume at different points find the same; so do the
// spellings of one directory through a bind mount. The mount whose device is the directory's
// wins; where none is (a file system that shows another device than its mount's), the deepest
// mount point above it. Without a mount table, the canonical path itself.
std::string path_within_file_system(const std::string& canonical, dev_t device) {
  std::string best_point;
  std::string best_root;
  bool best_on_device = false;
  bool found = false;
  for_each_mount([&](const MountLine& mount) {
    if (!mount_point_holds(mount.point, canonical)) return true;
    const bool on_device = mount.device_known && mount.device == device;
    // Mounts listed later lie over earlier ones at the same point.
    const bool better = !found || (on_device && !best_on_device) ||
                        (on_device == best_on_device && mount.point.size() >= best_point.size());
    if (!better) return true;
    found = true;
    best_point = mount.point;
    best_root = mount.root;
    best_on_device = on_device;
    return true;
  });
  if (!found) return canonical;
  std::string rest = best_point == "/" ? canonical : canonical.substr(best_point.size());
  std::string within = best_root == "/" ? std::string() : best_root;
  within += rest;
  return within.empty() ? "/" : within;
}

}  // namespace

Errno PosixPlatform::directory_key(const std::string& directory, std::string& key) {
  release_pending();
  char* resolved = ::realpath(directory.c_str(), nullptr);
  if (resolved == nullptr) return last_error();
  const std::string canonical = resolved;
  std::free(resolved);
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) return Errno{ENOTDIR};
  // The file system's id, where it has one of its own (a local disk's comes from its UUID);
  // network and FUSE file systems give 0 on every host, which serves as well.
  struct statfs fs {};
  unsigned long long fsid = 0;
  if (::statfs(canonical.c_str(), &fs) == 0) {
    unsigned words[2] = {};
    static_assert(sizeof fs.f_fsid == sizeof words);
    std::memcpy(words, &fs.f_fsid, sizeof words);
    fsid = (static_cast<unsigned long long>(words[0]) << 32) | words[1];
  }
  char head[64];
  std::snprintf(head, sizeof head, "inode %llu fs %016llx path ",
                static_cast<unsigned long long>(st.st_ino), fsid);
  key = head + path_within_file_system(canonical, st.st_dev);
  return Errno{};
}

// flock, not an OFD lock: a directory cannot be opened for writing, and fcntl's write locks need a
// descriptor that writes. flock needs none, and writes nothing into the inbound.
int PosixPlatform::lock_directory(const std::string& directory) {
  release_pending();
  const int fd =
      retry_eintr([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return -errno;
  if (retry_eintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  return fd;
}

// --- shared file systems -------------------------------------------------------------------

namespace {

// The file systems whose clients cache between hosts, by statfs's f_type, with the name a mount
// table gives the kind when it says nothing better.
struct SharedKind {
  unsigned long magic;
  const char* name;
};
constexpr SharedKind SHARED_KINDS[] = {
    {0x65735546UL, "fuse"},  // FUSE: GlusterFS's client, sshfs, s3fs and the like
    {0x6969UL, "nfs"},      {0x517BUL, "smbfs"},    {0xFF534D42UL, "cifs"},
    {0xFE534D42UL, "smb3"}, {0x01021997UL, "9p"},   {0x5346414FUL, "afs"},
    {0x6B414653UL, "afs"},  {0x73757245UL, "coda"}, {0x564CUL, "ncpfs"},
};

const SharedKind* shared_kind(const struct statfs& fs) {
  for (const SharedKind& kind : SHARED_KINDS)
    if (static_cast<unsigned long>(fs.f_type) == kind.magic) return &kind;
  return nullptr;
}

// The type that /proc/self/mountinfo gives the mount of device ("fuse.glusterfs"), or empty.
std::string mount_type_of(dev_t device) {
  std::string type;
  for_each_mount([&](const MountLine& mount) {
    if (!mount.device_known || mount.device != device) return true;
    type = mount.type;
    return false;
  });
  return type;
}

}  // namespace

bool PosixPlatform::device_is_shared(dev_t device, int fd, const char* path) {
  for (const auto& [known, shared] : device_kinds_)
    if (known == device) return shared;
  struct statfs fs {};
  const int asked = fd >= 0 ? ::fstatfs(fd, &fs) : ::statfs(path, &fs);
  // A file system that cannot be asked is taken for a local one, as it was before the question.
  const bool shared = asked == 0 && shared_kind(fs) != nullptr;
  device_kinds_.emplace_back(device, shared);
  return shared;
}

FileStatus PosixPlatform::status_seen(const struct stat& st, int fd, const char* path) {
  FileStatus status = status_of(st);
  if (device_is_shared(st.st_dev, fd, path)) status.device = 0;
  return status;
}

bool PosixPlatform::caches_between_hosts(int fd) {
  return !shared_descriptors_.empty() &&
         std::find(shared_descriptors_.begin(), shared_descriptors_.end(), fd) !=
             shared_descriptors_.end();
}

// The cached pages go with POSIX_FADV_DONTNEED (clean ones: what this host wrote has reached the
// server, flush_writes saw to it), over whole pages: Linux drops only the pages that lie wholly
// inside the range, and a record is smaller than a page. The length goes with a status query
// that the client must take to the server (AT_STATX_FORCE_SYNC), after which the cached
// attributes are the server's.
Errno PosixPlatform::refresh_region(int fd, std::int64_t offset, std::int64_t length) {
  release_pending();
  static const std::int64_t page = std::max<long>(::sysconf(_SC_PAGESIZE), 512);
  const std::int64_t first = offset / page * page;
  const std::int64_t span = length == 0 ? 0 : (offset + length + page - 1) / page * page - first;
  if (const int error = ::posix_fadvise(fd, static_cast<off_t>(first), static_cast<off_t>(span),
                                        POSIX_FADV_DONTNEED);
      error != 0)
    return Errno{error};
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_MTIME, &sx) != 0)
    return last_error();
  return Errno{};
}

Errno PosixPlatform::flush_writes(int fd) {
  release_pending();
  return retry_eintr([&] { return ::fdatasync(fd); }) == 0 ? Errno{} : last_error();
}

std::string PosixPlatform::shared_file_system(const std::string& path) {
  release_pending();
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return {};
  const SharedKind* kind = shared_kind(fs);
  struct stat st {};
  if (kind == nullptr || ::stat(path.c_str(), &st) != 0) return {};
  const std::string type = mount_type_of(st.st_dev);
  return type.empty() ? kind->name : type;
}

// --- copies, temporaries and moves ----------------------------------------------------------
// A new file is written under a locked temporary beside it, then given its name; a move never
// replaces a file.

namespace {

// A temporary's key (see next_temporary_key), from the kernel's random bytes once a run; O_EXCL
// refuses a file that is waiting at the name all the same.
std::string random_suffix() {
  static const std::uint64_t key = [] {
    std::uint64_t bytes = 0;
    if (::getrandom(&bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
      bytes =
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
          (static_cast<std::uint64_t>(::getpid()) << 32);
    return bytes;
  }();
  return next_temporary_key(key);
}

// A fresh temporary beside target, locked over its whole length before anything is written to it,
// so that a run that finds it can tell a live copy from one that was killed. A lock that cannot
// be had (a file system without locks) does not stop the copy: its temporary is then told apart
// by its age alone.
int create_temporary(const std::string& target, mode_t mode, std::string& temporary) {
  const std::string directory = directory_of(target);
  const std::string name = base_name_of(target);
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary = directory + "/" + temporary_name(name, random_suffix());
    const int fd = retry_eintr([&] {
      return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
    if (fd >= 0) {
      // Not granted, the temporary is told apart by its age alone (see above).
      (void)set_lock(fd, F_WRLCK, 0, 0);
      return fd;
    }
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

// Copies the source's length as its fstat gave it: a call that moves the last bytes ends the copy,
// without one more call to find the end; a source that has shrunk meanwhile ends it early.
Errno copy_contents(int from, int to, std::int64_t length) {
  bool use_copy_file_range = true;
  // Only the fallback needs it; left uninitialised, so that a copy made by copy_file_range does
  // not clear 64 KiB of stack first.
  std::array<char, 65536> buffer;
  for (std::int64_t left = length; left > 0;) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 30));
    if (use_copy_file_range) {
      const ssize_t n =
          retry_eintr([&] { return ::copy_file_range(from, nullptr, to, nullptr, want, 0); });
      if (n > 0) {
        left -= n;
        continue;
      }
      if (n == 0) return Errno{};
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
        return last_error();
      use_copy_file_range = false;
    }
    const ssize_t n =
        retry_eintr([&] { return ::read(from, buffer.data(), std::min(want, buffer.size())); });
    if (n == 0) return Errno{};
    if (n < 0) return last_error();
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = retry_eintr([&] { return ::write(to, buffer.data() + done, n - done); });
      if (w < 0) return last_error();
      done += w;
    }
    left -= n;
  }
  return Errno{};
}

enum class Durability { left_to_the_system, synced };

// A temporary being written, under the lock that tells a live copy from a killed one. The lock
// goes with the close, which must come before the temporary takes its final name, since the
// close reports the last write errors (a network file system writes back there) and a failed
// copy must leave the old file. So for the moment between the close and the rename a run that
// looks may find the temporary unlocked, with the source's old time already set, and remove it:
// that copy then fails as any copy can, with its warning, and the old file stays. Keeping the
// lock across the rename on a second descriptor would cost two more calls a copy.
class Temporary {
 public:
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() { discard(); }

  Errno create(const std::string& target, mode_t mode) {
    fd_ = create_temporary(target, mode, path_);
    if (fd_ >= 0) return Errno{};
    path_.clear();
    return Errno{-fd_};
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Closes it, and with that lets go of its lock: the close's errno, if any.
  Errno finish_writing() {
    const Errno error = ::close(fd_) == 0 ? Errno{} : last_error();
    fd_ = -1;
    return error;
  }
  // Under its final name now: nothing is left to remove.
  void renamed() { path_.clear(); }
  // Removes the temporary's name, while it is still locked when it is still open.
  void discard() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// The whole of from (whose status is st) in the temporary to, with the source's times (DOS COPY
// keeps the source's date; so do we), synced first when asked.
Errno fill_temporary(int from, const struct stat& st, int to, Durability durability) {
  Errno error = copy_contents(from, to, st.st_size);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (error.ok() && ::futimens(to, times) != 0) error = last_error();
  if (error.ok() && durability == Durability::synced && ::fsync(to) != 0) error = last_error();
  return error;
}

// The copy into MWORK is the BBS's file whatever mode the mailer gave the source: its owner may
// read and write it and everyone may read it, as far as the umask allows (open takes the umask
// away).
mode_t copy_mode(const struct stat& source) {
  return (source.st_mode & 0777) | 0644;
}

// A temporary is opened for reading only, so that a look works on a read-only disk and as a user
// who may only read; never through a symbolic link, and never hanging on a FIFO planted under a
// temporary's name. A descriptor, or -errno.
int open_temporary(const std::string& path, struct stat& st) {
  const int fd = retry_eintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return -errno;
  const Errno error = ::fstat(fd, &st) != 0 ? last_error() : not_regular_error(st);
  if (error.ok()) return fd;
  ::close(fd);
  return -error.number();
}

std::int64_t age_in_seconds(const struct stat& st) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) - static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

}  // namespace

// No fsync on a local disk: like cp and the BBS itself, a run makes nothing durable on its own.
// The rename gives every reader the old file or the whole new one; what a crash may lose of the
// new one's data the page cache had not written yet, and the .tic file that announced it is still
// there. On a shared file system the copy is synced before its rename (see below).
Errno PosixPlatform::copy_file(const std::string& source, const std::string& target) {
  release_pending();
  // The source is whatever a .tic file names, so a link planted in the inbound could hand any
  // file of the system to the BBS's callers: a symbolic link as the last component is refused
  // (ELOOP), and so is anything but a regular file.
  const int from = retry_eintr(
      [&] { return ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC); });
  if (from < 0) return last_error();
  struct stat st {};
  Errno error = ::fstat(from, &st) != 0 ? last_error() : not_regular_error(st);
  Temporary temporary;
  if (error.ok()) error = temporary.create(target, copy_mode(st));
  if (error.ok()) {
    hand_copy_to_directory_owner(temporary.fd(), target, copy_mode(st));
    // On a shared file system the run's sync of the whole file system (syncfs) reaches no
    // server: a copy there is synced on its own.
    error = fill_temporary(from, st, temporary.fd(),
                           owner_of(directory_of(target)).shared ? Durability::synced
                                                                 : Durability::left_to_the_system);
  }
  ::close(from);
  // Renamed while its descriptor is open, and so while it is locked: the copy has just given it
  // the source's modification time, which may be years old, and a run sweeping leftovers must
  // not take it for one between its close and its rename.
  if (error.ok()) {
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
      error = last_error();
    else
      temporary.renamed();
    const Errno closed = temporary.finish_writing();
    if (error.ok()) error = closed;
  }
  return error;
}

// The checks of copy_file that come before its first write, in its order: the source's open and
// kind, then what the rename would meet at the target (a directory there is never replaced). The
// permissions of the target's directory are not asked: a dry run is often made by a user who may
// only read, to see what the BBS's own user would post.
Errno PosixPlatform::judge_copy(const std::string& source, const std::string& target) {
  release_pending();
  const int from = retry_eintr(
      [&] { return ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC); });
  if (from < 0) return last_error();
  struct stat st {};
  const Errno error = ::fstat(from, &st) != 0 ? last_error() : not_regular_error(st);
  ::close(from);
  if (!error.ok()) return error;
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Errno{EISDIR};
  return Errno{};
}

// fsync works on a descriptor opened for reading, and only so can a directory be synced.
Errno PosixPlatform::sync_path(const std::string& path) {
  release_pending();
  const int fd = retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return last_error();
  const Errno error = ::fsync(fd) == 0 ? Errno{} : last_error();
  ::close(fd);
  return error;
}

Errno PosixPlatform::sync_file_system(const std::string& path) {
  release_pending();
  const int fd = retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return last_error();
  const Errno error = ::syncfs(fd) == 0 ? Errno{} : last_error();
  ::close(fd);
  return error;
}

// Across file systems: a copy under a temporary name in the target's directory, made durable and
// then linked to the target name, which link() never replaces. Only then is source removed. The
// copy keeps the source's mode, narrowed to a state file's (see make_state_file), and gets the
// directory's owner in a run as root.
Errno PosixPlatform::copy_then_remove(const std::string& source, const std::string& target) {
  // PosixPlatform's own calls, not the seam's: a move is one call of the seam, and a platform
  // that stands in for this one sees it whole.
  const int from = PosixPlatform::open_file(source, OpenKind::read_only);
  if (from < 0) return Errno{-from};
  struct stat st {};
  Temporary temporary;
  Errno error =
      ::fstat(from, &st) == 0 ? temporary.create(target, st.st_mode & 0777) : last_error();
  // A file created in the done or bad directory is state the run keeps there: never wider than
  // a state file, and the directory's owner's in a run as root, as the journal is.
  if (error.ok())
    error = make_state_file(temporary.fd(), target, static_cast<unsigned>(st.st_mode & 0777), READ);
  if (error.ok()) error = fill_temporary(from, st, temporary.fd(), Durability::synced);
  ::close(from);
  // Linked while it is still open and locked, as copy_file renames its temporary.
  if (error.ok() && ::link(temporary.path().c_str(), target.c_str()) != 0) error = last_error();
  if (const Errno closed = temporary.finish_writing(); error.ok()) error = closed;
  temporary.discard();
  if (!error.ok()) return error;
  error = PosixPlatform::sync_path(directory_of(target));
  if (error.ok() && ::unlink(source.c_str()) != 0) error = last_error();
  return error;
}

Errno PosixPlatform::move_file(const std::string& source, const std::string& target) {
  release_pending();
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return Errno{};
  int error = errno;
  // A file system without RENAME_NOREPLACE: a second name that link() never puts over another
  // file, then the first name goes.
  if (error == EINVAL || error == ENOSYS) {
    if (::link(source.c_str(), target.c_str()) == 0) {
      return ::unlink(source.c_str()) == 0 ? Errno{} : last_error();
    }
    error = errno;
    // Nor hard links (a FAT disk): a look, then a plain rename, which only another mover into the
    // same directory at the same moment could race.
    if (error == EPERM || error == EOPNOTSUPP) {
      struct stat st {};
      if (::lstat(target.c_str(), &st) == 0) return Errno{EEXIST};
      return ::rename(source.c_str(), target.c_str()) == 0 ? Errno{} : last_error();
    }
  }
  if (error != EXDEV) return Errno{error};
  return copy_then_remove(source, target);
}

// The journal of --done and the hold book are rewritten this way: a kill in the middle leaves the
// old file whole. The temporary is a state file from its creation on, so the name it takes never
// carries a wider mode or another owner, not even for a moment.
Errno PosixPlatform::replace_file(const std::string& path, std::string_view contents) {
  release_pending();
  std::string temporary;
  const int fd = create_temporary(path, 0600, temporary);
  if (fd < 0) return Errno{-fd};
  Errno error = make_state_file(fd, temporary);
  for (std::size_t done = 0; done < contents.size() && error.ok();) {
    const ssize_t n =
        retry_eintr([&] { return ::write(fd, contents.data() + done, contents.size() - done); });
    if (n < 0)
      error = last_error();
    else
      done += static_cast<std::size_t>(n);
  }
  // On a shared file system the new contents are on the server before the name is theirs, so
  // that another host never opens the new name over contents its server has not got.
  if (error.ok() && owner_of(directory_of(path)).shared && ::fdatasync(fd) != 0)
    error = last_error();
  if (::close(fd) != 0 && error.ok()) error = last_error();
  if (error.ok() && ::rename(temporary.c_str(), path.c_str()) != 0) error = last_error();
  if (!error.ok()) ::unlink(temporary.c_str());
  return error;
}

Errno PosixPlatform::remove_file(const std::string& path) {
  release_pending();
  return ::unlink(path.c_str()) == 0 ? Errno{} : last_error();
}

Errno PosixPlatform::temporary_status(const std::string& path, TemporaryStatus& status) {
  release_pending();
  status = TemporaryStatus{};
  struct stat st {};
  const int fd = open_temporary(path, st);
  if (fd < 0) return Errno{-fd};
  status.age_seconds = age_in_seconds(st);
  const Errno error = probe_write_lock(fd, status.held);
  ::close(fd);
  return error;
}

// A copy locks its temporary right after creating it, so one found unlocked is a leftover unless
// it was created a moment ago, which its age tells; and a copy never reopens a temporary, so none
// can start on it after the look. Where the file system refuses the question, the age alone tells.
Errno PosixPlatform::remove_stale_temporary(const std::string& path,
                                            std::int64_t older_than_seconds,
                                            TemporaryStatus& status, bool& removed) {
  release_pending();
  status = TemporaryStatus{};
  removed = false;
  struct stat st {};
  const int fd = open_temporary(path, st);
  if (fd < 0) return Errno{-fd};
  status.age_seconds = age_in_seconds(st);
  if (!probe_write_lock(fd, status.held).ok()) status.held = false;
  Errno error;
  if (!status.held && status.age_seconds >= older_than_seconds) {
    removed = ::unlink(path.c_str()) == 0;
    if (!removed) error = last_error();
  }
  ::close(fd);
  return error;
}

// --- time, pauses and signals ---------------------------------------------------------------
// The clock, the pauses between retries, and the stop signals that cut them short.

namespace {

// Set by the handler of the stop signals, read between two .tic files and in the waits.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void note_stop_signal(int number) {
  stop_signal = number;
}

}  // namespace

void PosixPlatform::pause_ms(unsigned milliseconds) {
  release_pending();
  const bool stopped_before = stop_signal != 0;
  struct timespec left {
    static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L
  };
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    if (!stopped_before && stop_signal != 0) return;
  }
}

bool PosixPlatform::stop_requested() {
  release_pending();
  return stop_signal != 0;
}

std::int64_t PosixPlatform::wall_seconds() {
  release_pending();
  return static_cast<std::int64_t>(std::time(nullptr));
}

LocalTime PosixPlatform::local_time() {
  return local_time_at(static_cast<std::int64_t>(std::time(nullptr)));
}

LocalTime PosixPlatform::local_time_at(std::int64_t seconds) {
  release_pending();
  const auto moment = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::localtime_r(&moment, &parts);
  return LocalTime{parts.tm_year + 1900,
                   parts.tm_mon + 1,
                   parts.tm_mday,
                   parts.tm_hour,
                   parts.tm_min,
                   parts.tm_sec,
                   static_cast<int>(parts.tm_gmtoff / 60)};
}

int PosixPlatform::process_id() {
  release_pending();
  return static_cast<int>(::getpid());
}

// SA_RESTART: a signal that is only noted must not fail a read or a write of standard output
// in the middle of a line. The pauses are never restarted by the kernel, so a wait still wakes.
void catch_stop_signals() {
  struct sigaction noted {};
  noted.sa_handler = note_stop_signal;
  sigemptyset(&noted.sa_mask);
  noted.sa_flags = SA_RESTART;
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction inherited {};
    if (::sigaction(number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    ::sigaction(number, &noted, nullptr);
  }
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  ::sigaction(SIGPIPE, &ignored, nullptr);
}

// --- ownership ------------------------------------------------------------------------------
// A file the run creates in the BBS's tree goes to its directory's owner; one it cannot use is
// noted.

namespace {

// Whether the owner of a directory has the access bits needed (06: read and write, 04: read) to a
// file of owner, group and mode in it. The BBS's user is taken to be in its directory's group:
// that is the shared-group setup, where the mailer's user is in the BBS's group too. Root may
// use any file.
bool directory_owner_may(unsigned needed, unsigned owner, unsigned group, unsigned mode,
                         unsigned directory_owner, unsigned directory_group) {
  if (directory_owner == 0) return true;
  const unsigned shift = owner == directory_owner ? 6 : group == directory_group ? 3 : 0;
  return ((mode >> shift) & needed) == needed;
}

}  // namespace

const PosixPlatform::Identity& PosixPlatform::identity() {
  if (!identity_) {
    // The umask can only be read by setting it; it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    identity_ = Identity{static_cast<unsigned>(::geteuid()), static_cast<unsigned>(::getegid()),
                         static_cast<unsigned>(mask)};
  }
  return *identity_;
}

const PosixPlatform::DirectoryOwner& PosixPlatform::owner_of(const std::string& directory) {
  if (directory_owner_.path == directory) return directory_owner_;
  struct stat st {};
  const bool known = ::stat(directory.c_str(), &st) == 0;
  directory_owner_ = DirectoryOwner{directory,
                                    known,
                                    static_cast<unsigned>(st.st_uid),
                                    static_cast<unsigned>(st.st_gid),
                                    (st.st_mode & S_ISGID) != 0,
                                    static_cast<unsigned>(st.st_mode & 07777),
                                    known && device_is_shared(st.st_dev, -1, directory.c_str())};
  return directory_owner_;
}

Errno PosixPlatform::make_state_file(int fd, const std::string& path, unsigned widest,
                                     unsigned needed) {
  const DirectoryOwner& directory = owner_of(directory_of(path));
  const unsigned mode = state_file_mode(directory.mode) & widest;
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return last_error();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  hand_to_directory_owner(fd, path, static_cast<unsigned>(st.st_uid),
                          static_cast<unsigned>(st.st_gid), mode, needed);
  return Errno{};
}

void PosixPlatform::hand_to_directory_owner(int fd, const std::string& path, unsigned owner,
                                            unsigned group, unsigned mode, unsigned needed) {
  const DirectoryOwner& directory = owner_of(directory_of(path));
  if (!directory.known) return;
  if (identity().user == 0 && (owner != directory.owner || group != directory.group) &&
      ::fchown(fd, directory.owner, directory.group) == 0) {
    owner = directory.owner;
    group = directory.group;
  }
  if (first_stranded_ ||
      directory_owner_may(needed, owner, group, mode, directory.owner, directory.group))
    return;
  first_stranded_ = StrandedFile{path,         (needed & WRITE) != 0, owner,          group,
                                 mode & 07777, directory.owner,       directory.group};
}

void PosixPlatform::hand_copy_to_directory_owner(int fd, const std::string& target,
                                                 unsigned requested_mode) {
  const Identity& me = identity();
  const DirectoryOwner& directory = owner_of(directory_of(target));
  const unsigned group = directory.known && directory.set_group_id ? directory.group : me.group;
  hand_to_directory_owner(fd, target, me.user, group, requested_mode & ~me.umask, READ);
}

std::optional<StrandedFile> PosixPlatform::first_stranded_file() {
  release_pending();
  return first_stranded_;
}

}  // namespace vornak::platform
