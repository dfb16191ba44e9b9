/*
 * Keeps small tab-separated text records in the done directory and removes the files they name
 * once those are old enough. Writers either append one line or replace a whole file; readers load
 * the text through read_record and pass over a line whose fields do not fit. Both sides agree on
 * the fields by position alone, so a change of order has to be made in the writer and in its
 * reader together. record_moved has to follow the move it records, because the prune later
 * compares the device, inode and size noted then with the file it finds.
 */
#include "driver/done_record.hpp"

#include <cerrno>
#include <string_view>

#include "driver/line_fields.hpp"
#include "platform/path.hpp"

namespace vornak {

namespace {

// The lines of a record, without their newlines; a last line without one was cut short by a kill
// and is no line.
std::vector<std::string_view> whole_lines(std::string_view text) {
  // The views point into the caller's text, so that string has to outlive them unchanged. "a\nb"
  // yields only "a".
  std::vector<std::string_view> lines;
  for (;;) {
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos) return lines;
    lines.push_back(text.substr(0, newline));
    text.remove_prefix(newline + 1);
  }
}

// The record at path; empty when it is not there yet.
platform::Errno read_record(const std::string& path, std::string& text) {
  // Cleared first because prune_done_directory reuses one string for two records: a missing second
  // record must not read as the first one's lines.
  text.clear();
  const platform::Errno error =
      platform::read_whole_file(path, text, DONE_RECORD_MOST_BYTES, platform::OpenKind::state_read);
  // A missing record is success with empty text, so a first run needs no special case; other
  // errors reach the caller, which can then leave the record as it is.
  return error.number() == ENOENT ? platform::Errno{} : error;
}

// A reason as one field: no separator and no line end in it.
std::string one_field(std::string text) {
  // Each such character becomes one blank, so the length stays the same and the field count of the
  // finished line cannot change.
  for (char& c : text)
    if (c == FIELD_SEPARATOR || c == '\n' || c == '\r') c = ' ';
  return text;
}

std::string base_name(const std::string& path) {
  const auto slash = platform::last_separator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The moved record's lines that stay: those younger than keep_days, and those whose file could
// not be removed. Each removal is logged.
std::string pruned_moved(std::string_view text, const std::string& done_directory, std::int64_t now,
                         std::int64_t keep_seconds, RunReport& report) {
  platform::Platform& os = platform::current();
  std::string kept;
  int removed = 0;
  for (const std::string_view line : whole_lines(text)) {
    const std::vector<std::string_view> fields = split_fields(line);
    std::int64_t when = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    // The name is joined to done_directory below, so one with a slash could lead to a file
    // elsewhere. A line refused here is also left out of kept, and so disappears when the record
    // is rewritten.
    if (fields.size() != 5 || !read_number(fields[0], when) || !read_number(fields[1], device) ||
        !read_number(fields[2], inode) || !read_number(fields[3], size) || fields[4].empty() ||
        fields[4].find('/') != std::string_view::npos)
      continue;  // no line of ours: it names nothing to remove
    if (now - when < keep_seconds) {
      kept += line;
      kept += '\n';
      continue;
    }
    const std::string path = platform::make_path(done_directory, std::string(fields[4]));
    // Inode and size have to match; a differing device counts only when neither side is 0. On a
    // mismatch the file is left alone and its line dropped.
    platform::FileStatus status;
    (void)os.file_status(path, status);  // one that cannot be looked at is not removed
    // Only the file that was moved there: a sysop's file that has since taken its name stays.
    if (status.kind != platform::EntryKind::regular || status.inode != inode ||
        (status.device != device && status.device != 0 && device != 0) || status.size != size)
      continue;
    // Keeping the line is what makes the next prune try this file again.
    if (const platform::Errno error = os.remove_file(path); !error.ok()) {
      report.warn("warning: " + path + " not removed: " + platform::error_text(error.number()));
      kept += line;
      kept += '\n';
      continue;
    }
    ++removed;
  }
  if (removed > 0)
    report.note("removed " + std::to_string(removed) + " file(s) older than " +
                std::to_string(keep_seconds / 86400) + " days from " + done_directory);
  return kept;
}

// The set-aside record's lines whose .tic is still in the bad directory.
std::string pruned_set_aside(std::string_view text, const std::string& bad_directory) {
  std::string kept;
  for (const std::string_view line : whole_lines(text)) {
    const std::vector<std::string_view> fields = split_fields(line);
    // Only the count and the .tic's name matter here; the line is copied back as it stands,
    // without being parsed further.
    if (fields.size() != 6 || fields[1].empty()) continue;
    if (platform::current().entry_kind(platform::make_path(
            bad_directory, std::string(fields[1]))) == platform::EntryKind::missing)
      continue;
    kept += line;
    kept += '\n';
  }
  return kept;
}

}  // namespace

DoneRecordPaths::DoneRecordPaths(const std::string& done_directory, const std::string& stem)
    : moved(platform::make_path(done_directory, stem + ".moved")),
      pruned(platform::make_path(done_directory, stem + ".pruned")),
      set_aside(platform::make_path(done_directory, stem + ".setaside")),
      last_run(platform::make_path(done_directory, stem + ".last")) {}

// The platform calls give a negative errno on failure, hence the changes of sign. The descriptor
// is closed before the result is judged, so the error paths do not leak it.
platform::Errno append_record(const std::string& path, const std::string& line) {
  platform::Platform& os = platform::current();
  const int fd = os.open_file(path, platform::OpenKind::state_append);
  if (fd < 0) return platform::Errno(-fd);
  const long written = os.append(fd, line.data(), line.size());
  os.close_file(fd);
  if (written < 0) return platform::Errno(static_cast<int>(-written));
  // A torn line is passed over by every reader.
  if (written != static_cast<long>(line.size())) return platform::Errno(ENOSPC);
  return {};
}

// The status is taken at the new path because a move to another file system gives the file a new
// device and inode. The fields go out in the order pruned_moved reads them: time, device, inode,
// size, name.
platform::Errno record_moved(const DoneRecordPaths& paths, const std::string& path) {
  platform::Platform& os = platform::current();
  platform::FileStatus status;
  if (const platform::Errno error = os.file_status(path, status); !error.ok()) return error;
  std::string line = std::to_string(os.wall_seconds());
  for (const std::uint64_t number : {status.device, status.inode}) {
    line += FIELD_SEPARATOR;
    line += std::to_string(number);
  }
  line += FIELD_SEPARATOR;
  line += std::to_string(status.size);
  line += FIELD_SEPARATOR;
  line += base_name(path);
  line += '\n';
  return append_record(paths.moved, line);
}

void prune_done_directory(const DoneRecordPaths& paths, const std::string& done_directory,
                          const std::optional<std::string>& bad_directory, int keep_days,
                          RunReport& report) {
  platform::Platform& os = platform::current();
  const std::int64_t now = os.wall_seconds();
  std::string stamp;
  if (read_record(paths.pruned, stamp).ok() && !stamp.empty()) {
    std::int64_t last = 0;
    // A stamp after now was written under a clock set ahead: the prune is due, as it would be
    // for a stamp that cannot be read.
    if (!stamp.empty() && stamp.back() == '\n') stamp.pop_back();
    // A stamp 86399 seconds old ends the call here, one of 86400 lets the prune go on. A missing,
    // empty or unreadable stamp does not reach this return, so the prune runs.
    if (read_number(stamp, last) && last <= now && now - last < PRUNE_EVERY_SECONDS) return;
  }
  // Both uses return before the new stamp is written, so the next run tries again instead of
  // waiting a day.
  const auto failed = [&](const std::string& path, platform::Errno error) {
    report.warn("warning: " + path + " not read: " + platform::state_error_text(error.number()) +
                "; nothing pruned");
  };
  std::string text;
  // With keep_days at 0 or below the moved files are kept for good, while the set-aside record is
  // still pruned below.
  if (keep_days > 0) {
    if (const platform::Errno error = read_record(paths.moved, text); !error.ok())
      return failed(paths.moved, error);
    // The widening to 64 bits comes before the multiplication: from 24856 days on, the product
    // would no longer fit a 32-bit int.
    const std::string kept =
        pruned_moved(text, done_directory, now, std::int64_t{keep_days} * 86400, report);
    // The files are already gone by now. If this write fails or the run is killed before it, the
    // next prune finds them missing and drops their lines then.
    if (kept != text) {
      if (const platform::Errno error = os.replace_file(paths.moved, kept); !error.ok())
        report.warn("warning: " + paths.moved +
                    " not written: " + platform::error_text(error.number()));
    }
  }
  if (bad_directory) {
    if (const platform::Errno error = read_record(paths.set_aside, text); !error.ok())
      return failed(paths.set_aside, error);
    const std::string kept = pruned_set_aside(text, *bad_directory);
    if (kept != text) (void)os.replace_file(paths.set_aside, kept);  // read again next time
  }
  // The stamp is written last, so a run killed during the prune leaves the old one and the work is
  // done again. It holds the time the prune began.
  if (const platform::Errno error = os.replace_file(paths.pruned, std::to_string(now) + "\n");
      !error.ok())
    report.warn("warning: " + paths.pruned + " not written: " +
                platform::error_text(error.number()) + "; the next run prunes again");
}

// Names pass through one_field as well as the reason, so the line has the six fields that
// read_set_aside insists on.
std::string set_aside_line(const SetAsideEntry& entry) {
  std::string line = std::to_string(entry.when);
  for (const std::string* field :
       {&entry.tic_target, &entry.tic_name, &entry.file_target, &entry.file_name, &entry.reason}) {
    line += FIELD_SEPARATOR;
    line += one_field(*field);
  }
  line += '\n';
  return line;
}

platform::Errno read_set_aside(const std::string& path, std::vector<SetAsideEntry>& entries) {
  entries.clear();
  std::string text;
  if (const platform::Errno error = read_record(path, text); !error.ok()) return error;
  for (const std::string_view line : whole_lines(text)) {
    const std::vector<std::string_view> fields = split_fields(line);
    SetAsideEntry entry;
    // The two file fields may be empty, for a .tic that went alone; the .tic's own two names may
    // not.
    if (fields.size() != 6 || !read_number(fields[0], entry.when) || fields[1].empty() ||
        fields[2].empty())
      continue;
    entry.tic_target = fields[1];
    entry.tic_name = fields[2];
    entry.file_target = fields[3];
    entry.file_name = fields[4];
    entry.reason = fields[5];
    entries.push_back(std::move(entry));
  }
  return {};
}

// A failed read returns before anything is written, so the record is not replaced by an empty one.
// Lines that read_set_aside passes over are lost in the rewrite, and every entry with this target
// goes, not just the first.
platform::Errno drop_set_aside(const std::string& path, const std::string& tic_target) {
  std::vector<SetAsideEntry> entries;
  if (const platform::Errno error = read_set_aside(path, entries); !error.ok()) return error;
  std::string text;
  for (const SetAsideEntry& entry : entries)
    if (entry.tic_target != tic_target) text += set_aside_line(entry);
  return platform::current().replace_file(path, text);
}

platform::Errno record_last_run(const DoneRecordPaths& paths, const std::string& summary) {
  return platform::current().replace_file(
      paths.last_run, std::to_string(platform::current().wall_seconds()) + FIELD_SEPARATOR +
                          one_field(summary) + "\n");
}

// Success with last unset means that no run's end is known: the record is missing, holds no whole
// line, or its first line does not parse. Only a read error is returned as one.
platform::Errno read_last_run(const DoneRecordPaths& paths, std::optional<LastRun>& last) {
  last.reset();
  std::string text;
  if (const platform::Errno error = read_record(paths.last_run, text); !error.ok()) return error;
  const std::vector<std::string_view> lines = whole_lines(text);
  if (lines.empty()) return {};
  const std::vector<std::string_view> fields = split_fields(lines.front());
  LastRun run;
  if (fields.size() != 2 || !read_number(fields[0], run.when)) return {};
  run.summary = fields[1];
  last = run;
  return {};
}

}  // namespace vornak
