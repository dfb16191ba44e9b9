// One run at a time per inbound, for the runs that take .tic files out of it (--done): two runs
// that both listed the same .tic file would both post it. The lock is a file in the done directory
// (not in the inbound, where a path unit watching it would start the job again), named after the
// inbound and holding the process id of its holder, since the lock itself (an OFD lock) tells no
// pid. It is held from before the listing of the inbound until the last move; the close at the end
// of the run, or the death of the process, releases it.
#pragma once

#include <string>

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
  // (one line on standard error and in the log names the pid it waits for). Returns the reason
  // when the lock cannot be had (its file cannot be opened, or the wait was given up); empty once
  // it is held. A stop signal during the wait ends the run through error_hook, as a wait for a
  // busy record does.
  std::string take(const std::string& done_directory, const std::string& inbound,
                   RunReport& report);

  const std::string& path() const { return path_; }

 private:
  std::string holder() const;

  std::string path_;
  int fd_ = -1;
};

}  // namespace vornak
