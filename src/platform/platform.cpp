#include "platform/platform.hpp"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include "platform/win32_platform.hpp"
#else
#include "platform/posix_platform.hpp"
#endif

namespace vornak::platform {

namespace {

Platform& default_platform() {
#if defined(_WIN32)
  static Win32Platform win32;
  return win32;
#else
  static PosixPlatform posix;
  return posix;
#endif
}

Platform* installed = nullptr;

}  // namespace

Platform& current() {
  return installed != nullptr ? *installed : default_platform();
}

ScopedPlatform::ScopedPlatform(Platform& replacement) : previous_(installed) {
  installed = &replacement;
}

ScopedPlatform::~ScopedPlatform() {
  installed = previous_;
}

// Another process holds the file for now. A missing file (ENOENT) or a refused permission
// (EACCES: on Linux that is the file's mode, not another node's share mode) fails at once.
bool open_error_is_busy(int error) {
  return error == EBUSY || error == ETXTBSY || error == EAGAIN;
}

// fcntl reports a conflicting lock with EAGAIN or EACCES, depending on the kernel and the lock
// kind; anything else (ENOLCK, EBADF, EINVAL) will not go away by waiting.
bool lock_error_is_busy(int error) {
  return error == EAGAIN || error == EACCES;
}

Errno read_whole_file(const std::string& path, std::string& text, std::int64_t most_bytes,
                      OpenKind kind) {
  Platform& os = current();
  std::int64_t length = 0;
  const int fd = os.open_file(path, kind, &length);
  if (fd < 0) return Errno(-fd);
  if (length > most_bytes) {
    os.close_file(fd);
    return Errno(EFBIG);
  }
  text.assign(static_cast<std::size_t>(length), '\0');
  const long got = os.read_at(fd, text.data(), text.size(), 0);
  os.close_file(fd);
  if (got < 0) return Errno(static_cast<int>(-got));
  text.resize(static_cast<std::size_t>(got));
  return {};
}

bool same_file_unchanged(const FileStatus& first, const FileStatus& now) {
  const bool devices_known = first.device != 0 && now.device != 0;
  return now.kind == first.kind && (!devices_known || now.device == first.device) &&
         now.inode == first.inode && now.size == first.size && now.modified_ns == first.modified_ns;
}

std::string open_error_text(int error) {
  return error == EINVAL ? "not a regular file" : error_text(error);
}

std::string state_error_text(int error) {
  return error == ELOOP ? "a symbolic link, which is never followed" : open_error_text(error);
}

std::string error_text(int error) {
#if defined(_WIN32)
  // Windows' C library has no words of its own for the errno values it took from POSIX.
  switch (error) {
    case ELOOP:
      return "Too many levels of symbolic links";
    case EOPNOTSUPP:
      return "Operation not supported";
    default:
      break;
  }
#endif
  return std::strerror(error);
}

}  // namespace vornak::platform
