#include "driver/inbound_lock.hpp"

#include <cerrno>
#include <cstring>

#include "msgbase/error_hook.hpp"
#include "msgbase/share_file.hpp"
#include "platform/path.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

// The pid in a field of fixed width, so that each holder's text covers the last one's whole.
std::string lock_text(int pid, const std::string& inbound) {
  char field[16];
  std::snprintf(field, sizeof field, "%-10d", pid);
  return std::string("pid ") + field + "\ninbound " + inbound + "\n";
}

// Where the lock lies: over the whole file where locks keep out only other locks; past the text
// where they are mandatory (Windows'), since one over the text would keep a waiting run from
// reading whose lock it waits for.
std::int64_t locked_from(platform::Platform& os) {
  return os.locks_are_mandatory() ? std::int64_t{1} << 20 : 0;
}

}  // namespace

InboundLock::~InboundLock() {
  if (inbound_fd_ >= 0) platform::current().close_file(inbound_fd_);
  if (fd_ >= 0) platform::current().close_file(fd_);
}

// What the holder wrote: its pid, for the sysop who wonders what the run waits for.
std::string InboundLock::holder() const {
  char text[32] = {};
  const long got = platform::current().read_at(fd_, text, sizeof text - 1, 0);
  if (got <= 4 || std::strncmp(text, "pid ", 4) != 0) return "another run";
  const long pid = std::strtol(text + 4, nullptr, 10);
  return pid > 0 ? "the run with pid " + std::to_string(pid) : "another run";
}

Status InboundLock::take(const std::string& done_directory, const std::string& inbound,
                         const std::string& stem, RunReport& report) {
  platform::Platform& os = platform::current();
  path_ = platform::make_path(done_directory, stem + ".lock");
  fd_ = os.open_file(path_, platform::OpenKind::state_read_write);
  if (fd_ < 0) {
    const int error = -fd_;
    return Failed{path_ + ": cannot open the inbound's lock: " + platform::state_error_text(error)};
  }
  // Who holds what the run waits for, in words: asked only when it is told, since the holder's
  // text is one more read of the lock file.
  enum class Waiting { nothing, for_done_directory, for_inbound };
  const auto holder_text = [&](Waiting waiting) {
    return waiting == Waiting::for_done_directory
               ? holder() + ", which holds " + path_
               : "another run over " + inbound + " (one with another done directory)";
  };
  bool told = false;
  for (unsigned waited = 0;; waited += LOCK_POLL_MS) {
    // The done directory's lock first, then the inbound's: every run takes them in this order, so
    // no two runs ever hold one each and wait for the other's.
    Waiting waiting = Waiting::nothing;
    if (!held_) {
      const int error = os.lock_region(fd_, locked_from(os), 0).number();
      if (error == 0)
        held_ = true;
      else if (platform::lock_error_is_busy(error))
        waiting = Waiting::for_done_directory;
      else
        return Failed{path_ + ": cannot lock the inbound: " + platform::error_text(error)};
    }
    if (held_ && inbound_fd_ < 0) {
      const int fd = os.lock_directory(inbound);
      if (fd >= 0) {
        inbound_fd_ = fd;
        // A shared file system's client keeps such a lock to its own host (GlusterFS's and
        // NFS's do): the done directory's lock file is the one that other hosts see.
        if (const std::string type = os.shared_file_system(inbound); !type.empty())
          report.note(inbound + " is on a shared file system (" + type +
                      "): its own lock holds on this host alone, so runs on other hosts take "
                      "turns with this one only through " +
                      path_ + ": every host must use this done directory");
      } else if (-fd == EWOULDBLOCK || -fd == EAGAIN) {
        waiting = Waiting::for_inbound;
      } else {
        // No lock of the inbound itself here (or no inbound: the pass reports that). A platform
        // that has none at all (EOPNOTSUPP: Windows) is documented, not told each run.
        if (-fd != ENOENT && -fd != ENOTDIR && -fd != EOPNOTSUPP)
          report.note(inbound + " cannot be locked itself (" + platform::error_text(-fd) +
                      "): runs over it take turns only through " + path_ +
                      ", so they must share one done directory");
        break;
      }
    }
    if (waiting == Waiting::nothing) break;
    if (!told) {
      report.warn("waiting for " + holder_text(waiting));
      told = true;
    }
    if (waited >= LOCK_WAIT_MS)
      return Failed{"gave up after 10 minutes waiting for " + holder_text(waiting)};
    if (os.stop_requested()) error_hook("%s", STOPPED_BY_SIGNAL);
    os.pause_ms(LOCK_POLL_MS);
    if (os.stop_requested()) error_hook("%s", STOPPED_BY_SIGNAL);
  }
  const std::string text = lock_text(os.process_id(), inbound);
  // The pid is for the sysop only; a lock whose text could not be written is held all the same.
  (void)os.write_at(fd_, text.data(), text.size(), 0);
  return {};
}

}  // namespace vornak
