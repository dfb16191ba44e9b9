#include "platform/win32_platform.hpp"

#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/case_blind.hpp"
#include "platform/path.hpp"
#include "platform/temporaries.hpp"

namespace vornak::platform {

// --- errors and names -----------------------------------------------------------------------
// Win32 errors become the errno values the layers above sort and print, in this one table; names
// go between the OEM code page's bytes and UTF-16.

namespace {

// What is not here is an error of the disk or the network as far as the layers above can tell.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    // A name that Windows cannot hold (a "?" or a "<" in it) names no file: as on Linux, where
    // any byte but "/" may be in a name, an open of it finds nothing.
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    // Another process keeps the file open in a share mode that refuses ours (a DOS program that
    // opened it deny-write, say): the DOS open's EACCES, retried as the BBS retries it.
    case ERROR_SHARING_VIOLATION:
    case ERROR_DRIVE_LOCKED:
    case ERROR_PATH_BUSY:
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE:
      return EBUSY;
    // Error 33, the DOS lock violation: another process holds the range.
    case ERROR_LOCK_VIOLATION:
      return EAGAIN;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return EOPNOTSUPP;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_BUFFER_OVERFLOW:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_LOCKED:
    case ERROR_LOCK_FAILED:
      return ENOLCK;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    default:
      return EIO;
  }
}

Errno last_error() {
  return Errno{errno_of(GetLastError())};
}

// The OEM code page's bytes as UTF-16. Every byte of it stands for a character, so this never
// fails on a name.
std::wstring wide_text(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int count = MultiByteToWideChar(CP_OEMCP, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(count, 0)), L'\0');
  if (count > 0) MultiByteToWideChar(CP_OEMCP, 0, text.data(), size, out.data(), count);
  return out;
}

bool is_separator(wchar_t c) {
  return c == L'/' || c == L'\\';
}

// Whether Windows would read a component as other than its bytes: a trailing dot or blank, which
// it drops ("NODELIST." would open NODELIST), or a device's name ("COM1" would open the port).
bool misread_by_windows(std::wstring_view component) {
  if (component.empty() || component == L"." || component == L"..") return false;
  if (component.back() == L'.' || component.back() == L' ') return true;
  std::string narrow;
  for (const wchar_t c : component) narrow += c < 0x80 ? static_cast<char>(c) : '\x7f';
  return is_device_name(narrow);
}

// An absolute path ("C:\BBS\...", "\\server\share\...") with such a component goes to the system
// verbatim, behind "\\?\", where no name is altered: "." and ".." are taken out here, since the
// system no longer does it, and the separators are Windows' own. Other paths stay as they are.
std::wstring verbatim_where_needed(std::wstring path) {
  // Already verbatim ("\\?\C:\BBS" as the sysop gave it): the joins' "/" are made Windows' own,
  // which the system no longer does for such a path.
  if (path.starts_with(L"\\\\?\\")) {
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
  }
  const bool drive = path.size() >= 3 && path[1] == L':' && is_separator(path[2]);
  const bool unc = path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) &&
                   path[2] != L'?' && path[2] != L'.';
  if (!drive && !unc) return path;
  std::vector<std::wstring_view> components;
  bool needed = false;
  const std::wstring_view all = path;
  std::size_t start = drive ? 3 : 2;
  while (start <= all.size()) {
    std::size_t end = start;
    while (end < all.size() && !is_separator(all[end])) ++end;
    const std::wstring_view component = all.substr(start, end - start);
    needed = needed || misread_by_windows(component);
    if (component == L"..") {
      if (components.size() > (unc ? 2U : 0U)) components.pop_back();
    } else if (!component.empty() && component != L".") {
      components.push_back(component);
    }
    start = end + 1;
  }
  if (!needed) return path;
  std::wstring out = drive ? std::wstring(L"\\\\?\\") + path[0] + L":" : L"\\\\?\\UNC";
  for (const std::wstring_view component : components) {
    out += L'\\';
    out += component;
  }
  return out;
}

// A path as the wide calls take it.
std::wstring wide(std::string_view path) {
  return verbatim_where_needed(wide_text(path));
}

// Windows finds a name case-blind over all of Unicode ("résumé.txt" opens RÉSUMÉ.TXT), and by its
// short 8.3 alias too; the system finds names as DOS does, by the letters A to Z alone. Whether the
// file that name opened has, as its last component, the asked name but for the case of those.
bool found_as_asked(const std::wstring& name) {
  std::size_t start = name.size();
  while (start > 0 && !is_separator(name[start - 1])) --start;
  const std::wstring_view asked = std::wstring_view(name).substr(start);
  if (asked.empty() || asked == L"." || asked == L"..") return true;
  WIN32_FIND_DATAW entry{};
  HANDLE search =
      FindFirstFileExW(name.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  // A name that cannot be listed (the root of a share, a directory without the right to list it)
  // is taken as the system found it.
  if (search == INVALID_HANDLE_VALUE) return true;
  FindClose(search);
  // A directory is one of the paths the sysop gave, taken as the system finds it.
  if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  const std::wstring_view found = entry.cFileName;
  if (found.size() != asked.size()) return false;
  const auto capital = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
  for (std::size_t i = 0; i < found.size(); ++i)
    if (capital(found[i]) != capital(asked[i])) return false;
  return true;
}

// UTF-16 as the OEM code page's bytes; exact is cleared when a character had no byte of its own
// and came out as "?".
std::string oem(std::wstring_view text, bool& exact) {
  exact = true;
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  BOOL defaulted = FALSE;
  const int count = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr,
                                        0, nullptr, &defaulted);
  std::string out(static_cast<std::size_t>(std::max(count, 0)), '\0');
  if (count > 0)
    WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), size, out.data(), count,
                        nullptr, &defaulted);
  exact = defaulted == FALSE;
  return out;
}

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  // "C:\NAME" and "\NAME": the root itself.
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// --- handles --------------------------------------------------------------------------------

