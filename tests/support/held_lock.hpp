// An exclusive open-file-description lock over the whole of a file (on Windows a LockFileEx lock),
// held by the test process itself for the object's lifetime, as a live copy holds one on its
// temporary: another open file of the same process meets it as it would another process's.
#pragma once

#include <string>

namespace vornak::test {

class HeldLock {
 public:
  explicit HeldLock(const std::string& path);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool held() const { return held_; }

 private:
  int fd_;
#if defined(_WIN32)
  void* handle_ = nullptr;  // the file's HANDLE
#endif
  bool held_ = false;
};

}  // namespace vornak::test
