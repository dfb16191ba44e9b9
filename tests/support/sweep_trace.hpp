// A run of a program under strace: the sequence of its system calls, which of them change a file
// or a directory, and a kill delivered on entry to one chosen call (strace's fault injection,
// `-e inject=NAME:signal=SIGKILL:when=N`, where N counts the invocations of NAME alone). Linux
// only; the kill sweep is built on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vornak::test {

struct TracedCall {
  std::string name;  // "openat"
  std::string line;  // as strace wrote it, without the pid
  int ordinal = 0;   // the how-many-th call of this name in the run, from 1
  bool mutating = false;
};

// The calls of a trace that strace wrote with -f -y (one line each, the pid first); signal and
// exit lines are not calls. The calls of every process of the run, in the order they were made.
std::vector<TracedCall> parse_trace(const std::string& text);

// Whether a call changes a file or a directory (see the list in sweep_trace.cpp).
bool changes_a_file(const std::string& name, const std::string& line);

// A moment to kill a run at: on entry to the call at `position` of the clean run's trace (the
// call is not made), which is the ordinal'th call of its name.
struct KillPoint {
  std::size_t position = 0;
  std::string name;
  int ordinal = 0;
  std::string what;  // "before pwrite64(3</.../M0001.PTR>, ...)", for the report
};

// Every moment before and after each call that changes a file: before call k is the entry to k,
// after it the entry to the call that comes next, whatever it is. A moment that is both the one
// after a call and the one before the next (two such calls in a row) is one kill point: killing
// there twice would repeat a trial call for call.
std::vector<KillPoint> kill_points(const std::vector<TracedCall>& calls);

// Where a sequence differs from another: empty when `calls` is `expected`, call for call (their
// names), or, with `prefix_only`, when it is expected's first calls.size() calls.
std::string first_difference(const std::vector<TracedCall>& expected,
                             const std::vector<TracedCall>& calls, bool prefix_only = false);

// argv run under strace, its trace in trace_path, standard output and standard error in
// output_path: killed on entry to `kill` when one is given. The run's exit status, 128 + the
// signal's number when a signal ended it (strace ends itself with the signal that ended the
// program). Throws std::system_error when strace cannot be started.
int run_traced(const std::vector<std::string>& argv, const std::string& trace_path,
               const std::string& output_path, const std::optional<KillPoint>& kill = {});

// Empty when strace can trace and inject here; otherwise why not (a test skips with it).
std::string why_strace_cannot_run();

}  // namespace vornak::test
