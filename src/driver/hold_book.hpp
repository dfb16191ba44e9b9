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

class HoldBook {
 public:
  // Reads what earlier runs recorded; a book that cannot be read starts empty.
  void open(const std::string& done_directory, const std::string& inbound);
  const std::string& path() const { return path_; }

  // The .tic file (by name and identity) is held now: when it was first seen held, this run
  // counting as its first sight when no earlier run saw it.
  std::int64_t held(const std::string& tic_name, const platform::FileStatus& identity,
                    std::int64_t now);

  // The .tic file is held no longer (it was set aside).
  void let_go(const std::string& tic_name) { now_.erase(tic_name); }

  // The book anew with just the .tic files held by this run.
  [[nodiscard]] platform::Errno save() const;

 private:
  struct Entry {
    std::int64_t first_seen = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  std::string path_;
  std::map<std::string, Entry> earlier_;
  std::map<std::string, Entry> now_;
};

}  // namespace vornak