// Deny-none, as the BBS opens its files: every other process may go on reading and writing, and
// the delete share lets a file that is open be renamed or removed, as POSIX always allows.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a handle when it goes out of scope.
struct HandleCloser {
  void operator()(void* handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

bool is_valid(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}

enum class Reparse { none, name_surrogate, other };

// What the handle of a name opened without following it shows: a plain file, a symbolic link or
// a junction (the reparse points that stand for another name), or another reparse point (a
// deduplicated or a cloud file), which is the file itself.
Reparse reparse_of(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return Reparse::none;
  return IsReparseTagNameSurrogate(tag.ReparseTag) ? Reparse::name_surrogate : Reparse::other;
}

enum class Follow { yes, no };

struct Opened {
  HANDLE handle = INVALID_HANDLE_VALUE;
  int error = 0;
};

// CreateFileW with what every open here asks: the attributes readable (status and identity of a
// descriptor), deny-none, and only a regular file kept, with EISDIR for a directory and EINVAL
// for anything else (a device such as NUL or COM1, a pipe). Without following, a symbolic link or
// a junction as the last component is ELOOP, as O_NOFOLLOW makes it on Linux.
Opened open_regular(const std::wstring& name, DWORD access, DWORD disposition, Follow follow,
                    DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  const DWORD flags = attributes | (follow == Follow::no ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle = CreateFileW(name.c_str(), access | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                              disposition, flags, nullptr);
  if (is_valid(handle) && follow == Follow::no) {
    const Reparse reparse = reparse_of(handle);
    if (reparse == Reparse::name_surrogate) {
      CloseHandle(handle);
      return {INVALID_HANDLE_VALUE, ELOOP};
    }
    // Opened as itself, not as the file it holds: opened again, as the file.
    if (reparse == Reparse::other) {
      CloseHandle(handle);
      return open_regular(name, access, OPEN_EXISTING, Follow::yes, attributes);
    }
  }
  if (!is_valid(handle)) {
    const DWORD error = GetLastError();
    // A directory cannot be opened as a file: Windows says only "access denied".
    if (error == ERROR_ACCESS_DENIED) {
      const DWORD found = GetFileAttributesW(name.c_str());
      if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {INVALID_HANDLE_VALUE, EISDIR};
    }
    return {INVALID_HANDLE_VALUE, errno_of(error)};
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return {INVALID_HANDLE_VALUE, EINVAL};
  }
  if (disposition == OPEN_EXISTING && !found_as_asked(name)) {
    CloseHandle(handle);
    return {INVALID_HANDLE_VALUE, ENOENT};
  }
  return {handle, 0};
}

// A handle for asking about what name names (a directory too), never for its contents: asking
// for the attributes alone meets no share mode, so a file that the BBS holds open deny-all
// still answers.
HANDLE open_for_status(const std::wstring& name, Follow follow) {
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (follow == Follow::no ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                              flags, nullptr);
  if (is_valid(handle) && !found_as_asked(name)) {
    CloseHandle(handle);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// --- times ----------------------------------------------------------------------------------

// FILETIME counts 100 ns steps since 1601; the seam counts from 1970.
constexpr std::int64_t EPOCH_IN_FILETIME = 116444736000000000LL;
constexpr std::int64_t FILETIME_STEPS_PER_SECOND = 10000000;

std::int64_t steps_of(const FILETIME& time) {
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

FILETIME filetime_of(std::int64_t steps) {
  const auto bits = static_cast<std::uint64_t>(steps);
  return FILETIME{static_cast<DWORD>(bits & 0xFFFFFFFFU), static_cast<DWORD>(bits >> 32)};
}

std::int64_t nanoseconds_of(const FILETIME& time) {
  return (steps_of(time) - EPOCH_IN_FILETIME) * 100;
}

std::int64_t now_in_steps() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return steps_of(now);
}

// --- status ---------------------------------------------------------------------------------

EntryKind kind_of(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory : EntryKind::regular;
}

// The volume's serial number and the file's index on it are what the device and the inode are
// on Linux: a hard link shares them, a copy does not.
FileStatus status_of(const BY_HANDLE_FILE_INFORMATION& info) {
  FileStatus status;
  status.kind = kind_of(info.dwFileAttributes);
  status.size =
      static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  status.modified_ns = nanoseconds_of(info.ftLastWriteTime);
  status.device = info.dwVolumeSerialNumber;
  status.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return status;
}

Errno handle_status(HANDLE handle, FileStatus& status) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return last_error();
  status = status_of(info);
  if (GetFileType(handle) != FILE_TYPE_DISK) status.kind = EntryKind::other;
  return Errno{};
}

// What name names, a symbolic link counted as what it points to.
Errno path_status(const std::string& path, FileStatus& status) {
  status = FileStatus{};
  const OwnedHandle handle(open_for_status(wide(path), Follow::yes));
  if (!is_valid(handle.get())) return last_error();
  FileStatus found;
  const Errno error = handle_status(handle.get(), found);
  if (error.ok()) status = found;
  return error;
}

// --- locks ----------------------------------------------------------------------------------

// A lock "to the end" (length 0) covers every offset a file can have: up to 2^63, the most an
// offset of the seam can say.
constexpr std::uint64_t ALL_OFFSETS = std::uint64_t{1} << 63;

Errno lock_handle(HANDLE handle, std::uint64_t offset, std::uint64_t length, bool exclusive) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(handle, flags, 0, static_cast<DWORD>(length & 0xFFFFFFFFU),
                 static_cast<DWORD>(length >> 32), &at))
    return Errno{};
  return last_error();
}

Errno unlock_handle(HANDLE handle, std::uint64_t offset, std::uint64_t length) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (UnlockFileEx(handle, 0, static_cast<DWORD>(length & 0xFFFFFFFFU),
                   static_cast<DWORD>(length >> 32), &at))
    return Errno{};
  return last_error();
}

// Whether another handle holds a lock on any of the file: a copy holds an exclusive one over all
// of its temporary, which a shared one meets.
Errno probe_lock(HANDLE handle, bool& held) {
  const Errno error = lock_handle(handle, 0, ALL_OFFSETS, false);
  if (error.ok()) {
    held = false;
    (void)unlock_handle(handle, 0, ALL_OFFSETS);  // ours, taken a moment ago
    return Errno{};
  }
  if (error.number() == EAGAIN) {
    held = true;
    return Errno{};
  }
  return error;
}

// --- transfers ------------------------------------------------------------------------------

// ReadFile and WriteFile take at most a DWORD of bytes a call.
constexpr std::size_t MOST_PER_CALL = std::size_t{1} << 30;

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// Writes all of buffer at the handle's own position.
Errno write_all(HANDLE handle, const char* buffer, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    DWORD moved = 0;
    const auto want = static_cast<DWORD>(std::min(size - done, MOST_PER_CALL));
    if (!WriteFile(handle, buffer + done, want, &moved, nullptr)) return last_error();
    if (moved == 0) return Errno{EIO};
    done += moved;
  }
  return Errno{};
}

