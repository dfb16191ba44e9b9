#include "support/process.hpp"

#include <spawn.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace vornak::test {

namespace {

[[noreturn]] void throw_errno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

class Pipe {
 public:
  Pipe() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) throw_errno(errno, "pipe2");
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  void close_read() { close_end(ends_[0]); }
  void close_write() { close_end(ends_[1]); }

 private:
  static void close_end(int& fd) {
    if (fd >= 0) ::close(fd);  // never retried: on Linux the descriptor is gone even after EINTR
    fd = -1;
  }
  int ends_[2];
};

// A child that exits without reading all its input would kill the test program with SIGPIPE on
// the next write. The signal is held while a child runs, a pending one is dropped afterwards, and
// the child gets the caller's own mask back before exec.
class SigpipeHold {
 public:
  SigpipeHold() {
    sigemptyset(&pipe_signal_);
    sigaddset(&pipe_signal_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal_, &caller_mask_);
  }
  ~SigpipeHold() {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1 && sigismember(&caller_mask_, SIGPIPE) == 0) {
      const timespec no_wait{0, 0};
      sigtimedwait(&pipe_signal_, nullptr, &no_wait);
    }
    ::pthread_sigmask(SIG_SETMASK, &caller_mask_, nullptr);
  }
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;

  const sigset_t& caller_mask() const { return caller_mask_; }

 private:
  sigset_t pipe_signal_;
  sigset_t caller_mask_;
};

struct ChildPipes {
  Pipe in, out, err;
  Pipe report;  // carries errno up when exec fails; exec closes it on success
};

// Between fork and exec only async-signal-safe calls are made.
// An ignored signal stays ignored across exec, and the limit is inherited: the program runs with
// both from its first instruction.
bool apply_limits(const ChildLimits& limits) {
  if (limits.user_id && (::setgroups(0, nullptr) != 0 || ::setgid(*limits.user_id) != 0 ||
                         ::setuid(*limits.user_id) != 0))
    return false;
  if (!limits.file_size) return true;
  const rlimit size{static_cast<rlim_t>(*limits.file_size), static_cast<rlim_t>(*limits.file_size)};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  return ::sigaction(SIGXFSZ, &ignore, nullptr) == 0 && ::setrlimit(RLIMIT_FSIZE, &size) == 0;
}

[[noreturn]] void become_child(char* const* arguments, const std::string& working_directory,
                               const ChildLimits& limits, const sigset_t& caller_mask,
                               ChildPipes& pipes) {
  ::pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
  const bool ready = ::dup2(pipes.in.read_end(), 0) >= 0 && ::dup2(pipes.out.write_end(), 1) >= 0 &&
                     ::dup2(pipes.err.write_end(), 2) >= 0 &&
                     (working_directory.empty() || ::chdir(working_directory.c_str()) == 0) &&
                     apply_limits(limits);
  if (ready) ::execv(arguments[0], arguments);
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(pipes.report.write_end(), &error, sizeof error);
  ::_exit(127);
}

// 0 when exec succeeded, else the child's errno.
int exec_error(Pipe& report) {
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report.read_end(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == sizeof error ? error : 0;
}

// Feeds the input and drains both outputs together, so that neither side blocks the other however
// much the child writes before it reads, or if it stops reading.
void exchange(ChildPipes& pipes, const std::string& stdin_bytes, ProcessResult& result) {
  std::size_t sent = 0;
  if (stdin_bytes.empty()) pipes.in.close_write();
  bool open[2] = {true, true};
  std::string* sinks[2] = {&result.out, &result.err};
  while (open[0] || open[1]) {
    pollfd fds[3] = {{open[0] ? pipes.out.read_end() : -1, POLLIN, 0},
                     {open[1] ? pipes.err.read_end() : -1, POLLIN, 0},
                     {pipes.in.write_end(), POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno != EINTR) throw_errno(errno, "read");
      if (got == 0) open[i] = false;
      if (got > 0) sinks[i]->append(buffer, static_cast<std::size_t>(got));
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t put = ::write(fds[2].fd, stdin_bytes.data() + sent, stdin_bytes.size() - sent);
      if (put > 0) sent += static_cast<std::size_t>(put);
      const bool child_left = put < 0 && errno != EINTR && errno != EAGAIN;  // EPIPE
      if (child_left || sent == stdin_bytes.size()) pipes.in.close_write();
    }
  }
  pipes.in.close_write();
}

int wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw_errno(errno, "waitpid");
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                          const std::string& working_directory) {
  return run_process(argv, stdin_bytes, working_directory, ChildLimits{});
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                          const std::string& working_directory, ChildOutput) {
  return run_process(argv, stdin_bytes, working_directory, ChildLimits{});
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                          const std::string& working_directory, const ChildLimits& limits) {
  if (argv.empty()) throw std::invalid_argument("run_process: no program given");
  std::vector<char*> arguments;
  for (const std::string& a : argv) arguments.push_back(const_cast<char*>(a.c_str()));
  arguments.push_back(nullptr);

  ChildPipes pipes;
  const SigpipeHold hold;
  const pid_t child = ::fork();
  if (child < 0) throw_errno(errno, "fork");
  if (child == 0)
    become_child(arguments.data(), working_directory, limits, hold.caller_mask(), pipes);

  pipes.in.close_read();
  pipes.out.close_write();
  pipes.err.close_write();
  pipes.report.close_write();
  // poll's POLLOUT only promises room for some bytes; a blocking write of more would wait for the
  // child to read them all while the child waits for us to drain its output.
  ::fcntl(pipes.in.write_end(), F_SETFL, ::fcntl(pipes.in.write_end(), F_GETFL) | O_NONBLOCK);
  if (const int error = exec_error(pipes.report); error != 0) {
    wait_for(child);
    throw_errno(error, "run_process: cannot start " + argv[0]);
  }

  ProcessResult result{0, {}, {}};
  exchange(pipes, stdin_bytes, result);
  result.exit_status = wait_for(child);
  return result;
}

int start_process(const std::vector<std::string>& argv, const std::string& output_path) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0)
    throw std::system_error(error, std::generic_category(), "cannot start " + argv[0]);
  return pid;
}

const int KILLED_STATUS = 128 + SIGKILL;

int wait_for_process(int pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void kill_process(int pid) {
  ::kill(pid, SIGKILL);
}

}  // namespace vornak::test
