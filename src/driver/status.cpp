/*
 * Lists what earlier runs left unfinished and brings a set-aside .tic back into the inbound.
 * show_status builds a Listing, whose five sections run in a fixed order; they read the records in
 * the done directory, the bad directory and the inbound, print a line for what they find and share
 * one count of what needs the sysop, which settles the closing line and the exit status. The first
 * source that cannot be read ends the listing with status 1. release_set_aside takes the inbound's
 * lock before it reads the records, then moves the files, and drops the record last.
 */
#include "driver/status.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "driver/done_record.hpp"
#include "driver/hold_book.hpp"
#include "driver/inbound_lock.hpp"
#include "driver/link_check.hpp"
#include "driver/posting_journal.hpp"
#include "driver/text_rules.hpp"
#include "driver/tic_fields.hpp"
#include "driver/tic_reader.hpp"
#include "msgbase/shown_text.hpp"
#include "platform/ascii.hpp"
#include "platform/path.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

// "3d 4h", "4h 10m", "10m": enough to tell a day from an hour.
std::string duration(std::int64_t seconds) {
  // A clock set back since the record was made gives a negative age, shown as 0m.
  if (seconds < 0) seconds = 0;
  // Divisions round down: 100000 seconds are 1666 minutes, 27 hours and 1 day, shown as "1d 3h";
  // 59 seconds are "0m".
  const std::int64_t minutes = seconds / 60;
  const std::int64_t hours = minutes / 60;
  const std::int64_t days = hours / 24;
  if (days > 0) return std::to_string(days) + "d " + std::to_string(hours % 24) + "h";
  if (hours > 0) return std::to_string(hours) + "h " + std::to_string(minutes % 60) + "m";
  return std::to_string(minutes) + "m";
}

std::string local_time_text(std::int64_t seconds) {
  const platform::LocalTime t = platform::current().local_time_at(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute);
  return text;
}

// The name has to be longer than the ending: ".tic" by itself does not match, and the subtraction
// cannot wrap below zero.
bool ends_with_ignoring_case(std::string_view name, std::string_view end) {
  return name.size() > end.size() &&
         platform::equal_ignoring_case(name.substr(name.size() - end.size()), end);
}

bool is_tic_name(std::string_view name) {
  return name.front() != '.' && ends_with_ignoring_case(name, ".tic");
}

// What a run leaves in the bad directory: NAME.TIC.bad or NAME.TIC.sec, and their numbered names.
bool is_set_aside_name(std::string_view name) {
  // Searched anywhere in the name and not just at its end, so a number after the suffix still
  // matches.
  std::string folded(name);
  for (char& c : folded) c = platform::to_capital(c);
  return folded.find(".TIC.BAD") != std::string::npos ||
         folded.find(".TIC.SEC") != std::string::npos;
}

// The names of a directory's regular files, in byte order; error says why it could not be read.
std::vector<std::string> names_in(const std::string& directory, platform::Errno& error) {
  std::vector<std::string> names;
  // On an error the names gathered so far are still returned, so callers look at error before they
  // use them.
  error = platform::current().list_directory(directory,
                                             [&](std::string_view name, platform::EntryKind kind) {
                                               if (kind == platform::EntryKind::regular)
                                                 names.emplace_back(name);
                                             });
  std::sort(names.begin(), names.end());
  return names;
}

// A line of the listing, escaped as the log escapes it.
void show(const std::string& line) {
  std::printf("%s\n", escaped(line).c_str());
}

int cannot_read(const std::string& path, platform::Errno error) {
  std::fflush(stdout);
  std::fprintf(stderr, "vornak: %s: %s\n", escaped(path).c_str(),
               platform::state_error_text(error.number()).c_str());
  return 1;
}

class Listing {
 public:
  Listing(const Configuration& config, std::string done_directory)
      : config_(config),
        done_(std::move(done_directory)),
        stem_(inbound_stem(config.inbound)),
        paths_(done_, stem_),
        now_(platform::current().wall_seconds()) {}

  // The sections are called through member pointers in this order; a nonzero result is an exit
  // status and leaves at once, without the closing count.
  int show_all() {
    for (const auto section : {&Listing::held, &Listing::set_aside, &Listing::journal,
                               &Listing::unconfigured, &Listing::last_run})
      if (const int failed = (this->*section)(); failed != 0) return failed;
    show(needing_ == 0 ? "nothing needs the sysop"
                       : std::to_string(needing_) + " thing(s) need the sysop");
    return needing_ == 0 ? 0 : NEEDS_THE_SYSOP_STATUS;
  }

