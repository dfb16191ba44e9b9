// Shared file access. The BBS keeps its files open on other nodes while we change them.
//
// The locking protocol (the one place it is written down; the code points here):
// - Opening: POSIX has no share modes, so every file is opened deny-none. An open that another
//   process keeps busy is retried like a lock (below).
// - Which locks: every record transfer (share_fread, share_fwrite) runs under an exclusive
//   byte-range lock of exactly its bytes, held only for that one transfer. A read-change-write
//   or an append that must not interleave with another writer holds a RegionLock over its bytes
//   from the read to the write: the conference's record in MWORK/MCONF.DAT for the whole append
//   of one message (text block, number, header, index entry); a user's record in USERS.DAT or
//   USERS.SUP while it is credited; SYSDAT1.DAT's record while its message count is raised.
// - In which order: the conference's record first, then the conference files' record locks; all
//   other locks are taken one at a time. Every poster takes the conference's record before it
//   numbers a message, so posters cannot deadlock one another.
// - Held how: a stream holds at most one RegionLock at a time. A transfer that lies wholly inside
//   the held region takes no lock of its own, and one that overlaps it locks only what lies
//   outside: locking and then unlocking bytes of the held region on the same open description
//   would merge with the held lock and release it.
// - Released how: by an unlock, or by the close of the descriptor when that is the next thing the
//   layer does: the POSIX layer then leaves the unlock to the close, which releases every lock of
//   the description; before any other call it makes the unlock (posix_platform.hpp).
// - Retried how: a lock never waits in the kernel. While another process holds the range (or the
//   file, for an open), it is tried again SHARE_ATTEMPTS times, SHARE_PAUSE_MS apart, and then
//   given up: the caller reports the file's read or write error. Any other error gives up at once.
//   A stop signal ends a wait at once, unless a message is under way (WritesUnderWay below).
// - Why OFD locks: a classic fcntl lock belongs to the process, and any close() of any descriptor
//   of the file drops it, so opening MCONF.DAT a second time and closing it would silently release
//   a lock still needed. An OFD lock belongs to the open file description. Both kinds conflict
//   with each other across processes, so a BBS under a DOS emulator that maps DOS record locks to
//   fcntl locks sees ours. Kernels without OFD locks get classic ones (the platform's set_lock).
// - Until share_detect has run (share_active 0) nothing is locked at all.
//
// Streams are unbuffered: a ShareStream is a descriptor and a position, and every transfer is one
// pread/pwrite, so a write reaches the file inside its own lock and a later read never sees a
// stale buffered copy of a record that another node has changed.
//
// On a shared file system (NFS, SMB, FUSE: platform's caches_between_hosts) the host's client
// caches the file between its transfers, so a lock alone does not make another node's writes
// seen nor ours theirs: every lock that is granted drops what the client keeps of its bytes and
// of the file's length (refresh_region) before the transfers under it, and every write is flushed
// to the server (flush_writes) before it counts as written, and so before its lock is let go. A
// flush that fails fails the write. What the client's own caches keep past both (GlusterFS's
// quick-read) the volume's settings must turn off: the documentation names them. On a local disk
// neither step is taken.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "msgbase/error_hook.hpp"
#include "platform/path.hpp"

