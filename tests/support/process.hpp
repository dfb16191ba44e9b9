// Runs a program as a child process for end-to-end tests: feeds it standard input, collects its
// standard output and standard error, and waits for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vornak::test {

struct ProcessResult {
  int exit_status;  // the exit status, or 128 + the signal number when a signal ended the child
  std::string out;
  std::string err;
};

// Limits that the child runs under. file_size sets RLIMIT_FSIZE and ignores SIGXFSZ, so that a
// write that would take a file beyond that many bytes writes what fits below the limit and then
// fails with EFBIG, the way a full disk fails a write with ENOSPC, instead of killing the child.
struct ChildLimits {
  std::optional<std::uint64_t> file_size;
  // Run the child as this user and group (a test running as root that needs file modes obeyed).
  std::optional<unsigned> user_id;
};

// How a test takes what the child writes on standard output and standard error. A Windows program
// writes lines in text mode, each "\n" as CR LF: `lines` takes every CR LF back as the "\n" that
// was written, so that a test holds the program to the same text on either system; `bytes` takes
// what comes, for output in binary mode (vornak-base's pack and unpack). On Linux they are one.
enum class ChildOutput { lines, bytes };

// argv[0] is the path of the program, which is run as it stands: no shell and no PATH search.
// The child starts in working_directory when one is given, else in the caller's directory, and
// inherits the caller's environment. Throws std::system_error when the program cannot be started
// (for instance a wrong path), so that a test never mistakes that for the program's own failure.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& stdin_bytes = {},
                          const std::string& working_directory = {});
// The same, with the child under limits.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                          const std::string& working_directory, const ChildLimits& limits);

// The same, with the child's output taken as `output` says.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                          const std::string& working_directory, ChildOutput output);

// Starts argv without waiting, standard output and standard error both going to output_path
// (created or emptied), standard input from /dev/null: for runs that tests start side by side
// or kill. Returns the child's pid; throws std::system_error when it cannot be started.
// On Windows the output is in text mode (CR LF), and an output_path of "/dev/null" is NUL.
int start_process(const std::vector<std::string>& argv, const std::string& output_path);

// Waits for a child of start_process to end: its exit status, or 128 + the signal number when a
// signal ended it; -1 when it cannot be waited for.
int wait_for_process(int pid);

// Ends a child of start_process at once, with no chance to finish anything: SIGKILL, and on
// Windows TerminateProcess with KILLED_STATUS. wait_for_process then gives KILLED_STATUS.
void kill_process(int pid);
extern const int KILLED_STATUS;

}  // namespace vornak::test
