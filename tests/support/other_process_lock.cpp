/*
 * Forks a child that asks for the lock and sends the answer, one byte, back through a pipe; the
 * constructor reads it before returning, and the destructor reaps the child.
 */
#include "support/other_process_lock.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vornak::test {

OtherProcessLock::OtherProcessLock(const std::string& path, std::int64_t offset,
                                   std::int64_t length, unsigned hold_ms) {
  int report[2];
  if (::pipe(report) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  child_ = ::fork();
  if (child_ < 0) {
    // Saved first, since close may change errno.
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw std::system_error(error, std::generic_category(), "fork");
  }
  if (child_ == 0) {
    // Only async-signal-safe calls between fork and _exit.
    const int fd = ::open(path.c_str(), O_RDWR);
    // Zeroed because F_OFD_SETLK requires l_pid to be 0.
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = offset;
    request.l_len = length;
    // A failed open leaves fd at -1, so fcntl fails too and the answer is 'n'.
    const char got = ::fcntl(fd, F_OFD_SETLK, &request) == 0 ? 'y' : 'n';
    (void)!::write(report[1], &got, 1);
    if (hold_ms != 0) ::usleep(hold_ms * 1000);
    ::_exit(0);
  }
  ::close(report[1]);
  // Stays 'n' if the child ends without writing, as read then returns 0.
  char got = 'n';
  while (::read(report[0], &got, 1) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  granted_ = got == 'y';
}

OtherProcessLock::~OtherProcessLock() {
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace vornak::test
