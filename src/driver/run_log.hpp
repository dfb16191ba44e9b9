// The run's log (--log FILE): one line per event, appended, so that the runs of a mailer hook and
// of a cron job can share one file. Each line starts with the local time in ISO 8601 with
// seconds and the process id:
//   2026-12-22T09:14:03+01:00 vornak[4711]: posted B.TIC as message 1001 of conference 3: NAME.ZIP
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "msgbase/shown_text.hpp"  // escaped, with which every line is written
#include "platform/platform.hpp"

namespace vornak {

class RunLog {
 public:
  RunLog() = default;
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens path for appending, created when absent and never through a symbolic link as its last
  // component (ELOOP); 0 or an errno. Until an open succeeds every line is dropped.
  int open(const std::string& path);
  // Drops the open log: every later line is dropped.
  void close();
  // The open log's identity; false when none is open or it cannot be had.
  bool identity(platform::FileIdentity& identity) const;

  // One line, written with one write, its control bytes escaped. A line that cannot be written
  // whole must not stop the posting: the first such line of a run gives one warning on standard
  // error, and the next line starts on a line of its own.
  void write(std::string_view event);

 private:
  int fd_ = -1;
  std::string path_;
  // The log ends inside a line (a torn write, ours or an earlier run's): the next line begins
  // with a newline of its own.
  bool mid_line_ = false;
  bool warned_ = false;
};

// Why the log at path, for a run on the base under bbsmain (absolute), would be one of the
// base's own files, or nullopt. By name, before anything is opened: a name that the base keeps
// (SYSDAT1.DAT, MCONF.DAT, M0009.PTR, ... in any case) in bbsmain or in its MWORK, whether or not
// the file exists yet, however the directory is spelt.
std::optional<std::string> log_names_a_base_file(const std::string& path,
                                                 const std::string& bbsmain);
// By identity, once the log is open: the path of the base's file that the log is (a hard link to
// USERS.DAT, say), or nullopt.
std::optional<std::string> base_file_that_is(const platform::FileIdentity& log,
                                             const std::string& bbsmain);

// "2026-12-22T09:14:03+01:00 vornak[4711]: ", the start of a line written at time by process.
std::string log_line_start(const platform::LocalTime& time, int process);

}  // namespace vornak