// --- temporaries ----------------------------------------------------------------------------

// A temporary's key (see next_temporary_key), from the system's random bytes once a run.
std::string random_suffix() {
  static const std::uint64_t key = [] {
    std::uint64_t bytes = 0;
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&bytes), sizeof bytes,
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      bytes = static_cast<std::uint64_t>(now_in_steps()) ^
              (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
    return bytes;
  }();
  return next_temporary_key(key);
}

// A fresh temporary beside target, locked over its whole length before anything is written to
// it, so that a run that finds it can tell a live copy from one that was killed. Its name begins
// with "." as on Linux, where that hides it; a DOS program sees its short name instead, so it is
// hidden by its attribute too until it takes its final name.
class Temporary {
 public:
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() { discard(); }

  Errno create(const std::string& target) {
    const std::string directory = directory_of(target);
    const std::string name = base_name_of(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
      path_ = wide(make_path(directory, temporary_name(name, random_suffix())));
      const Opened opened = open_regular(path_, GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES,
                                         CREATE_NEW, Follow::no, FILE_ATTRIBUTE_HIDDEN);
      if (opened.error == 0) {
        handle_ = opened.handle;
        // Not granted (a file system without locks), the temporary is told by its age alone.
        locked_ = lock_handle(handle_, 0, ALL_OFFSETS, true).ok();
        return Errno{};
      }
      if (opened.error != EEXIST) {
        path_.clear();
        return Errno{opened.error};
      }
    }
    path_.clear();
    return Errno{EEXIST};
  }
  HANDLE handle() const { return handle_; }
  const std::wstring& path() const { return path_; }

