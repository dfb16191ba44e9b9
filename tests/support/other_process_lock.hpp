// A lock that another process holds on a region of a file, as another node of the BBS holds one:
// for tests of how the program's own locks meet it.
#pragma once

#include <cstdint>
#include <string>

namespace vornak::test {

// A child process opens path, asks without waiting for an exclusive open-file-description lock on
// [offset, offset + length) (on Windows a LockFileEx lock, the DOS lock), reports whether it got
// it, keeps it for hold_ms and exits. A length of 0 runs to the end of the file and past it. The
// constructor returns once the child has reported; the destructor waits for the child to end.
// Throws std::system_error when the child cannot be started.
class OtherProcessLock {
 public:
  OtherProcessLock(const std::string& path, std::int64_t offset, std::int64_t length,
                   unsigned hold_ms = 0);
  ~OtherProcessLock();
  OtherProcessLock(const OtherProcessLock&) = delete;
  OtherProcessLock& operator=(const OtherProcessLock&) = delete;

  bool granted() const { return granted_; }

 private:
  int child_ = -1;
#if defined(_WIN32)
  void* child_handle_ = nullptr;  // the child's process HANDLE
#endif
  bool granted_ = false;
};

}  // namespace vornak::test
