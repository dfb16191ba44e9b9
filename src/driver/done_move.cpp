#include "driver/done_move.hpp"

#include <cerrno>
#include <cstdio>
#include <set>
#include <vector>

#include "msgbase/conference_files.hpp"
#include "platform/path.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

// NAME.1 to NAME.999 first, as a sysop browsing the directory expects; past them a name that no
// other run can take (the time and the pid), so that a full set of suffixes never keeps a posted
// .tic in the inbound.
constexpr int MOST_SUFFIXES = 999;
constexpr int MOST_UNIQUE_ATTEMPTS = 100;

// The base's files that the postings wrote: each conference's three, MCONF.DAT, the user files
// and SYSDAT1.DAT.
std::vector<std::string> files_the_run_wrote(MessageBase& base,
                                             const std::vector<JournalEntry>& posted) {
  std::set<std::int16_t> conferences;
  for (const JournalEntry& entry : posted) conferences.insert(entry.conference);
  std::vector<std::string> paths;
  for (const std::int16_t conference : conferences)
    for (const char* extension : {"TXT", "PTR", "IDX"})
      paths.push_back(base_path(base, conference_file_name(conference, extension)));
  for (const char* file : {"MWORK/MCONF.DAT", "MWORK/USERS.DAT", "MWORK/USERS.SUP", "SYSDAT1.DAT"})
    paths.push_back(base_path(base, file));
  return paths;
}

// A file that is not there (one the BBS has just packed away) holds nothing of ours.
bool synced(const std::string& path, platform::Errno result, RunReport& report) {
  const int error = result.number();
  if (error == 0 || error == ENOENT) return true;
  report.warn("warning: " + path + " not made durable: " + platform::error_text(error) +
              "; no .tic file moved: the journal keeps them, and the next run moves them "
              "without posting them again");
  return false;
}

// The base's files one by one (any of them may be a link to a file elsewhere), then MWORK, where
// the names of the copies and of the conference files the run created live: its file system as a
// whole when the run copied files into it (each copy is renamed in MWORK from a temporary made
// there, so all of them are on it), else its own entries.
bool make_durable(const std::vector<std::string>& files, const std::string& mwork, bool copies,
                  RunReport& report) {
  platform::Platform& os = platform::current();
  for (const std::string& path : files)
    if (!synced(path, os.sync_path(path), report)) return false;
  return synced(mwork, copies ? os.sync_file_system(mwork) : os.sync_path(mwork), report);
}

std::string unique_suffix() {
  platform::Platform& os = platform::current();
  const platform::LocalTime t = os.local_time();
  char text[48];
  std::snprintf(text, sizeof text, ".%04d%02d%02d%02d%02d%02d.%d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, os.process_id());
  return text;
}

// The name tried at the attempt'th go: NAME, NAME.1, ..., then NAME.<time>.<pid>[.n].
std::string candidate(const std::string& plain, int attempt, const std::string& unique) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a one-letter literal
  // put before a temporary string.
  std::string name = plain;
  if (attempt == 0) return name;
  if (attempt > MOST_SUFFIXES) name += unique;
  const int number = attempt <= MOST_SUFFIXES ? attempt : attempt - MOST_SUFFIXES - 1;
  if (number == 0) return name;
  name += '.';
  name += std::to_string(number);
  return name;
}

// The moved file is the one that was posted: a rename keeps its device and inode; a copy across
// file systems gets new ones but keeps the size and the modification time. A shared file
// system's device is 0 (not known), so there only the size and the time tell.
bool moved_file_is(const std::string& target, const platform::FileStatus& posted) {
  platform::FileStatus now;
  if (!platform::current().file_status(target, now).ok()) return false;
  if (now.device == posted.device && now.device != 0) return now.inode == posted.inode;
  return now.size == posted.size && now.modified_ns == posted.modified_ns;
}

enum class Moved { yes, left, failed };

Moved move_one(const std::string& source, const std::string& done_directory,
               const JournalEntry& entry, RunReport& report) {
  platform::Platform& os = platform::current();
  platform::FileStatus now;
  // A file that cannot be looked at reads as missing, which is no longer the one posted.
  (void)os.file_status(source, now);
  if (!platform::same_file_unchanged(entry.identity, now)) {
    report.note(now.kind == platform::EntryKind::missing
                    ? entry.tic_name + " not moved: it is no longer in the inbound"
                    : entry.tic_name +
                          " not moved: the file of its name is not the one that was posted; "
                          "left for the next run");
    return Moved::left;
  }
  const MovedTo moved = move_to_free_name(source, done_directory, entry.tic_name);
  const int error = moved.error.number();
  if (error == 0) {
    // Between the look above and the rename another file may have taken the name: it goes back.
    if (!moved_file_is(moved.target, entry.identity) && os.move_file(moved.target, source).ok()) {
      report.note(entry.tic_name +
                  " not moved: the file of its name changed in the moment of the move; left for "
                  "the next run");
      return Moved::left;
    }
    report.note("moved " + entry.tic_name + " to " + moved.target);
    return Moved::yes;
  }
  report.warn("warning: " + entry.tic_name + " not moved to " + done_directory + ": " +
              platform::error_text(error) +
              "; the journal keeps it, and the next run moves it without posting it again");
  return Moved::failed;
}

}  // namespace

MovedTo move_to_free_name(const std::string& source, const std::string& directory,
                          const std::string& name) {
  platform::Platform& os = platform::current();
  const std::string plain = platform::make_path(directory, name);
  const std::string unique = unique_suffix();
  MovedTo moved;
  for (int attempt = 0; attempt <= MOST_SUFFIXES + MOST_UNIQUE_ATTEMPTS; ++attempt) {
    moved.target = candidate(plain, attempt, unique);
    moved.error = os.move_file(source, moved.target);
    if (moved.error.number() != EEXIST) break;
  }
  return moved;
}

MoveResult move_posted_tic_files(const RunSettings& settings, MessageBase& base, RunReport& report,
                                 const std::string& done_directory,
                                 const std::vector<JournalEntry>& posted) {
  MoveResult result;
  if (posted.empty()) return result;
  if (!make_durable(files_the_run_wrote(base, posted), base_path(base, "MWORK"),
                    report.made_copies(), report)) {
    result.still_to_move = posted;
    result.all_moved = false;
    return result;
  }
  for (const JournalEntry& entry : posted) {
    const Moved moved = move_one(platform::make_path(settings.ticdirectory, entry.tic_name),
                                 done_directory, entry, report);
    if (moved == Moved::failed) {
      result.still_to_move.push_back(entry);
      result.all_moved = false;
    }
  }
  return result;
}

}  // namespace vornak