 private:
  int held() {
    HoldBook book(config_.hold_hours);
    if (const platform::Errno error = book.open(done_, stem_, path_stem(config_.inbound));
        !error.ok())
      return cannot_read(book.failed_path(), error);
    for (const auto& [name, entry] : book.recorded()) {
      const std::int64_t age = now_ - entry.first_seen;
      // With a hold of 172800 seconds, a .tic first seen 18000 seconds ago shows as held for 5h 0m
      // with 1d 19h left. Exactly 0 left counts as over.
      const std::int64_t left = book.hold_seconds() - age;
      if (left > 0) {
        show("held: " + name + " for " + duration(age) + ", " + duration(left) + " left");
      } else {
        show("held: " + name + " for " + duration(age) +
             ", its hold is over: the next run sets "
             "it aside");
        ++needing_;
      }
    }
    return 0;
  }

  int set_aside() {
    // Without a bad directory the set-aside .tic files stay in the inbound, and unconfigured
    // reports them there.
    if (!config_.bad) return 0;
    std::vector<SetAsideEntry> entries;
    if (const platform::Errno error = read_set_aside(paths_.set_aside, entries); !error.ok())
      return cannot_read(paths_.set_aside, error);
    // Holds pointers into entries, which must not change from here on. When two records have the
    // same target, the later one replaces the earlier.
    std::map<std::string, const SetAsideEntry*> by_target;
    for (const SetAsideEntry& entry : entries) by_target[entry.tic_target] = &entry;
    platform::Errno error;
    const std::vector<std::string> names = names_in(*config_.bad, error);
    if (!error.ok()) return cannot_read(*config_.bad, error);
    // The directory decides what is listed: a record whose .tic is no longer there is passed over.
    for (const std::string& name : names) {
      const auto found = by_target.find(name);
      if (found == by_target.end()) {
        // The announced files may lie here too, so a name without a record counts only when it
        // looks like a set-aside .tic.
        if (!is_set_aside_name(name)) continue;
        show("set aside: " + name + ": no reason recorded");
      } else {
        const SetAsideEntry& entry = *found->second;
        show("set aside: " + name +
             (entry.file_target.empty() ? std::string() : " (its file " + entry.file_target + ")") +
             ", " + duration(now_ - entry.when) + " ago: " + entry.reason);
      }
      ++needing_;
    }
    return 0;
  }

  int journal() {
    PostingJournal journal;
    // A missing journal (ENOENT) is no failure: there is then nothing left to finish.
    if (const platform::Errno error =
            journal.open(platform::make_path(done_, stem_ + ".journal"),
                         platform::make_path(done_, path_stem(config_.inbound) + ".journal"),
                         PostingJournal::Use::reading);
        !error.ok() && error.number() != ENOENT)
      return cannot_read(journal.failed_path(), error);
    for (const JournalEntry& entry : journal.left_by_earlier_runs()) {
      const std::string conference = " of conference " + std::to_string(entry.conference);
      // A message number shows that the posting was finished and just the move is missing; without
      // one the run stopped somewhere in the posting.
      show(entry.message_number ? "journal: " + entry.tic_name + " was posted as message " +
                                      std::to_string(*entry.message_number) + conference +
                                      " and is still to be moved"
                                : "journal: " + entry.tic_name + " was being posted" + conference +
                                      "; the next run looks for its message before it posts it");
      ++needing_;
    }
    return 0;
  }

  int unconfigured() {
    std::map<std::string, bool> tags;  // in capitals
    for (const AreaSettings& area : config_.areas) tags[upper_case(area.tag)] = true;
    platform::Errno error;
    const std::vector<std::string> names = names_in(config_.inbound, error);
    if (!error.ok()) return cannot_read(config_.inbound, error);
    TicReader tic;
    for (const std::string& name : names) {
      // A .tic that cannot be opened is skipped without a word; another program may have taken it
      // since the listing.
      if (!is_tic_name(name) || !tic.open(platform::make_path(config_.inbound, name))) continue;
      const TicFields fields = read_tic_fields(tic.text());
      // Shown but not counted: a .tic of an area that the configuration lacks does not call for
      // the sysop.
      if (fields.area && !tags.contains(upper_case(*fields.area))) {
        show("unconfigured: " + name + ": area " + *fields.area);
        continue;
      }
      // Without a bad directory what a run sets aside stays here, and every run sets it aside
      // again.
      if (config_.bad) continue;
      // The first reason found is kept, in the order Area, File, link; an acceptable .tic leaves
      // why empty and is not listed.
      std::string why = !fields.area   ? "it has no Area line"
                        : !fields.file ? "it has no File line"
                                       : "";
      if (const Status links = accepted_by_links(config_, fields); why.empty() && !links.ok())
        why = "insecure: " + links.reason();
      if (why.empty()) continue;
      show("set aside: " + name + ", left in the inbound (no bad directory): " + why);
      ++needing_;
    }
    return 0;
  }

