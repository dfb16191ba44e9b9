#include "support/sweep_trace.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "support/process.hpp"

namespace vornak::test {

namespace {

// The calls that change a file or a directory whatever their arguments: the name space (rename,
// link, unlink, mkdir and their *at forms), contents and size (truncate, fallocate,
// copy_file_range), durability (the syncs: a kill on either side of one shows what a successor
// finds when the data was or was not yet forced out, which on a live system differ), and owner,
// mode and times (a run as root gives its files the directory's owner; a copy keeps its
// source's time). Left out, since they change no file: reads, stats, closes, lseek, and the
// locks (fcntl, flock), which a killed process lets go of as it dies.
const std::set<std::string, std::less<>> kAlwaysChanges = {"rename",          "renameat",
                                                           "renameat2",       "link",
                                                           "linkat",          "symlink",
                                                           "symlinkat",       "unlink",
                                                           "unlinkat",        "rmdir",
                                                           "mkdir",           "mkdirat",
                                                           "mknod",           "mknodat",
                                                           "fsync",           "fdatasync",
                                                           "syncfs",          "sync",
                                                           "sync_file_range", "ftruncate",
                                                           "truncate",        "fallocate",
                                                           "fchown",          "fchownat",
                                                           "chown",           "lchown",
                                                           "fchmod",          "fchmodat",
                                                           "chmod",           "utimensat",
                                                           "futimesat",       "utime",
                                                           "utimes",          "copy_file_range",
                                                           "setxattr",        "lsetxattr",
                                                           "fsetxattr",       "removexattr",
                                                           "lremovexattr",    "fremovexattr"};
// Writes through a descriptor change a file when the descriptor is one (strace -y names it): a
// write to standard output or standard error (/dev/null, a pipe) changes nothing that a
// successor reads, and is not a kill point of its own.
const std::set<std::string, std::less<>> kWrites = {"write",   "pwrite64", "writev",
                                                    "pwritev", "pwritev2", "sendfile"};
// Opens change a file when they may create, truncate or write it: O_CREAT, O_TRUNC, O_WRONLY,
// O_RDWR (an open for writing of an existing file changes nothing by itself, but a kill right
// after it is a moment of its own: the descriptor is there, nothing written through it yet).
const std::set<std::string, std::less<>> kOpens = {"open", "openat", "openat2", "creat"};

// The text of the call's arguments after its first quoted string (the path), or all of them
// when it has none; without the result.
std::string_view after_path(std::string_view line) {
  const std::size_t result = line.rfind(") = ");
  std::string_view arguments = line.substr(0, result);
  const std::size_t open_quote = arguments.find('"');
  if (open_quote == std::string_view::npos) return arguments;
  for (std::size_t i = open_quote + 1; i < arguments.size(); ++i) {
    if (arguments[i] == '\\') {
      ++i;
    } else if (arguments[i] == '"') {
      return arguments.substr(i + 1);
    }
  }
  return {};
}

// The file that a call's first argument, a descriptor that strace -y annotated, names:
// "3</srv/bbs/MWORK/M0001.TXT>" gives "/srv/bbs/MWORK/M0001.TXT"; empty when there is no
// annotation.
std::string_view descriptor_file(std::string_view line) {
  const std::size_t open = line.find('(');
  if (open == std::string_view::npos) return {};
  std::size_t i = open + 1;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i >= line.size() || line[i] != '<') return {};
  const std::size_t end = line.find('>', i);
  return end == std::string_view::npos ? std::string_view{} : line.substr(i + 1, end - i - 1);
}

std::string shortened(const std::string& line) {
  constexpr std::size_t kMost = 160;
  return line.size() <= kMost ? line : line.substr(0, kMost) + "...";
}

// strace as the PATH finds it.
std::string strace_program() {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr && *path != '\0' ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::string candidate = (directory.empty() ? "." : directory) + "/strace";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

bool changes_a_file(const std::string& name, const std::string& line) {
  if (kAlwaysChanges.count(name) > 0) return true;
  if (kWrites.count(name) > 0) {
    const std::string_view file = descriptor_file(line);
    // Without an annotation nothing tells: taken as a file.
    if (file.empty()) return true;
    return file.front() == '/' && !file.starts_with("/dev/");
  }
  if (kOpens.count(name) > 0) {
    if (name == "creat") return true;
    const std::string_view flags = after_path(line);
    for (const char* flag : {"O_CREAT", "O_TRUNC", "O_WRONLY", "O_RDWR"})
      if (flags.find(flag) != std::string_view::npos) return true;
  }
  return false;
}

std::vector<TracedCall> parse_trace(const std::string& text) {
  std::vector<TracedCall> calls;
  std::map<std::string, int> seen;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::size_t start = 0;
    while (start < line.size() && line[start] >= '0' && line[start] <= '9') ++start;
    while (start < line.size() && line[start] == ' ') ++start;
    const std::string call = line.substr(start);
    // "+++ killed by SIGKILL +++", "--- SIGCHLD ... ---", "<... read resumed>": not a call of
    // its own (a call that another process's interrupted counts once, where it began).
    if (call.empty() || call.starts_with("+++") || call.starts_with("---") ||
        call.starts_with("<..."))
      continue;
    const std::size_t open = call.find('(');
    if (open == std::string::npos || open == 0) continue;
    TracedCall traced;
    traced.name = call.substr(0, open);
    traced.line = call;
    traced.ordinal = ++seen[traced.name];
    traced.mutating = changes_a_file(traced.name, call);
    calls.push_back(std::move(traced));
  }
  return calls;
}

std::vector<KillPoint> kill_points(const std::vector<TracedCall>& calls) {
  std::vector<KillPoint> points;
  for (std::size_t position = 0; position < calls.size(); ++position) {
    const bool after_previous = position > 0 && calls[position - 1].mutating;
    const bool before_this = calls[position].mutating;
    if (!after_previous && !before_this) continue;
    KillPoint point;
    point.position = position;
    point.name = calls[position].name;
    point.ordinal = calls[position].ordinal;
    if (after_previous) point.what = "after " + shortened(calls[position - 1].line);
    if (after_previous && before_this) point.what += ", ";
    if (before_this) point.what += "before " + shortened(calls[position].line);
    if (!before_this) point.what += " (on entry to " + shortened(calls[position].line) + ")";
    points.push_back(std::move(point));
  }
  return points;
}

std::string first_difference(const std::vector<TracedCall>& expected,
                             const std::vector<TracedCall>& calls, bool prefix_only) {
  const std::size_t common = std::min(expected.size(), calls.size());
  for (std::size_t i = 0; i < common; ++i)
    if (expected[i].name != calls[i].name)
      return "call " + std::to_string(i + 1) + " is " + shortened(calls[i].line) +
             " where the clean run made " + shortened(expected[i].line);
  if (calls.size() > expected.size())
    return std::to_string(calls.size()) + " calls, " + std::to_string(expected.size()) +
           " in the clean run; the first one more: " + shortened(calls[common].line);
  if (!prefix_only && calls.size() < expected.size())
    return std::to_string(calls.size()) + " calls, " + std::to_string(expected.size()) +
           " in the clean run; the first one missing: " + shortened(expected[common].line);
  return {};
}

int run_traced(const std::vector<std::string>& argv, const std::string& trace_path,
               const std::string& output_path, const std::optional<KillPoint>& kill) {
  // LeakSanitizer cannot run under a tracer, and ends a sanitizer build's run with an error: the
  // traced runs go without it (a build without sanitizers reads no such variable).
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options =
      (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string()) +
      "detect_leaks=0";
  std::vector<std::string> command = {
      strace_program(), "-f", "-qq", "-y", "-o", trace_path, "-E", "ASAN_OPTIONS=" + options};
  if (kill) {
    command.push_back("-e");
    command.push_back("inject=" + kill->name +
                      ":signal=SIGKILL:when=" + std::to_string(kill->ordinal));
  }
  command.push_back("--");
  command.insert(command.end(), argv.begin(), argv.end());
  return wait_for_process(start_process(command, output_path));
}

std::string why_strace_cannot_run() {
  const std::string strace = strace_program();
  if (strace.empty()) return "strace is not installed (scripts/install-deps --ci installs it)";
  // echo's one write, killed on entry: nothing is written, and strace ends with the signal.
  const ProcessResult probe =
      run_process({strace, "-f", "-qq", "-o", "/dev/null", "-e",
                   "inject=write:signal=SIGKILL:when=1", "--", "/bin/echo", "written"});
  if (probe.exit_status != KILLED_STATUS || !probe.out.empty())
    return "strace cannot kill a program on entry to a call here (exit status " +
           std::to_string(probe.exit_status) + ", output '" + probe.out + probe.err + "')";
  return {};
}

}  // namespace vornak::test
