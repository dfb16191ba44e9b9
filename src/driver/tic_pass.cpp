#include "driver/tic_pass.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "driver/arrival_check.hpp"
#include "driver/exactly_once.hpp"
#include "driver/poster.hpp"
#include "driver/text_rules.hpp"
#include "driver/tic_reader.hpp"
#include "driver/tic_scan.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/share_file.hpp"
#include "platform/case_blind.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

bool is_tic_name(std::string_view name) {
  static constexpr std::string_view EXTENSION = ".tic";
  return name.size() > EXTENSION.size() && name.front() != '.' &&
         platform::equal_ignoring_case(name.substr(name.size() - EXTENSION.size()), EXTENSION);
}

}  // namespace

// No command interpreter: a directory name must never be able to run a command.
void enter_tic_directory(const RunSettings& settings) {
  if (const platform::Errno error = platform::current().change_directory(settings.ticdirectory);
      !error.ok()) {
    note_failure(settings.ticdirectory, platform::error_text(error.number()));
    error_hook("Unable to open: %s\n", settings.ticdirectory_as_given.c_str());
  }
}

namespace {

TicReading passed_over(std::string reason, std::string warning = {}) {
  TicReading reading;
  reading.passed_over_because = std::move(reason);
  reading.warning = std::move(warning);
  return reading;
}

// The BBS finds the file in MWORK by the name in the header, so a file there whose name differs
// only in case is replaced under its own name rather than joined by a second one. A failed copy
// does not stop the posting: the announcement is worth having even without its file. The
// target's path when the copy was made.
std::optional<std::string> copy_into_mwork(const RunSettings& settings, bool dry_run,
                                           platform::CaseBlindResolver& resolver,
                                           const std::string& announced_name, RunReport& report) {
  const std::string source = resolver.resolve(settings.ticdirectory, announced_name);
  const std::string target = resolver.resolve(settings.bbsmain, "MWORK/" + announced_name);
  platform::Platform& os = platform::current();
  const int error =
      (dry_run ? os.judge_copy(source, target) : os.copy_file(source, target)).number();
  if (error == 0) {
    if (!dry_run) {
      resolver.remember(target);
      report.copied();
    }
    return target;
  }
  report.warn(
      "warning: " + source + " not copied to " + target + ": " +
      (error == ELOOP ? "a symbolic link, which is never followed" : platform::error_text(error)));
  return std::nullopt;
}

// The announced file is processed: the rest of the File chunk as read (its newline puts the blank
// at the start of the next line, where the poster's report follows), then the conference number,
// which when invalid ends the run before anything is copied.
void start_processing(const RunSettings& settings, const MessageBase& base,
                      const AnnouncedFile& announced) {
  std::printf("\nProcessing File: %s ", announced.chunk_rest.c_str());
  check_conference(base, settings.conferencenumber);
}

// --check: why the announced file is not yet to be announced, or nothing. The file is checked
// before the copy, again just before it (it must not have changed since) and the copy must hold
// every byte that was checked.
std::optional<std::string> checked_copy(const RunSettings& settings, bool dry_run,
                                        const MessageBase& base,
                                        platform::CaseBlindResolver& resolver, TicReader& tic_text,
                                        const AnnouncedFile& announced, RunReport& report) {
  const std::string source = resolver.resolve(settings.ticdirectory, announced.name);
  Arrival arrival = check_arrival(source, announced.name, read_tic_claims(tic_text));
  if (arrival.held_because) return std::move(arrival.held_because);
  // A file that is there as its .tic says is processed: its line comes before the last look.
  start_processing(settings, base, announced);
  if (std::optional<std::string> moved = changed_since(source, announced.name, arrival.checked))
    return moved;
  const std::optional<std::string> target =
      copy_into_mwork(settings, dry_run, resolver, announced.name, report);
  if (!target) return announced.name + " was not copied into MWORK";
  if (dry_run) return std::nullopt;
  platform::FileStatus copy;
  // A copy that cannot be looked at reads as empty: held, unless the checked file was empty too.
  (void)platform::current().file_status(*target, copy);
  if (copy.size != arrival.checked.size)
    return announced.name + ": the copy holds " + std::to_string(copy.size) + " bytes, " +
           std::to_string(arrival.checked.size) + " were checked";
  return std::nullopt;
}

// One .tic file after its reading line: passed over, held, posted, or judged by a dry run.
TicOutcome take_tic_file(const RunSettings& settings, const RunOptions& options,
                         WorkBuffers& buffers, MessageBase& base,
                         platform::CaseBlindResolver& resolver, const std::string& tic_name,
                         TicReader& tic_text, RunReport& report, ExactlyOnce* once) {
  TicOutcome outcome;
  outcome.tic_name = tic_name;
  platform::FileStatus identity;
  const TicReading reading =
      read_tic_file(settings, tic_name, tic_text, once != nullptr ? &identity : nullptr);
  if (!reading.warning.empty()) report.warn(reading.warning);
  if (!reading.announced) {
    outcome.reason = reading.passed_over_because;
    return outcome;
  }
  return take_announced_file(settings, options, buffers, base, resolver,
                             AnnouncedTic{tic_name, *reading.announced, identity, std::nullopt, {}},
                             tic_text, report, once);
}

}  // namespace

