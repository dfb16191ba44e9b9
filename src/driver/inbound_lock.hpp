// One run at a time per inbound, for the runs that take .tic files out of it (--done): two runs
// that both listed the same .tic file would both post it. The turn is two locks, taken in this
// order by every run, held from before the listing of the inbound until the last move and let go
// by the close at the end of the run or the death of the process:
// - a file in the done directory (not in the inbound, where a path unit watching it would start
//   the job again), named after the inbound's key (see inbound_stem: every spelling of the
//   inbound's path, on every host, names the same file) and holding the process id of its
//   holder, since the lock itself (an OFD lock) tells no pid;
// - the inbound directory itself (platform::lock_directory, which writes nothing into it), so
//   that runs whose done directories differ take turns too. Where the inbound's file system has
//   no such lock (NFS refuses one on a directory; Windows has none), the done directory's lock is
//   the only turn, and the runs over one inbound must share one done directory: the log says so.
#pragma once

#include <string>

#include "driver/result.hpp"
#include "driver/run_report.hpp"

namespace vornak {

// How long a run waits for another run's lock before it gives up, and how often it looks.
inline constexpr unsigned LOCK_WAIT_MS = 10 * 60 * 1000;
inline constexpr unsigned LOCK_POLL_MS = 200;

class InboundLock {
 public:
  InboundLock() = default;
  ~InboundLock();
  InboundLock(const InboundLock&) = delete;
  InboundLock& operator=(const InboundLock&) = delete;

  // Takes the lock of inbound in done_directory, waiting for another holder at most LOCK_WAIT_MS
  // (one line on standard error and in the log names the pid it waits for). Failed when the
  // lock cannot be had (its file cannot be opened, or the wait was given up). A stop signal
  // during the wait ends the run through error_hook, as a wait for a busy record does.
  Status take(const std::string& done_directory, const std::string& inbound,
              const std::string& stem, RunReport& report);

  const std::string& path() const { return path_; }

 private:
  std::string holder() const;

  std::string path_;
  int fd_ = -1;
  int inbound_fd_ = -1;
  bool held_ = false;  // the done directory's lock
};

}  // namespace vornak