  // The times of the file it copies (DOS COPY keeps the source's date, so do we; a zero leaves
  // one as it is), and the plain attributes of a file the BBS may use: hidden no more.
  Errno take_times_and_show(const FILETIME* accessed, const FILETIME* modified) {
    FILE_BASIC_INFO basic{};
    if (accessed != nullptr) basic.LastAccessTime.QuadPart = steps_of(*accessed);
    if (modified != nullptr) basic.LastWriteTime.QuadPart = steps_of(*modified);
    basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    if (SetFileInformationByHandle(handle_, FileBasicInfo, &basic, sizeof basic)) return Errno{};
    return last_error();
  }
  // Gives it its final name, replacing a file there: the rename a reader sees whole, the old
  // file or the new one.
  Errno rename_over(const std::wstring& target) {
    if (!MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error();
    path_.clear();
    return Errno{};
  }
  // Unlocks it (Windows would keep a closed handle's lock for a while) and closes it.
  void close() {
    if (!is_valid(handle_)) return;
    if (locked_) (void)unlock_handle(handle_, 0, ALL_OFFSETS);  // the close follows anyway
    locked_ = false;
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  // Removes it, through its own handle while it is still open and so still locked.
  void discard() {
    if (is_valid(handle_) && !path_.empty()) {
      FILE_DISPOSITION_INFO gone{};
      gone.DeleteFile = TRUE;
      if (!SetFileInformationByHandle(handle_, FileDispositionInfo, &gone, sizeof gone)) {
        close();
        DeleteFileW(path_.c_str());
      }
    }
    path_.clear();
    close();
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool locked_ = false;
  std::wstring path_;
};

// The source of a copy: a regular file, never through a symbolic link or a junction as its last
// component (ELOOP), since a link planted in the inbound could hand any file of the system to the
// BBS's callers.
Opened open_copy_source(const std::string& source) {
  return open_regular(wide(source), GENERIC_READ, OPEN_EXISTING, Follow::no,
                      FILE_FLAG_SEQUENTIAL_SCAN);
}

Errno copy_contents(HANDLE from, HANDLE to, std::int64_t length) {
  std::vector<char> buffer(std::size_t{1} << 20);
  for (std::int64_t left = length; left > 0;) {
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<std::int64_t>(left, buffer.size()));
    if (!ReadFile(from, buffer.data(), want, &got, nullptr)) return last_error();
    // A source that has shrunk meanwhile ends the copy early.
    if (got == 0) return Errno{};
    if (const Errno error = write_all(to, buffer.data(), got); !error.ok()) return error;
    left -= got;
  }
  return Errno{};
}

// A target that another process keeps open without the delete share, as every DOS program does
// (a caller downloading it from the BBS), cannot be replaced until it lets go: the rename is
// tried again as an open that another process keeps busy is, this often and this far apart, and
// then the copy fails as any copy can, with its warning, the old file left whole.
constexpr int BUSY_TARGET_ATTEMPTS = 60;
constexpr unsigned BUSY_TARGET_PAUSE_MS = 1000;

// Whether a rename over target failed because another process holds target open: a handle that
// asks for the right to delete it meets that process's share mode. A directory there is EISDIR.
int why_not_replaced(const std::wstring& target, int error) {
  const DWORD found = GetFileAttributesW(target.c_str());
  if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  if (error != EACCES && error != EBUSY) return error;
  HANDLE probe = CreateFileW(target.c_str(), DELETE, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (is_valid(probe)) {
    CloseHandle(probe);
    return error;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? EBUSY : error;
}

// --- stop events ----------------------------------------------------------------------------

std::atomic<bool> stop_noted{false};
// Set with the stop, so that a pause wakes at once. Made before the handler is installed.
HANDLE stop_event = nullptr;

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI note_stop_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      stop_noted = true;
      if (stop_event != nullptr) SetEvent(stop_event);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The console window is closing. The process ends as soon as this handler returns, or when
      // the system's time for it is up (some seconds): waiting here gives the run that time to
      // finish the message under way and stop before the next .tic file.
      stop_noted = true;
      if (stop_event != nullptr) SetEvent(stop_event);
      Sleep(INFINITE);
      return TRUE;
    default:
      // A logoff or a shutdown reaches a service's console too, for every user's logoff: not a
      // reason to stop.
      return FALSE;
  }
}

}  // namespace

// --- descriptors ----------------------------------------------------------------------------

namespace {

// Descriptors start above the standard ones' numbers, so that none reads as one of them in a
// trace.
constexpr int FIRST_DESCRIPTOR = 3;

}  // namespace

Win32Platform::~Win32Platform() {
  for (std::size_t i = 0; i < descriptors_.size(); ++i)
    if (descriptors_[i].handle != nullptr) close_file(static_cast<int>(i) + FIRST_DESCRIPTOR);
}

Win32Platform::Descriptor* Win32Platform::descriptor(int fd) {
  const auto index = static_cast<std::size_t>(fd - FIRST_DESCRIPTOR);
  if (fd < FIRST_DESCRIPTOR || index >= descriptors_.size() ||
      descriptors_[index].handle == nullptr)
    return nullptr;
  return &descriptors_[index];
}

int Win32Platform::add_descriptor(void* handle, bool read_only) {
  auto free = std::find_if(descriptors_.begin(), descriptors_.end(),
                           [](const Descriptor& d) { return d.handle == nullptr; });
  if (free == descriptors_.end()) free = descriptors_.insert(descriptors_.end(), Descriptor{});
  free->handle = handle;
  free->read_only = read_only;
  free->locks.clear();
  return static_cast<int>(free - descriptors_.begin()) + FIRST_DESCRIPTOR;
}

// --- opens and transfers --------------------------------------------------------------------

int Win32Platform::open_file(const std::string& path, OpenKind kind, std::int64_t* length) {
  const std::wstring name = wide(path);
  Opened opened;
  bool read_only = false;
  switch (kind) {
    case OpenKind::existing_read_write:
      opened = open_regular(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, Follow::yes);
      break;
    case OpenKind::create_read_write:
      // CREATE_NEW makes only a file that is not there, and never through a symbolic link: a
      // dangling one planted as M0001.TXT is a name that exists. An existing file, reached through
      // a link or not, is opened as it is, never emptied.
      opened = open_regular(name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, Follow::no);
      if (opened.error == EEXIST)
        opened = open_regular(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, Follow::yes);
      break;
    case OpenKind::read_only:
      opened = open_regular(name, GENERIC_READ, OPEN_EXISTING, Follow::yes);
      read_only = true;
      break;
    case OpenKind::append_only:
      // A handle that may only append (no FILE_WRITE_DATA) has every write put at the end in one
      // step, whoever else appends.
      opened = open_regular(name, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, Follow::yes);
      break;
    case OpenKind::log_append:
      opened = open_regular(name, FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS,
                            Follow::no);
      if (opened.error == EACCES)
        opened = open_regular(name, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, Follow::no);
      break;
    // Windows gives a new file its directory's inherited permissions: the state mode has no
    // counterpart there, and links are what is refused.
    case OpenKind::state_read:
      opened = open_regular(name, GENERIC_READ, OPEN_EXISTING, Follow::no);
      read_only = true;
      break;
    case OpenKind::state_read_write:
      opened = open_regular(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, Follow::no);
      break;
    case OpenKind::state_append:
      opened = open_regular(name, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, Follow::no);
      break;
  }
  if (opened.error != 0) return -opened.error;
  if (length != nullptr) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(opened.handle, &size)) {
      const Errno error = last_error();
      CloseHandle(opened.handle);
      return -error.number();
    }
    *length = size.QuadPart;
  }
  return add_descriptor(opened.handle, read_only);
}

