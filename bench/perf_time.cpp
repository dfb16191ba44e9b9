// Times one command as a whole process: wall time from fork to reaping, and the kernel's own
// account of the child (user and system time, peak resident set) from wait4. bench/perf-table
// calls it once per timed run and takes medians itself.
//
// Usage: perf_time LOG COMMAND [ARG ...]
// The command's standard output and standard error go to LOG (truncated first), its standard
// input is /dev/null. Prints one line: wall_seconds user_seconds system_seconds peak_rss_kib
// exit_status (128 + the signal's number when a signal ended it).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: perf_time LOG COMMAND [ARG ...]\n");
    return 2;
  }
  const int log = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || null < 0) {
    std::fprintf(stderr, "perf_time: %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  const double start = now();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("perf_time: fork");
    return 2;
  }
  if (child == 0) {
    ::dup2(null, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::execvp(argv[2], argv + 2);
    std::fprintf(stderr, "perf_time: %s: %s\n", argv[2], std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("perf_time: wait4");
      return 2;
    }
  }
  const double wall = now() - start;
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.6f %.6f %.6f %ld %d\n", wall, seconds(usage.ru_utime), seconds(usage.ru_stime),
              usage.ru_maxrss, exit_status);
  return 0;
}
