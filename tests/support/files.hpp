// Files and directories that tests make and read back: a scratch directory of their own, and a
// file's whole bytes written or read in one call.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace vornak::test {

// A fresh directory under $TMPDIR (or /tmp; on Windows the system's directory for temporary
// files, its path written with "/"), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Makes path hold exactly these bytes (created, or emptied first); throws std::runtime_error
// when it cannot be written.
void write_file(const std::string& path, std::string_view bytes);

// The whole file's bytes; throws std::runtime_error when it cannot be read.
std::string read_file(const std::string& path);

// prefix, the number in decimal and suffix: "T12.TIC". Built by appending, since GCC 12 at -O3
// warns falsely (-Wrestrict) on "T" + std::to_string(n), and fixtures name many files so.
std::string numbered_name(std::string_view prefix, long long number, std::string_view suffix = {});

// Gives path this modification time (and access time), in seconds since the epoch; throws
// std::runtime_error when it cannot.
void set_modified_time(const std::string& path, std::time_t seconds);

// What the platform's file_status gives for path now: its kind, size, modification time and the
// identity (device, inode) that the journal keeps, read straight from stat; on Windows, where
// only the seam tells a file's identity, through a Win32Platform of its own. Throws
// std::runtime_error when path names nothing.
platform::FileStatus status_of(const std::string& path);

// path as the system writes it when it gives one back (the current directory): on Windows with
// "\" between its names, as the tests' own paths are written with "/"; on Linux path itself.
std::string as_the_system_writes_it(const std::string& path);

// Whether path names something under its last component's own case. On Linux that is whether it
// exists at all; on Windows, whose names are case-blind by themselves, whether its directory
// lists that name with these very letters ("MWORK" is not there when "mwork" is).
bool exists_as_named(const std::string& path);

// The local date and time of a moment, as localtime_r gives it.
std::tm local_parts(std::time_t when);

// The process's umask for the scope (the runs started in it inherit it), and back to what it was.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

}  // namespace vornak::test