TicOutcome take_announced_file(const RunSettings& settings, const RunOptions& options,
                               WorkBuffers& buffers, MessageBase& base,
                               platform::CaseBlindResolver& resolver, const AnnouncedTic& tic,
                               TicReader& tic_text, RunReport& report, ExactlyOnce* once) {
  TicOutcome outcome;
  outcome.tic_name = tic.tic_name;
  const AnnouncedFile& announced = tic.announced;
  outcome.announced_name = announced.name;
  outcome.conference = settings.conferencenumber;

  if (options.check) {
    if (std::optional<std::string> held =
            checked_copy(settings, options.dry_run, base, resolver, tic_text, announced, report)) {
      outcome.reason = std::move(*held);
      outcome.fate = TicFate::held;
      return outcome;
    }
  } else {
    start_processing(settings, base, announced);
    copy_into_mwork(settings, options.dry_run, resolver, announced.name, report);
  }

  // A dry run's base is read-only: the posting makes every check and read and writes nothing.
  std::optional<ExactlyOnce::Witness> witness;
  if (once != nullptr && !options.dry_run)
    witness.emplace(
        *once, JournalEntry{tic.tic_name, announced.name, settings.conferencenumber, tic.identity,
                            tic_text.raw_crc32(), std::nullopt,
                            header_subject(tic.subject.empty() ? tic.tic_name : tic.subject),
                            std::nullopt});
  const MessageSource text =
      tic.message_text ? MessageSource(*tic.message_text) : MessageSource(tic_text);
  outcome.message_number = post_tic_message(settings, buffers, base, tic.tic_name, announced.name,
                                            text, witness ? &*witness : nullptr, tic.subject);
  if (options.dry_run) {
    platform::FileStatus file;
    // A file that cannot be looked at reads as missing, which the size below tells.
    (void)platform::current().file_status(resolver.resolve(settings.ticdirectory, announced.name),
                                          file);
    outcome.file_size = file.kind == platform::EntryKind::missing ? -1 : file.size;
    outcome.fate = TicFate::would_post;
    return outcome;
  }
  outcome.fate = TicFate::posted;
  return outcome;
}

bool opened_for_the_pass(const std::string& directory, const std::string& tic_name,
                         TicReader& reader, platform::FileStatus* identity) {
  const std::string path = make_path(directory, tic_name);
  if (reader.open(path, identity)) return true;
  // Listed a moment ago and gone now: another program took it (a second job over the inbound).
  if (identity != nullptr && reader.open_error() == ENOENT) return false;
  note_failure(path, platform::open_error_text(reader.open_error()));
  error_hook("Unable to open: %s\n", upper_case(tic_name).c_str());
}

