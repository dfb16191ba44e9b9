// Files and directories that tests make and read back: a scratch directory of their own, and a
// file's whole bytes written or read in one call.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace vornak::test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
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
