#include "driver/done_move.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "driver/set_aside.hpp"
#include "msgbase/conference_files.hpp"
#include "platform/ascii.hpp"
#include "platform/case_blind.hpp"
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
               const JournalEntry& entry, RunReport& report, std::string& target) {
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
    target = moved.target;
    return Moved::yes;
  }
  report.warn("warning: " + entry.tic_name + " not moved to " + done_directory + ": " +
              platform::error_text(error) +
              "; the journal keeps it, and the next run moves it without posting it again");
  return Moved::failed;
}

// The .tic files in the inbound now, read afresh (the pass's listing is older than the moves,
// and a mailer may have delivered more since): whatever of them names a file keeps it there. The
// reading serves resolver's later lookups in the inbound too, so that the names of new files are
// found in any case of their letters.
std::vector<std::string> tic_files_now(platform::CaseBlindResolver& resolver,
                                       const std::string& inbound, bool& listed) {
  constexpr std::string_view EXTENSION = ".tic";
  std::vector<std::string> names;
  listed = resolver
               .read_directory(inbound,
                               [&](std::string_view name, platform::EntryKind kind) {
                                 if (kind == platform::EntryKind::regular &&
                                     name.size() > EXTENSION.size() && name.front() != '.' &&
                                     platform::equal_ignoring_case(
                                         name.substr(name.size() - EXTENSION.size()), EXTENSION))
                                   names.emplace_back(name);
                               })
               .ok();
  return names;
}

// Why the announced file of entry, at source, is not the one whose copy MWORK holds: the BBS
// must keep a copy of what leaves the inbound.
std::optional<std::string> not_the_copied_file(const std::string& source, const std::string& copy) {
  platform::Platform& os = platform::current();
  platform::FileStatus file;
  platform::FileStatus copied;
  (void)os.file_status(source, file);  // one that cannot be looked at reads as missing
  if (file.kind == platform::EntryKind::missing) return "it is no longer in the inbound";
  if (file.kind != platform::EntryKind::regular) return "it is no regular file";
  (void)os.file_status(copy, copied);
  if (copied.kind != platform::EntryKind::regular || copied.size != file.size ||
      copied.modified_ns != file.modified_ns)
    return "MWORK holds no copy of it as it is now";
  return std::nullopt;
}

// A moved .tic, and what becomes of its file (asked before the .tic moved, while its Area line
// can still be read where it was posted).
struct MovedTic {
  const JournalEntry& entry;
  AfterPosting fate;
};

// The announced files of the moved .tic files, as their fates say.
void settle_posted_files(const RunSettings& settings, MessageBase& base, RunReport& report,
                         const std::string& done_directory, const std::vector<MovedTic>& moved,
                         const PostedFiles& files) {
  std::optional<WaitingTics> waiting;
  bool listed = true;
  for (const MovedTic& tic : moved) {
    const JournalEntry& entry = tic.entry;
    const AfterPosting fate = tic.fate;
    if (fate == AfterPosting::keep) continue;
    const std::string& name = entry.announced_name;
    const auto stays = [&](const std::string& why) {
      report.note(name + " of " + entry.tic_name + " stays in the inbound: " + why);
    };
    // A name of the done directory's own state (.vornak-*) must never come from a sender.
    if (name.empty() || name.front() == '.') {
      stays("its name begins with a dot");
      continue;
    }
    if (!waiting)
      waiting.emplace(base.resolver, settings.ticdirectory,
                      tic_files_now(base.resolver, settings.ticdirectory, listed));
    if (!listed) {
      stays("the inbound could not be listed to see what else names it");
      continue;
    }
    const std::string source = base.resolver.resolve(settings.ticdirectory, name);
    if (const std::optional<std::string> why =
            not_the_copied_file(source, base.resolver.resolve(settings.bbsmain, "MWORK/" + name))) {
      stays(*why);
      continue;
    }
    if (const std::optional<std::string> other = waiting->other_naming(source, entry.tic_name)) {
      stays(*other);
      continue;
    }
    if (fate == AfterPosting::remove) {
      const platform::Errno error = platform::current().remove_file(source);
      if (error.ok())
        report.note("removed " + name + " of " + entry.tic_name + " from the inbound");
      else
        report.warn("warning: " + source + " not removed: " + platform::error_text(error.number()));
      continue;
    }
    const MovedTo to = move_to_free_name(source, done_directory, name);
    if (!to.error.ok()) {
      report.warn("warning: " + name + " of " + entry.tic_name + " not moved to " + done_directory +
                  ": " + platform::error_text(to.error.number()));
      continue;
    }
    report.note("moved " + name + " of " + entry.tic_name + " to " + to.target);
    if (files.moved) files.moved(to.target);
  }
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
                                 const std::vector<JournalEntry>& posted,
                                 const PostedFiles& files) {
  MoveResult result;
  if (posted.empty()) return result;
  if (!make_durable(files_the_run_wrote(base, posted), base_path(base, "MWORK"),
                    report.made_copies(), report)) {
    result.still_to_move = posted;
    result.all_moved = false;
    return result;
  }
  std::vector<MovedTic> moved_now;
  for (const JournalEntry& entry : posted) {
    const AfterPosting fate = files.fate ? files.fate(entry) : AfterPosting::keep;
    std::string target;
    const Moved moved = move_one(platform::make_path(settings.ticdirectory, entry.tic_name),
                                 done_directory, entry, report, target);
    if (moved == Moved::failed) {
      result.still_to_move.push_back(entry);
      result.all_moved = false;
    }
    if (moved != Moved::yes) continue;
    if (files.moved) files.moved(target);
    moved_now.push_back({entry, fate});
  }
  settle_posted_files(settings, base, report, done_directory, moved_now, files);
  return result;
}

}  // namespace vornak