  int last_run() {
    std::optional<LastRun> last;
    if (const platform::Errno error = read_last_run(paths_, last); !error.ok())
      return cannot_read(paths_.last_run, error);
    if (!last) {
      show("last run: none recorded");
      return 0;
    }
    show("last run: " + local_time_text(last->when) + ": " + last->summary);
    if (!last->summary.starts_with("exit status 0;")) ++needing_;
    return 0;
  }

  const Configuration& config_;
  std::string done_;
  std::string stem_;
  // Built from done_ and stem_, so it must stay declared after them: members are initialised in
  // declaration order, whatever the constructor's list says.
  DoneRecordPaths paths_;
  std::int64_t now_;
  int needing_ = 0;
};

int refuse_release(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "vornak: --release %s\n", escaped(text).c_str());
  return 1;
}

}  // namespace

int show_status(const Configuration& config, const std::string& done_directory) {
  Listing listing(config, done_directory);
  return listing.show_all();
}

int release_set_aside(const Configuration& config, const std::string& done_directory,
                      const std::string& name, RunReport& report) {
  if (!config.bad) return refuse_release(name + ": no bad directory is configured");
  // The name is joined to the bad directory below, so separators and the dot names, which lead
  // elsewhere, are refused; both kinds of slash count, whatever the platform.
  if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
    return refuse_release(name + ": a name in " + *config.bad + ", without a directory");
  const std::string stem = inbound_stem(config.inbound);
  const DoneRecordPaths paths(done_directory, stem);
  // No run lists the inbound while the .tic and its file come back.
  InboundLock lock;
  if (const Status locked = lock.take(done_directory, config.inbound, stem, report); !locked.ok())
    return refuse_release(name + ": " + locked.reason());

  std::vector<SetAsideEntry> entries;
  if (const platform::Errno error = read_set_aside(paths.set_aside, entries); !error.ok())
    return cannot_read(paths.set_aside, error);
  platform::Platform& os = platform::current();
  const auto in_bad = [&](const std::string& file) {
    return os.entry_kind(platform::make_path(*config.bad, file)) == platform::EntryKind::regular;
  };
  // Looked for in three steps: by the name in the bad directory, where the last matching record
  // wins as in the listing; by the name the .tic had in the inbound, where the first one wins; and
  // by the name alone, its last four characters cut, so that A.TIC.bad goes back as A.TIC.
  std::optional<SetAsideEntry> found;
  for (const SetAsideEntry& entry : entries)
    if (entry.tic_target == name && in_bad(name)) found = entry;
  for (const SetAsideEntry& entry : entries)
    if (!found && entry.tic_name == name && in_bad(entry.tic_target)) found = entry;
  // One that no run recorded (set aside by a release before this one): its name tells its own.
  if (!found && in_bad(name) && is_set_aside_name(name) &&
      (ends_with_ignoring_case(name, ".bad") || ends_with_ignoring_case(name, ".sec")))
    found = SetAsideEntry{0, name, name.substr(0, name.size() - 4), {}, {}, {}};
  if (!found) return refuse_release(name + ": no .tic set aside under this name in " + *config.bad);

  const std::string tic_from = platform::make_path(*config.bad, found->tic_target);
  const std::string tic_to = platform::make_path(config.inbound, found->tic_name);
  // A file that was not set aside, or is gone from the bad directory, does not stop the release:
  // the .tic goes back alone.
  const bool with_file = !found->file_target.empty() && in_bad(found->file_target);
  const std::string file_from = platform::make_path(*config.bad, found->file_target);
  const std::string file_to = platform::make_path(config.inbound, found->file_name);
  // The file first, so that a run never finds the .tic without it.
  if (with_file) {
    if (const platform::Errno error = os.move_file(file_from, file_to); !error.ok())
      return refuse_release(name + ": " + file_from + " not moved to " + file_to + ": " +
                            platform::error_text(error.number()));
  }
  if (const platform::Errno error = os.move_file(tic_from, tic_to); !error.ok()) {
    if (with_file) (void)os.move_file(file_to, file_from);  // back where it was, if it can
    return refuse_release(name + ": " + tic_from + " not moved to " + tic_to + ": " +
                          platform::error_text(error.number()));
  }
  // A when of 0 marks the entry made up above from the name, which has no record. A failure to
  // drop is ignored: both moves are done, and a record whose .tic has left the bad directory is
  // passed over by the listing and by the search above.
  if (found->when != 0) (void)drop_set_aside(paths.set_aside, found->tic_target);
  const std::string line = "released " + tic_from + " to " + tic_to +
                           (with_file ? ", its file " + file_from + " to " + file_to : "");
  show(line);
  report.note(line);
  return 0;
}

}  // namespace vornak