void Win32Platform::close_file(int fd) {
  Descriptor* d = descriptor(fd);
  if (d == nullptr) return;
  for (const Range& range : d->locks)
    (void)unlock_handle(d->handle, range.offset, range.length);  // the close follows anyway
  CloseHandle(d->handle);
  d->handle = nullptr;
  d->locks.clear();
}

long Win32Platform::read_at(int fd, void* buffer, std::size_t size, std::int64_t offset) {
  Descriptor* d = descriptor(fd);
  if (d == nullptr) return -EBADF;
  if (offset < 0) return -EINVAL;
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at = at_offset(static_cast<std::uint64_t>(offset) + done);
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min(size - done, MOST_PER_CALL));
    if (!ReadFile(d->handle, out + done, want, &got, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return done > 0 ? static_cast<long>(done) : -errno_of(error);
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<long>(done);
}

long Win32Platform::write_at(int fd, const void* buffer, std::size_t size, std::int64_t offset) {
  Descriptor* d = descriptor(fd);
  if (d == nullptr) return -EBADF;
  if (offset < 0) return -EINVAL;
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  error_after_short_write_ = Errno{};
  while (done < size) {
    OVERLAPPED at = at_offset(static_cast<std::uint64_t>(offset) + done);
    DWORD moved = 0;
    const auto want = static_cast<DWORD>(std::min(size - done, MOST_PER_CALL));
    if (!WriteFile(d->handle, in + done, want, &moved, &at)) {
      const Errno error = last_error();
      if (done > 0) error_after_short_write_ = error;
      return done > 0 ? static_cast<long>(done) : -error.number();
    }
    if (moved == 0) break;
    done += moved;
  }
  return static_cast<long>(done);
}

std::int64_t Win32Platform::file_length(int fd) {
  Descriptor* d = descriptor(fd);
  if (d == nullptr) return -EBADF;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(d->handle, &size)) return -last_error().number();
  return size.QuadPart;
}

// Offsets of all ones ask WriteFile for the end of the file, found and written in one step.
long Win32Platform::append(int fd, const void* buffer, std::size_t size) {
  Descriptor* d = descriptor(fd);
  if (d == nullptr) return -EBADF;
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFFU;
  at.OffsetHigh = 0xFFFFFFFFU;
  DWORD moved = 0;
  const auto want = static_cast<DWORD>(std::min(size, MOST_PER_CALL));
  if (!WriteFile(d->handle, buffer, want, &moved, &at)) return -last_error().number();
  return static_cast<long>(moved);
}

// Nothing to open: no descriptor of the C library's can become a file of the run's.
bool open_standard_descriptors() {
  return true;
}

// --- locks ----------------------------------------------------------------------------------
// LockFileEx is DOS function 5Ch: mandatory, so a locked range refuses every other handle's reads
// and writes as well as its locks, and a conflict comes back at once (FAIL_IMMEDIATELY) as error
// 33. A handle opened for reading only (a dry run's, vornak-base's) takes a shared lock, as the
// POSIX layer takes a read lock there: it keeps writers out for the time of the read and lets
// other readers in.

