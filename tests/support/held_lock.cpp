/*
 * Opens the file and asks once, without waiting, for a write lock; closing the descriptor gives
 * the lock up.
 */
#include "support/held_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace vornak::test {

HeldLock::HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
  // The zeroed l_len makes the lock reach to the end of the file however far it grows, and
  // F_OFD_SETLK requires l_pid to be 0.
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &request) == 0;
}

HeldLock::~HeldLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vornak::test
