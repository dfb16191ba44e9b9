// --done DIR: the .tic files that a run posted leave the tic directory, so that the next run does
// not post them again. They go only once the run's writes are durable, and only while the file at
// a .tic file's name is still the one that was read and posted (a new delivery under the same name
// stays, for the next run to post). What could not be moved stays in the journal, so that the next
// run moves it instead of posting it again.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "driver/after_posting.hpp"
#include "driver/posting_journal.hpp"
#include "driver/run_report.hpp"
#include "driver/run_settings.hpp"
#include "msgbase/message_base.hpp"

namespace vornak {

struct MoveResult {
  std::vector<JournalEntry> still_to_move;  // posted, not moved: the journal keeps them
  bool all_moved = true;
};

// Moves source into directory as name, or, when a file of that name is there, as the first free
// one of NAME.1 ... NAME.999 and then NAME.<time>.<pid>: an existing file is never replaced.
struct MovedTo {
  platform::Errno error;
  std::string target;  // the name the file has now, when error is 0
};
MovedTo move_to_free_name(const std::string& source, const std::string& directory,
                          const std::string& name);

// What becomes of the files that the moved .tic files announce, and who hears of each move.
struct PostedFiles {
  // The fate of the announced file of a posted .tic; unset, every one stays.
  std::function<AfterPosting(const JournalEntry&)> fate;
  // Each file moved into the done directory, a .tic or its file, by its path there.
  std::function<void(const std::string& path)> moved;
};

// Makes durable every file the postings of posted wrote (each conference's three files and
// MCONF.DAT, the user files, SYSDAT1.DAT, the run's copies and MWORK itself), then moves each
// posted .tic into done_directory: an existing file of its name there is kept, and the .tic gets
// the first free name of NAME.1 ... NAME.999, then NAME.<time>.<pid>. A .tic that is gone or no
// longer the file that was posted is left alone, with a log line. Each failure is a warning.
// Then the announced file of each .tic moved goes as files.fate says: moved beside it (under the
// same rule of free names) or removed, but only where it is the file that MWORK's copy was made
// from (the same size and modification time: the copy keeps the time) and no .tic left in the
// inbound, of any area, names it; otherwise it stays, with a log line.
MoveResult move_posted_tic_files(const RunSettings& settings, MessageBase& base, RunReport& report,
                                 const std::string& done_directory,
                                 const std::vector<JournalEntry>& posted,
                                 const PostedFiles& files = {});

}  // namespace vornak