Errno Win32Platform::lock_region(int fd, std::int64_t offset, std::int64_t length) {
  Descriptor* d = descriptor(fd);
  if (d == nullptr) return Errno{EBADF};
  if (offset < 0 || length < 0) return Errno{EINVAL};
  const auto from = static_cast<std::uint64_t>(offset);
  if (from >= ALL_OFFSETS) return Errno{EINVAL};
  const Range range{from, length == 0 ? ALL_OFFSETS - from : static_cast<std::uint64_t>(length)};
  const Errno error = lock_handle(d->handle, range.offset, range.length, !d->read_only);
  if (error.ok()) d->locks.push_back(range);
  return error;
}

// Windows unlocks only a range exactly as it was locked; the layers above unlock what they
// locked, range for range.
Errno Win32Platform::unlock_region(int fd, std::int64_t offset, std::int64_t length) {
  Descriptor* d = descriptor(fd);
  if (d == nullptr) return Errno{EBADF};
  if (offset < 0 || length < 0) return Errno{EINVAL};
  const auto from = static_cast<std::uint64_t>(offset);
  const Range range{from, length == 0 ? ALL_OFFSETS - from : static_cast<std::uint64_t>(length)};
  const auto held = std::find(d->locks.begin(), d->locks.end(), range);
  if (held == d->locks.end()) return Errno{ENOLCK};
  d->locks.erase(held);
  return unlock_handle(d->handle, range.offset, range.length);
}

// --- directories and status -----------------------------------------------------------------

Errno Win32Platform::list_directory(const std::string& directory, const DirectoryVisitor& visit) {
  std::wstring pattern = wide(directory);
  if (!pattern.empty() && pattern.back() != L'/' && pattern.back() != L'\\' &&
      pattern.back() != L':')
    pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (!is_valid(search)) {
    const DWORD error = GetLastError();
    // The root of an empty drive lists nothing, not even "." and "..".
    if (error == ERROR_FILE_NOT_FOUND) return Errno{};
    // Windows says "path not found" for a file taken as a directory; Linux says ENOTDIR.
    const DWORD found = GetFileAttributesW(wide(directory).c_str());
    if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) == 0)
      return Errno{ENOTDIR};
    return Errno{errno_of(error)};
  }
  Errno error;
  do {
    const std::wstring_view wide_name = entry.cFileName;
    if (wide_name == L"." || wide_name == L"..") continue;
    bool exact = true;
    const std::string name = oem(wide_name, exact);
    EntryKind kind = kind_of(entry.dwFileAttributes);
    if (!exact) {
      kind = EntryKind::other;
    } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A symbolic link or a junction counts as what it points to; one pointing nowhere is
      // missing, as fstatat finds it on Linux.
      FileStatus status;
      kind =
          path_status(make_path(directory, name), status).ok() ? status.kind : EntryKind::missing;
    }
    visit(name, kind);
  } while (FindNextFileW(search, &entry));
  if (GetLastError() != ERROR_NO_MORE_FILES) error = last_error();
  FindClose(search);
  return error;
}

EntryKind Win32Platform::entry_kind(const std::string& path) {
  FileStatus status;
  if (path_status(path, status).ok()) return status.kind;
  // A link that points nowhere is there all the same.
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES ? EntryKind::other
                                                                           : EntryKind::missing;
}

Errno Win32Platform::change_directory(const std::string& directory) {
  return SetCurrentDirectoryW(wide(directory).c_str()) ? Errno{} : last_error();
}

// A directory whose name the OEM code page cannot spell is given as unknown (empty): the layers
// above then keep relative paths as they are, which Windows resolves against it.
std::string Win32Platform::current_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (size == 0) return {};
    if (size < buffer.size()) {
      buffer.resize(size);
      break;
    }
    buffer.resize(size);
  }
  bool exact = true;
  std::string name = oem(buffer, exact);
  return exact ? name : std::string();
}

Errno Win32Platform::file_status(const std::string& path, FileStatus& status) {
  return path_status(path, status);
}

Errno Win32Platform::descriptor_status(int fd, FileStatus& status) {
  status = FileStatus{};
  Descriptor* d = descriptor(fd);
  if (d == nullptr) return Errno{EBADF};
  return handle_status(d->handle, status);
}

Errno Win32Platform::file_identity(const std::string& path, FileIdentity& identity) {
  FileStatus status;
  const Errno error = path_status(path, status);
  if (error.ok()) identity = FileIdentity{status.device, status.inode};
  return error;
}

Errno Win32Platform::descriptor_identity(int fd, FileIdentity& identity) {
  FileStatus status;
  const Errno error = descriptor_status(fd, status);
  if (error.ok()) identity = FileIdentity{status.device, status.inode};
  return error;
}

// The volume's serial number and the directory's file index, which its handle tells whatever
// name reached it; a share reports the server's, the same on every client.
Errno Win32Platform::directory_key(const std::string& directory, std::string& key) {
  FileStatus status;
  const Errno error = path_status(directory, status);
  if (!error.ok()) return error;
  if (status.kind != EntryKind::directory) return Errno{ENOTDIR};
  char text[64];
  std::snprintf(text, sizeof text, "volume %08llx file %016llx",
                static_cast<unsigned long long>(status.device),
                static_cast<unsigned long long>(status.inode));
  key = text;
  return Errno{};
}

