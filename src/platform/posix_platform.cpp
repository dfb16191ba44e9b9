#include "platform/posix_platform.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace vornak::platform {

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

// Set by the handler of the stop signals, read between two .tic files and in the waits.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void note_stop_signal(int number) {
  stop_signal = number;
}

// The error for a status that is not a regular file's, or 0.
int not_regular_error(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

EntryKind kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return EntryKind::regular;
  if (S_ISDIR(st.st_mode)) return EntryKind::directory;
  return EntryKind::other;
}

// Why OFD locks and not classic ones: a classic fcntl lock belongs to the process and is dropped
// by any close() of any descriptor of the file in it, so opening MCONF.DAT a second time and
// closing it would silently release a lock still needed. An OFD lock belongs to the open file
// description and goes only with its last descriptor. Both kinds conflict with each other across
// processes, so a BBS under an emulator that maps DOS locks to classic fcntl locks sees ours.
// Kernels older than 3.15 lack OFD locks (EINVAL); there we fall back to classic locks.
bool ofd_locks_missing = false;

int set_lock(int fd, short type, std::int64_t offset, std::int64_t length) {
  // Refused here, so that the kernel's EINVAL for a bad range is never taken for missing OFD locks.
  if (offset < 0 || length < 0) return EINVAL;
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(offset);
  request.l_len = static_cast<off_t>(length);
  request.l_pid = 0;
  if (!ofd_locks_missing) {
    if (retry_eintr([&] { return ::fcntl(fd, F_OFD_SETLK, &request); }) == 0) return 0;
    if (errno != EINVAL) return errno;
    ofd_locks_missing = true;
  }
  if (retry_eintr([&] { return ::fcntl(fd, F_SETLK, &request); }) == 0) return 0;
  return errno;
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

// A temporary name that no other user can guess in advance, so that a planted file or symbolic
// link of that name cannot be waiting for us (and O_EXCL refuses one that is). The key comes from
// the kernel once a run; each name mixes it with a counter (splitmix64's finaliser), so a run
// that copies thousands of files asks for random bytes once.
std::string random_suffix() {
  static const std::uint64_t key = [] {
    std::uint64_t bytes = 0;
    if (::getrandom(&bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
      bytes =
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
          (static_cast<std::uint64_t>(::getpid()) << 32);
    return bytes;
  }();
  static std::uint64_t counter = 0;
  std::uint64_t z = key + 0x9E3779B97F4A7C15ULL * ++counter;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  static const char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = digits[(z >> (60 - 4 * i)) & 15];
  return text;
}

int create_temporary(const std::string& target, mode_t mode, std::string& temporary) {
  const std::string prefix = directory_of(target) + "/." + base_name_of(target) + ".";
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary = prefix + random_suffix() + ".tmp";
    const int fd = retry_eintr([&] {
      return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

// Copies the source's length as its fstat gave it: a call that moves the last bytes ends the copy,
// without one more call to find the end; a source that has shrunk meanwhile ends it early.
int copy_contents(int from, int to, std::int64_t length) {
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
      if (n == 0) return 0;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
      use_copy_file_range = false;
    }
    const ssize_t n =
        retry_eintr([&] { return ::read(from, buffer.data(), std::min(want, buffer.size())); });
    if (n == 0) return 0;
    if (n < 0) return errno;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = retry_eintr([&] { return ::write(to, buffer.data() + done, n - done); });
      if (w < 0) return errno;
      done += w;
    }
    left -= n;
  }
  return 0;
}

}  // namespace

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
  switch (kind) {
    case OpenKind::existing_read_write:
      fd = open_at(O_RDWR);
      break;
    case OpenKind::create_read_write:
      // O_EXCL creates only a file that is not there, and never through a symbolic link, however
      // it points: a dangling link planted as M0001.TXT must not make the run create (as root,
      // anywhere) the file it names. Never O_TRUNC: an existing file is never emptied.
      fd = open_at(O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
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
  }
  if (fd < 0) return -errno;
  struct stat st {};
  int error = ::fstat(fd, &st) != 0 ? errno : not_regular_error(st);
  if (error != 0) {
    ::close(fd);
    return -error;
  }
  if (length != nullptr) *length = static_cast<std::int64_t>(st.st_size);
  return fd;
}

void PosixPlatform::release_pending() {
  if (pending_.fd < 0) return;
  set_lock(pending_.fd, F_UNLCK, pending_.offset, pending_.length);
  pending_.fd = -1;
}

// Closing a descriptor releases every lock it holds: the open file description is ours alone
// (nothing is duplicated or inherited), and the classic locks of the fallback go with any close.
void PosixPlatform::close_file(int fd) {
  if (pending_.fd == fd)
    pending_.fd = -1;
  else
    release_pending();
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
  error_after_short_write_ = 0;
  while (done < size) {
    const ssize_t n = retry_eintr(
        [&] { return ::pwrite(fd, in + done, size - done, static_cast<off_t>(offset) + done); });
    if (n < 0 && done > 0) error_after_short_write_ = errno;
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

// A descriptor opened for reading only (a dry run's) cannot hold a write lock: EBADF. Its read
// lock still excludes every other process's write lock for the time of the read. Asked only after
// the refusal, so that a run that writes pays no extra call.
int PosixPlatform::lock_region(int fd, std::int64_t offset, std::int64_t length) {
  release_pending();
  const int error = set_lock(fd, F_WRLCK, offset, length);
  if (error != EBADF) return error;
  const int access = retry_eintr([&] { return ::fcntl(fd, F_GETFL); });
  if (access == -1 || (access & O_ACCMODE) != O_RDONLY) return error;
  return set_lock(fd, F_RDLCK, offset, length);
}

// Callers do not act on an unlock's result (one that fails leaves nothing they could mend), so
// the deferred one reports success.
int PosixPlatform::unlock_region(int fd, std::int64_t offset, std::int64_t length) {
  release_pending();
  pending_ = {fd, offset, length};
  return 0;
}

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

LocalTime PosixPlatform::local_time() {
  release_pending();
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::localtime_r(&now, &parts);
  return LocalTime{parts.tm_year + 1900,
                   parts.tm_mon + 1,
                   parts.tm_mday,
                   parts.tm_hour,
                   parts.tm_min,
                   parts.tm_sec,
                   static_cast<int>(parts.tm_gmtoff / 60)};
}

int PosixPlatform::list_directory(const std::string& directory, const DirectoryVisitor& visit) {
  release_pending();
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return errno;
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
  const int error = errno;
  ::closedir(dir);
  return error;
}

EntryKind PosixPlatform::entry_kind(const std::string& path) {
  release_pending();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return kind_of(st);
  return ::lstat(path.c_str(), &st) == 0 ? EntryKind::other : EntryKind::missing;
}

int PosixPlatform::change_directory(const std::string& directory) {
  release_pending();
  return ::chdir(directory.c_str()) == 0 ? 0 : errno;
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

namespace {

enum class Durability { left_to_the_system, synced };

// The whole of from (whose status is st) in a fresh temporary file beside target, with the
// source's times (DOS COPY keeps the source's date; so do we), synced first when asked. 0 and the
// temporary's name, for the caller to rename or link; otherwise an errno, and no temporary left.
int copy_to_temporary(int from, const struct stat& st, const std::string& target,
                      Durability durability, std::string& temporary) {
  const int to = create_temporary(target, st.st_mode & 0777, temporary);
  if (to < 0) return -to;
  int error = copy_contents(from, to, st.st_size);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (error == 0 && ::futimens(to, times) != 0) error = errno;
  if (error == 0 && durability == Durability::synced && ::fsync(to) != 0) error = errno;
  if (::close(to) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

}  // namespace

// No fsync: like cp and the BBS itself, a run makes nothing durable on its own. The rename gives
// every reader the old file or the whole new one; what a crash may lose of the new one's data
// the page cache had not written yet, and the .tic file that announced it is still there.
int PosixPlatform::copy_file(const std::string& source, const std::string& target) {
  release_pending();
  // The source is whatever a .tic file names, so a link planted in the inbound could hand any
  // file of the system to the BBS's callers: a symbolic link as the last component is refused
  // (ELOOP), and so is anything but a regular file.
  const int from = retry_eintr(
      [&] { return ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC); });
  if (from < 0) return errno;
  struct stat st {};
  int refused = 0;
  if (::fstat(from, &st) != 0) {
    refused = errno;
  } else if (!S_ISREG(st.st_mode)) {
    refused = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (refused != 0) {
    ::close(from);
    return refused;
  }
  std::string temporary;
  int error = copy_to_temporary(from, st, target, Durability::left_to_the_system, temporary);
  ::close(from);
  if (error != 0) return error;
  if (::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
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

}  // namespace vornak::platform

namespace vornak::platform {

int PosixPlatform::file_status(const std::string& path, FileStatus& status) {
  release_pending();
  status = FileStatus{};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  status.kind = kind_of(st);
  status.size = static_cast<std::int64_t>(st.st_size);
  status.modified_ns = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  return 0;
}

long PosixPlatform::append(int fd, const void* buffer, std::size_t size) {
  release_pending();
  const ssize_t n = retry_eintr([&] { return ::write(fd, buffer, size); });
  return n < 0 ? -errno : static_cast<long>(n);
}

// fsync works on a descriptor opened for reading, and only so can a directory be synced.
int PosixPlatform::sync_path(const std::string& path) {
  release_pending();
  const int fd = retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

namespace {

// Across file systems: a copy under a temporary name in the target's directory, made durable and
// then linked to the target name, which link() never replaces. Only then is source removed.
int copy_then_remove(const std::string& source, const std::string& target) {
  PosixPlatform os;
  const int from = os.open_file(source, OpenKind::read_only);
  if (from < 0) return -from;
  struct stat st {};
  std::string temporary;
  int error = ::fstat(from, &st) == 0
                  ? copy_to_temporary(from, st, target, Durability::synced, temporary)
                  : errno;
  ::close(from);
  if (error != 0) return error;
  if (::link(temporary.c_str(), target.c_str()) != 0) error = errno;
  ::unlink(temporary.c_str());
  if (error == 0) error = os.sync_path(directory_of(target));
  if (error == 0 && ::unlink(source.c_str()) != 0) error = errno;
  return error;
}

}  // namespace

int PosixPlatform::move_file(const std::string& source, const std::string& target) {
  release_pending();
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  int error = errno;
  // A file system without RENAME_NOREPLACE: a second name that link() never puts over another
  // file, then the first name goes.
  if (error == EINVAL || error == ENOSYS) {
    if (::link(source.c_str(), target.c_str()) == 0) {
      return ::unlink(source.c_str()) == 0 ? 0 : errno;
    }
    error = errno;
    // Nor hard links (a FAT disk): a look, then a plain rename, which only another mover into the
    // same directory at the same moment could race.
    if (error == EPERM || error == EOPNOTSUPP) {
      struct stat st {};
      if (::lstat(target.c_str(), &st) == 0) return EEXIST;
      return ::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
  }
  if (error != EXDEV) return error;
  return copy_then_remove(source, target);
}

int PosixPlatform::process_id() {
  release_pending();
  return static_cast<int>(::getpid());
}

namespace {

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

int PosixPlatform::file_identity(const std::string& path, FileIdentity& identity) {
  release_pending();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  identity = identity_of(st);
  return 0;
}

int PosixPlatform::descriptor_identity(int fd, FileIdentity& identity) {
  release_pending();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  identity = identity_of(st);
  return 0;
}

}  // namespace vornak::platform
