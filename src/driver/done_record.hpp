// What the configuration mode keeps in the done directory beside the journal and the hold book,
// for the days after a run: which files it moved there (so that those alone are removed once
// keep_days have passed), why each .tic it set aside went into the bad directory (so that
// --status can say and --release can put it back), and how the last run ended. State files, as
// the journal is (see platform::OpenKind::state_read), one of each per inbound:
//   STEM.moved     SECONDS DEVICE INODE SIZE NAME       a file moved into the done directory
//   STEM.pruned    SECONDS                              when the moved files were last pruned
//   STEM.setaside  SECONDS TIC_TARGET TIC_NAME FILE_TARGET FILE_NAME REASON
//                                                       a .tic moved into the bad directory
//   STEM.last      SECONDS SUMMARY                      the last run's end
// Tab-separated, a line each; names are those in their directory, FILE_TARGET and FILE_NAME empty
// when the .tic went alone. A reason's tabs and line ends are blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/run_report.hpp"
#include "platform/platform.hpp"

namespace vornak {

// None of these files grows past what a run writes in a year: a line a file.
inline constexpr std::int64_t DONE_RECORD_MOST_BYTES = std::int64_t{64} << 20;
// The moved files are looked at no more often than this.
inline constexpr std::int64_t PRUNE_EVERY_SECONDS = 24 * 3600;

// The paths of an inbound's records in the done directory.
struct DoneRecordPaths {
  DoneRecordPaths(const std::string& done_directory, const std::string& stem);
  std::string moved;
  std::string pruned;
  std::string set_aside;
  std::string last_run;
};

// Appends the line to the state file at path; 0 or why it could not be written whole.
platform::Errno append_record(const std::string& path, const std::string& line);

// The file at path (in the done directory) has just been moved there: its line in the moved
// record, so that it is removed once it is keep_days old.
platform::Errno record_moved(const DoneRecordPaths& paths, const std::string& path);

// Once a day at most (the pruned record says when it last was): every file that the moved record
// names and that is older than keep_days is removed from done_directory, if it is still the file
// that was moved there (device, inode, size), and its line dropped; so are the lines of the set-
// aside record whose .tic is no longer in bad_directory. Nothing is listed. Each failure is a
// warning; the lines of what could not be removed stay for the next prune.
void prune_done_directory(const DoneRecordPaths& paths, const std::string& done_directory,
                          const std::optional<std::string>& bad_directory, int keep_days,
                          RunReport& report);

struct SetAsideEntry {
  std::int64_t when = 0;
  std::string tic_target;  // its name in the bad directory
  std::string tic_name;    // its name in the inbound
  std::string file_target;
  std::string file_name;
  std::string reason;
};
std::string set_aside_line(const SetAsideEntry& entry);
// The entries of the set-aside record, in the order they were written; nothing when it is not
// there. Lines that are not whole (a kill in the middle of one) are passed over.
platform::Errno read_set_aside(const std::string& path, std::vector<SetAsideEntry>& entries);
// The record anew without the entry of this .tic target.
platform::Errno drop_set_aside(const std::string& path, const std::string& tic_target);

// The last run's end, and when it came.
struct LastRun {
  std::int64_t when = 0;
  std::string summary;
};
platform::Errno record_last_run(const DoneRecordPaths& paths, const std::string& summary);
platform::Errno read_last_run(const DoneRecordPaths& paths, std::optional<LastRun>& last);

}  // namespace vornak