// Windows locks byte ranges of files only, and a share mode on the directory that kept a second
// run out would keep the mailer out too: the done directory's lock is the only turn there.
int Win32Platform::lock_directory(const std::string&) {
  return -EOPNOTSUPP;
}

// --- copies, temporaries and moves ----------------------------------------------------------

// No flush, as on Linux: the rename gives every reader the old file or the whole new one.
Errno Win32Platform::copy_file(const std::string& source, const std::string& target) {
  const Opened from = open_copy_source(source);
  if (from.error != 0) return Errno{from.error};
  const OwnedHandle from_handle(from.handle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(from.handle, &info)) return last_error();
  Temporary temporary;
  Errno error = temporary.create(target);
  if (!error.ok()) return error;
  const auto length =
      static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  error = copy_contents(from.handle, temporary.handle(), length);
  if (error.ok())
    error = temporary.take_times_and_show(&info.ftLastAccessTime, &info.ftLastWriteTime);
  if (!error.ok()) return error;
  // Renamed while it is still open and locked, as on Linux: a run sweeping leftovers must not
  // take it, with the source's old time already set, for one of them.
  const std::wstring final_name = wide(target);
  for (int attempt = 1;; ++attempt) {
    error = temporary.rename_over(final_name);
    if (error.ok()) break;
    error = Errno{why_not_replaced(final_name, error.number())};
    if (error.number() != EBUSY || attempt == BUSY_TARGET_ATTEMPTS || stop_requested()) break;
    pause_ms(BUSY_TARGET_PAUSE_MS);
  }
  if (error.ok()) copies_.push_back(target);
  return error;
}

Errno Win32Platform::judge_copy(const std::string& source, const std::string& target) {
  const Opened from = open_copy_source(source);
  if (from.error != 0) return Errno{from.error};
  CloseHandle(from.handle);
  FileStatus status;
  if (path_status(target, status).ok() && status.kind == EntryKind::directory) return Errno{EISDIR};
  return Errno{};
}

