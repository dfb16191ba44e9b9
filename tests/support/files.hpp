// Files and directories that tests make and read back: a scratch directory of their own, and a
// file's whole bytes written or read in one call.
#pragma once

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

}  // namespace vornak::test
