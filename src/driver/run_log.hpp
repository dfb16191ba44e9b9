// The run's log (--log FILE): one line per event, appended, so that the runs of a mailer hook and
// of a cron job can share one file. Each line starts with the local time in ISO 8601 with
// seconds and the process id:
//   2026-12-22T09:14:03+01:00 vornak[4711]: B.TIC: posted as message 1001 of conference 3
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace vornak {

class RunLog {
 public:
  RunLog() = default;
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens path for appending, created when absent; 0 or an errno. Until an open succeeds every
  // line is dropped.
  int open(const std::string& path);

  // One line, written with one write, its control bytes escaped. A line that cannot be written is
  // lost: a full disk under the log must not stop the posting.
  void write(std::string_view event);

 private:
  int fd_ = -1;
};

// text with every byte below 0x20, DEL and the backslash written as \xNN (the backslash as \\),
// so that a name can neither end a log line early nor send a terminal its escape sequences.
std::string escaped(std::string_view text);

// "2026-12-22T09:14:03+01:00 vornak[4711]: ", the start of a line written at time by process.
std::string log_line_start(const platform::LocalTime& time, int process);

}  // namespace vornak