bool passed_over_unread(const std::string& tic_name, const ExactlyOnce* once, RunReport& report) {
  // A stop signal is noted while a .tic file is dealt with and obeyed here, so that no message
  // is cut in half.
  if (platform::current().stop_requested()) error_hook("%s", STOPPED_BY_SIGNAL);
  // Posted by an earlier run that was stopped before its moves: moved at the end, not read.
  if (once != nullptr && once->posted_before(tic_name)) return true;
  // The name would become the message's subject, where a control byte reaches the terminals of
  // the BBS's callers: such a .tic is passed over, and shown as the log shows it.
  if (has_control_byte(tic_name)) {
    std::printf("\nReading... %s", escaped(tic_name).c_str());
    report.warn(tic_name + ": its name holds a control byte, passed over");
    TicOutcome outcome;
    outcome.tic_name = tic_name;
    outcome.reason = "its name holds a control byte";
    report.record(std::move(outcome));
    return true;
  }
  return false;
}

// The file is read once; the File-line search starts from its beginning again.
TicReading read_tic_file(const RunSettings& settings, const std::string& tic_name,
                         TicReader& reader, platform::FileStatus* identity) {
  if (!opened_for_the_pass(settings.ticdirectory, tic_name, reader, identity))
    return passed_over(GONE_SINCE_LISTED);
  if (!tic_names_area(reader, settings.areatag)) return passed_over("other area");
  reader.rewind();
  const std::optional<std::string> rest = find_file_line(reader);
  if (!rest) return passed_over("no File line in the first 11 chunks");

  return judged_announcement(tic_name, *rest, std::string(announced_name_of(*rest)));
}

TicReading judged_announcement(const std::string& tic_name, std::string chunk_rest,
                               std::string name) {
  switch (judge_announced_name(name)) {
    case NameVerdict::plain:
      return TicReading{AnnouncedFile{std::move(chunk_rest), std::move(name)}, {}, {}};
    case NameVerdict::not_plain:
      return passed_over("\"" + name + "\" is not a plain name");
    case NameVerdict::too_long: {
      const std::string why =
          "announced file name longer than " + std::to_string(ANNOUNCED_NAME_CHARS) + " characters";
      return passed_over(why, tic_name + ": " + why + ", passed over");
    }
    case NameVerdict::base_file:
      // The copy would put the hub's bytes in place of the BBS's own file.
      return passed_over(name + " is a file of the message base",
                         tic_name + ": " + name + " is a file of the message base, passed over");
  }
  return {};
}

std::vector<std::string> tic_files_in(platform::CaseBlindResolver& resolver,
                                      const std::string& directory, const std::string& shown_as) {
  std::vector<std::string> names;
  const platform::Errno error =
      resolver.read_directory(directory, [&](std::string_view name, platform::EntryKind kind) {
        if (kind == platform::EntryKind::regular && is_tic_name(name)) names.emplace_back(name);
      });
  if (!error.ok()) {
    note_failure(directory, platform::error_text(error.number()));
    error_hook("Unable to open: %s\n", shown_as.c_str());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void tic_pass(const RunSettings& settings, const RunOptions& options, WorkBuffers& buffers,
              MessageBase& base, RunReport& report, ExactlyOnce* once) {
  enter_tic_directory(settings);
  // The base's resolver, so that MWORK is read once a run for the base's files and the copies.
  platform::CaseBlindResolver& resolver = base.resolver;
  const std::vector<std::string> tic_names =
      tic_files_in(resolver, settings.ticdirectory, settings.ticdirectory_as_given);
  if (once != nullptr) once->expect_postings(tic_names.size());
  TicReader tic_text;

  for (const std::string& tic_name : tic_names) {
    if (passed_over_unread(tic_name, once, report)) continue;
    std::printf("\nReading... %s", tic_name.c_str());
    report.record(take_tic_file(settings, options, buffers, base, resolver, tic_name, tic_text,
                                report, once));
  }
  std::fputs("\nNo .tic files to process!\n", stdout);
}

}  // namespace vornak