// FlushFileBuffers needs a handle that may write, and only a file has one. A directory's
// entries have no flush of their own that a process without administrator rights may ask for
// (the volume's handle would be needed): a directory is taken as synced.
Errno Win32Platform::sync_path(const std::string& path) {
  const std::wstring name = wide(path);
  const DWORD found = GetFileAttributesW(name.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return last_error();
  if ((found & FILE_ATTRIBUTE_DIRECTORY) != 0) return Errno{};
  const Opened opened = open_regular(name, GENERIC_WRITE, OPEN_EXISTING, Follow::yes);
  if (opened.error != 0) return Errno{opened.error};
  const Errno error = FlushFileBuffers(opened.handle) ? Errno{} : last_error();
  CloseHandle(opened.handle);
  return error;
}

// The volume as a whole can be flushed only through its own handle, which takes administrator
// rights. What the run wrote in it besides the files that are synced one by one is its copies
// into MWORK, so those are flushed, one each (a copy that the BBS has removed since holds
// nothing of ours), and then the directory. A copy that another process holds open deny-write
// cannot be flushed: that is EBUSY, and the moves wait for the next run.
Errno Win32Platform::sync_file_system(const std::string& path) {
  for (const std::string& copy : copies_) {
    const Errno error = sync_path(copy);
    if (!error.ok() && error.number() != ENOENT) return error;
  }
  copies_.clear();
  return sync_path(path);
}

// MoveFileExW without MOVEFILE_REPLACE_EXISTING never replaces a file (EEXIST). Across volumes
// it copies and then removes the source, and WRITE_THROUGH has it return only once the copy is on
// the disk, so that a crash leaves at least one of them.
Errno Win32Platform::move_file(const std::string& source, const std::string& target) {
  if (MoveFileExW(wide(source).c_str(), wide(target).c_str(),
                  MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    return Errno{};
  return last_error();
}

Errno Win32Platform::replace_file(const std::string& path, std::string_view contents) {
  Temporary temporary;
  Errno error = temporary.create(path);
  if (error.ok()) error = write_all(temporary.handle(), contents.data(), contents.size());
  if (error.ok()) error = temporary.take_times_and_show(nullptr, nullptr);
  if (error.ok()) error = temporary.rename_over(wide(path));
  return error;
}

Errno Win32Platform::remove_file(const std::string& path) {
  return DeleteFileW(wide(path).c_str()) ? Errno{} : last_error();
}

namespace {

// A temporary is opened for reading only (and for removal when asked), so that a look works on a
// read-only disk; never through a link, never a device.
Opened open_temporary(const std::string& path, bool for_removal) {
  return open_regular(wide(path), GENERIC_READ | (for_removal ? DELETE : 0), OPEN_EXISTING,
                      Follow::no);
}

std::int64_t age_in_seconds(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return 0;
  return (now_in_steps() - steps_of(info.ftLastWriteTime)) / FILETIME_STEPS_PER_SECOND;
}

}  // namespace

Errno Win32Platform::temporary_status(const std::string& path, TemporaryStatus& status) {
  status = TemporaryStatus{};
  const Opened opened = open_temporary(path, false);
  if (opened.error != 0) return Errno{opened.error};
  status.age_seconds = age_in_seconds(opened.handle);
  const Errno error = probe_lock(opened.handle, status.held);
  CloseHandle(opened.handle);
  return error;
}

// Removed through the handle that looked at it, so that no other file can take its name between
// the look and the removal.
Errno Win32Platform::remove_stale_temporary(const std::string& path,
                                            std::int64_t older_than_seconds,
                                            TemporaryStatus& status, bool& removed) {
  status = TemporaryStatus{};
  removed = false;
  Opened opened = open_temporary(path, true);
  // A disk or a user that may not remove it, or another program that holds it open without the
  // delete share, still lets it be looked at: held, it is no leftover; else it stays, and why.
  int not_removable = 0;
  if (opened.error == EACCES || opened.error == EBUSY) {
    not_removable = opened.error;
    opened = open_temporary(path, false);
  }
  if (opened.error != 0) return Errno{opened.error};
  status.age_seconds = age_in_seconds(opened.handle);
  if (!probe_lock(opened.handle, status.held).ok()) status.held = false;
  Errno error;
  if (!status.held && status.age_seconds >= older_than_seconds && not_removable != 0) {
    error = Errno{not_removable};
  } else if (!status.held && status.age_seconds >= older_than_seconds) {
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    removed = SetFileInformationByHandle(opened.handle, FileDispositionInfo, &gone, sizeof gone);
    if (!removed) error = last_error();
  }
  CloseHandle(opened.handle);
  return error;
}

// --- time, pauses and stop events -----------------------------------------------------------

void Win32Platform::pause_ms(unsigned milliseconds) {
  // A stop that came before the pause does not cut it short (see Platform::pause_ms).
  if (stop_noted || stop_event == nullptr) {
    Sleep(milliseconds);
    return;
  }
  WaitForSingleObject(stop_event, milliseconds);
}

bool Win32Platform::stop_requested() {
  return stop_noted;
}

std::int64_t Win32Platform::wall_seconds() {
  return (now_in_steps() - EPOCH_IN_FILETIME) / FILETIME_STEPS_PER_SECOND;
}

LocalTime Win32Platform::local_time() {
  return local_time_at(wall_seconds());
}

// The time zone's rules for that moment, summer time included; the offset is what they add.
LocalTime Win32Platform::local_time_at(std::int64_t seconds) {
  const std::int64_t steps = seconds * FILETIME_STEPS_PER_SECOND + EPOCH_IN_FILETIME;
  const FILETIME universal_time = filetime_of(steps);
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  FILETIME local_time{};
  if (!FileTimeToSystemTime(&universal_time, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local) ||
      !SystemTimeToFileTime(&local, &local_time))
    return LocalTime{};
  const std::int64_t offset_steps = steps_of(local_time) - steps;
  return LocalTime{local.wYear,
                   local.wMonth,
                   local.wDay,
                   local.wHour,
                   local.wMinute,
                   local.wSecond,
                   static_cast<int>(offset_steps / (60 * FILETIME_STEPS_PER_SECOND))};
}

int Win32Platform::process_id() {
  return static_cast<int>(GetCurrentProcessId());
}

void catch_stop_signals() {
  if (stop_event == nullptr) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(note_stop_event, TRUE);
}

// --- arguments ------------------------------------------------------------------------------

namespace {

std::vector<std::string> argument_texts;  // in the OEM code page, as argv gives them
std::vector<std::string> typed_texts;     // the same words in UTF-8

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int count =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(count, 0)), '\0');
  if (count > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), count, nullptr, nullptr);
  return out;
}

}  // namespace

std::optional<std::string> typed_argument(const char* argument) {
  for (std::size_t i = 0; i < argument_texts.size(); ++i)
    if (argument_texts[i].c_str() == argument) return typed_texts[i];
  return std::nullopt;
}

void take_command_line(int& argc, char**& argv) {
  std::vector<std::string>& texts = argument_texts;
  static std::vector<char*> words;
  int count = 0;
  LPWSTR* wide_words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide_words == nullptr) return;
  texts.clear();
  typed_texts.clear();
  for (int i = 0; i < count; ++i) {
    bool exact = true;
    texts.push_back(oem(wide_words[i], exact));
    typed_texts.push_back(utf8(wide_words[i]));
  }
  LocalFree(wide_words);
  words.clear();
  for (std::string& text : texts) words.push_back(text.data());
  words.push_back(nullptr);
  argc = count;
  argv = words.data();
}

void use_binary_standard_streams() {
  (void)_setmode(_fileno(stdin), _O_BINARY);  // a stream that is not open keeps its mode
  (void)_setmode(_fileno(stdout), _O_BINARY);
}

std::string running_user() {
  const char* name = std::getenv("USERNAME");
  return name != nullptr && *name != '\0' ? std::string(name) : std::string("this user");
}

Errno may_access(const std::string& path, bool /*read*/, bool write, bool /*search*/) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  const bool read_only_file =
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return write && read_only_file ? Errno{EACCES} : Errno{};
}

}  // namespace vornak::platform