namespace vornak {

inline constexpr int SHARE_ATTEMPTS = 60;
inline constexpr unsigned SHARE_PAUSE_MS = 1000;
inline constexpr std::uint16_t SHARE_DENY_NONE = 0x40;

// The run's last line when a stop signal ends it (see WritesUnderWay).
inline constexpr const char* STOPPED_BY_SIGNAL = "Stopped by signal before the next .tic file\n";

// A stop signal (SIGTERM, SIGINT, SIGHUP) ends the run through error_hook with STOPPED_BY_SIGNAL
// as soon as a wait for a busy file or lock would begin or go on, as long as nothing of a message
// is written: a run blocked by another node then stops at once rather than after a minute of
// retries. While a WritesUnderWay lives, the waits go on through the signal instead, so that the
// message whose first bytes are written is finished whole; the pass stops before the next .tic
// file.
class WritesUnderWay {
 public:
  WritesUnderWay();
  ~WritesUnderWay();
  WritesUnderWay(const WritesUnderWay&) = delete;
  WritesUnderWay& operator=(const WritesUnderWay&) = delete;
};

// 0 until share_detect has run; while 0 no region is locked or unlocked.
extern std::int16_t share_active;

// Linux always has byte-range locks among processes: sets share_active to 1 and returns it.
std::int16_t share_detect();

class ShareStream {
 public:
  ShareStream(int fd, std::string path, std::int64_t length_at_open = -1);
  // A stream over no file (descriptor -1): it reads as an empty file, and every transfer fails
  // (a read at its end, without a lock or an error of the system's).
  static constexpr int NO_FILE = -1;
  ~ShareStream();  // closes the descriptor; releases any region still held
  ShareStream(const ShareStream&) = delete;
  ShareStream& operator=(const ShareStream&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  std::int64_t tell() const { return position_; }
  // false for a negative offset
  bool seek(std::int64_t offset);
  // Moves to the end; false when the length cannot be had.
  bool seek_end();
  // The file's length as the descriptor reports it, or -1.
  std::int64_t length() const;
  // The length that the open's own status query found, until this stream first writes; -1 after
  // that or when unknown. Where no other writer can change the file meanwhile (the conference's
  // files under the conference's lock), it spares a second query.
  std::int64_t length_at_open() const { return length_at_open_; }
  bool at_eof() const { return eof_; }
  bool has_error() const { return error_; }
  // The errno of the last transfer that failed, 0 when none did or when a transfer only fell
  // short at the end of the file.
  int error_number() const { return error_number_; }

  // Raw transfers at the position, without locks; they advance the position by what moved.
  std::size_t read_raw(void* buffer, std::size_t size);
  std::size_t write_raw(const void* buffer, std::size_t size);

  // A region that a RegionLock of this stream holds (see the locking protocol at the top).
  bool region_held(std::int64_t offset, std::int64_t length) const;
  std::int64_t held_offset() const { return held_offset_; }
  std::int64_t held_length() const { return held_length_; }
  // After a lock over length bytes at offset is granted: on a shared file system, the client's
  // copy of them and of the file's length dropped. false (the failure noted) when it cannot be.
  bool refresh_after_lock(std::int64_t offset, std::int64_t length);

 private:
  friend class RegionLock;
  int fd_;
  std::string path_;
  std::int64_t position_ = 0;
  std::int64_t length_at_open_ = -1;
  bool eof_ = false;
  bool error_ = false;
  int error_number_ = 0;
  std::int64_t held_offset_ = 0;
  std::int64_t held_length_ = 0;  // 0: nothing held
  bool shared_ = false;           // on a shared file system (see the top of this file)
};

using ShareStreamPtr = std::unique_ptr<ShareStream>;

// Opens the path with mode "r+b" (must exist), "w+b" (created when absent, never truncated) or
// "rb"; retries SHARE_ATTEMPTS times, SHARE_PAUSE_MS apart, only while another process holds the
// file. null on failure.
//
// Every open, transfer and lock of this layer notes why it failed, with the file's path, for the
// fatal report that its caller then makes (note_failure in error_hook.hpp).
ShareStreamPtr share_fopen(const std::string& path, const char* mode, std::uint16_t sharing_flag);

// A file of the inbound or of the done directory that another program holds open for now (a
// scanner or the mailer on Windows, which refuses our open with a sharing violation): attempt()
// returns 0 or an errno, and is tried again while that errno means busy, SHARE_PAUSE_MS apart, as
// share_fopen tries. The pauses come from one budget of SHARE_ATTEMPTS for the whole run, so that
// many busy files never keep a run waiting long. One line on standard error says what is waited
// for when a wait begins, one when it is given up. Returns the last attempt's errno (0: done).
int retried_while_busy(const std::string& what, const std::function<int()>& attempt);

// The pauses that retried_while_busy may still make in this run.
int busy_pauses_left();
// A new run's budget (tests run many in one process).
void reset_busy_budget();

// Locked record transfers at the stream's position: the number of whole items moved, 0 when the
// lock was given up.
std::uint16_t share_fread(void* buffer, std::uint16_t item_size, std::uint16_t item_count,
                          ShareStream& stream);
std::uint16_t share_fwrite(const void* buffer, std::uint16_t item_size, std::uint16_t item_count,
                           ShareStream& stream);

// Runs transfer under a lock of the whole file (0 .. its length at the moment of the call), taken
// and released around it; false, without running it, when the lock is given up. The lock of the
// text transfers (other_tools.hpp).
bool whole_file_locked(ShareStream& stream, const std::function<void()>& transfer);

// Paths of the layer's files are joined by the platform's one joiner.
using platform::make_path;

// A byte-range lock held from construction to destruction, taken with the layer's retry rule; who
// holds one, in which order and why is the locking protocol at the top of this file. Without
// file-sharing support, or for length 0, it holds trivially without locking.
class RegionLock {
 public:
  RegionLock(ShareStream& stream, std::int64_t offset, std::int64_t length);
  ~RegionLock();
  RegionLock(const RegionLock&) = delete;
  RegionLock& operator=(const RegionLock&) = delete;

  // false when the lock was given up after SHARE_ATTEMPTS attempts
  bool held() const { return held_; }

 private:
  ShareStream& stream_;
  std::int64_t offset_;
  std::int64_t length_;
  bool held_ = false;
  bool locked_ = false;  // a real lock was taken and must be released
};

}  // namespace vornak
