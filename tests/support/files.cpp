/*
 * Gives tests scratch directories, whole-file reads and writes, and control over file times and
 * identities. Most of the system-dependent functions come in a Windows and a POSIX form, one of
 * which is compiled. Making, reading or writing something throws std::runtime_error on failure,
 * whereas the removal in TempDir's destructor ignores errors and may leave entries behind.
 */
#include "support/files.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <sys/utime.h>
#else
#include <fcntl.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "support/native_platform.hpp"

namespace vornak::test {

#if defined(_WIN32)
// Under the system's own directory for temporary files (TMP, TEMP; under wine inside its prefix),
// which is a drive's path: a test that changes its current directory finds it all the same. The
// path is written with "/", which Windows takes for "\", so that the paths that tests build by
// appending "/NAME" to it are written as the programs write theirs.
TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "vornak-%08x", static_cast<unsigned>(random()));
    std::error_code error;
    // True comes back only for a directory made by this very call, so the destructor does not
    // delete one that was there before. A name already taken as a directory gives false without an
    // error and costs one attempt; a real error ends the search at once.
    if (std::filesystem::create_directory(base / name, error)) {
      path_ = (base / name).generic_string();
      return;
    }
    if (error) throw std::runtime_error("cannot make a directory in " + base.string());
  }
  throw std::runtime_error("no new directory name in " + base.string());
}
#else
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the pattern would become "/vornak-XXXXXX", in the
  // root directory.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vornak-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer ending in a NUL. The final
  // name is therefore read from the buffer, while pattern keeps the template for the error
  // message.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  path_ = buffer.data();
}
#endif

#if defined(_WIN32)
namespace {

// Each entry once: a file that another handle keeps open cannot go on Windows, and remove_all
// of this C++ library then tries it again without end. What cannot go stays.
void remove_tree(const std::filesystem::path& path) {
  std::error_code ignored;
  // symlink_status does not follow links: a link to a directory is removed as a link, and what it
  // points to keeps its contents.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored))) {
    // The entries are collected before the first is removed, so that deleting does not disturb a
    // directory listing in progress.
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator entry(path, ignored), end; !ignored && entry != end;
         entry.increment(ignored))
      entries.push_back(entry->path());
    for (const std::filesystem::path& entry : entries) remove_tree(entry);
  }
  // A directory goes only once it is empty, so an entry that stays keeps its parent directories
  // too.
  std::filesystem::remove(path, ignored);
}

}  // namespace

TempDir::~TempDir() {
  remove_tree(path_);
}
#else
TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code reports a failed removal there instead of throwing, since an
  // exception leaving a destructor would end the test program.
  std::filesystem::remove_all(path_, ignored);
}
#endif

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what the stream still buffers, so the check comes after it: a write that fails
  // only at the flush is caught as well.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Stream buffer iterators take the bytes as they are, where formatted reading would skip white
  // space.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#if defined(_WIN32)
std::string as_the_system_writes_it(const std::string& path) {
  return std::filesystem::path(path).make_preferred().string();
}

bool exists_as_named(const std::string& path) {
  const std::filesystem::path name = std::filesystem::path(path).filename();
  std::error_code error;
  // A directory that cannot be listed ends the loop through error, and the answer is then false,
  // not an exception.
  for (std::filesystem::directory_iterator entry(std::filesystem::path(path).parent_path(), error),
       end;
       !error && entry != end; entry.increment(error))
    if (entry->path().filename() == name) return true;
  return false;
}

void set_modified_time(const std::string& path, std::time_t seconds) {
  _utimbuf times{seconds, seconds};
  if (::_utime(path.c_str(), &times) != 0)
    throw std::runtime_error("cannot set the time of " + path);
}

platform::FileStatus status_of(const std::string& path) {
  // The query goes to a NativePlatform of its own, so the hooks of an installed FakePlatform do
  // not change the answer.
  NativePlatform system;
  platform::FileStatus status;
  if (!system.file_status(path, status).ok()) throw std::runtime_error("cannot stat " + path);
  return status;
}

std::tm local_parts(std::time_t when) {
  std::tm parts{};
  ::localtime_s(&parts, &when);
  return parts;
}
#else
std::string as_the_system_writes_it(const std::string& path) {
  return path;
}

bool exists_as_named(const std::string& path) {
  return std::filesystem::exists(path);
}

void set_modified_time(const std::string& path, std::time_t seconds) {
  // utimensat takes the access time first and the modification time second; zero nanoseconds put
  // both exactly on the full second.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("cannot set the time of " + path);
}

platform::FileStatus status_of(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link is reported with its target's kind and identity.
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  platform::FileStatus status;
  status.kind = S_ISREG(st.st_mode)   ? platform::EntryKind::regular
                : S_ISDIR(st.st_mode) ? platform::EntryKind::directory
                                      : platform::EntryKind::other;
  status.device = st.st_dev;
  status.inode = st.st_ino;
  status.size = st.st_size;
  // The seconds are widened to 64 bits before the multiplication, which would overflow 32 bits
  // from 3 seconds on. 2 s and 5 ns give 2000000005.
  status.modified_ns = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  return status;
}

std::tm local_parts(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  return parts;
}
#endif

std::string numbered_name(std::string_view prefix, long long number, std::string_view suffix) {
  std::string name(prefix);
  name += std::to_string(number);
  name += suffix;
  return name;
}

}  // namespace vornak::test
