// How long the configuration mode has held each .tic file whose announced file has not arrived
// whole: counted from the first run that saw it, not from the file's modification time (mailers
// give a received file the sender's time, so a node back from three days offline would find its
// new .tic files expired at once). One file per inbound in the done directory, beside its lock:
//   FIRST_SEEN_SECONDS DEVICE INODE TIC_NAME      (tab-separated, one line a held .tic file)
// written anew after each run with the .tic files that are still held.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/platform.hpp"

namespace vornak {

// A hold book larger than this no run wrote: a line a held .tic file.
inline constexpr std::int64_t HOLDS_MOST_BYTES = std::int64_t{64} << 20;

class HoldBook {
 public:
  // A hold expires once the .tic file has been held for hold_hours.
  explicit HoldBook(int hold_hours) : hold_seconds_(std::int64_t{hold_hours} * 3600) {}

  // Reads what earlier runs recorded in the book of the inbound whose stem is stem (and, when
  // this one is not there, in the one the release before named legacy_stem). 0 when the book was
  // read or is not there yet; otherwise why it could not be read (a symbolic link, no regular
  // file, a book larger than HOLDS_MOST_BYTES: EFBIG), and the run must not go on without it.
  [[nodiscard]] platform::Errno open(const std::string& done_directory, const std::string& stem,
                                     const std::string& legacy_stem);
  const std::string& path() const { return path_; }
  // The book that open could not read: this release's, or the release before's.
  const std::string& failed_path() const { return failed_path_; }

  // The .tic file (by name and identity) is held now, by the platform's wall clock: whether it has
  // been held for hold_hours since its first sight. This run's sight is the first when no earlier
  // run saw this file (a new delivery under the same name, another inode, is held afresh), and a
  // first sight recorded after now (under a clock set ahead) counts as now.
  [[nodiscard]] bool held_too_long(const std::string& tic_name,
                                   const platform::FileStatus& identity);

  // The .tic file is held no longer (it was set aside).
  void let_go(const std::string& tic_name) { now_.erase(tic_name); }

  // The book anew with just the .tic files held by this run.
  [[nodiscard]] platform::Errno save() const;

  struct Entry {
    std::int64_t first_seen = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  // What open read: the .tic files that the last run held, by name.
  const std::map<std::string, Entry>& recorded() const { return earlier_; }
  std::int64_t hold_seconds() const { return hold_seconds_; }

 private:
  std::int64_t hold_seconds_;
  std::string path_;
  std::string legacy_path_;
  std::string failed_path_;
  std::map<std::string, Entry> earlier_;
  std::map<std::string, Entry> now_;
};

}  // namespace vornak
