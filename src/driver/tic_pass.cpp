#include "driver/tic_pass.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "driver/arrival_check.hpp"
#include "driver/exactly_once.hpp"
#include "driver/poster.hpp"
#include "driver/standard_output.hpp"
#include "driver/text_rules.hpp"
#include "driver/tic_reader.hpp"
#include "driver/tic_scan.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/share_file.hpp"
#include "platform/case_blind.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

// The BBS finds the file in MWORK by the name in the header, so a file there whose name differs
// only in case is replaced under its own name rather than joined by a second one. A failed copy
// does not stop the posting: the announcement is worth having even without its file, and the
// failure is warned of here. The target's path when the copy was made.
Result<std::string> copy_into_mwork(const RunSettings& settings, bool dry_run,
                                    platform::CaseBlindResolver& resolver,
                                    const std::string& announced_name, RunReport& report,
                                    bool* busy = nullptr) {
  const std::string source = resolver.resolve(settings.ticdirectory, announced_name);
  const std::string target = resolver.resolve(settings.bbsmain, "MWORK/" + announced_name);
  platform::Platform& os = platform::current();
  // An announced file that a scanner or the mailer still holds open is waited for from the run's
  // one budget, and its .tic left for the next run when it stays so. A target that another
  // program holds (a caller downloading the old file) has the copy's own tries, then the warning.
  const int held = retried_while_busy(source, [&] {
    const int fd = os.open_file(source, platform::OpenKind::read_only);
    if (fd < 0) return -fd;
    os.close_file(fd);
    return 0;
  });
  const int error =
      platform::open_error_is_busy(held)
          ? held
          : (dry_run ? os.judge_copy(source, target) : os.copy_file(source, target)).number();
  if (error == 0) {
    if (!dry_run) {
      resolver.remember(target);
      report.copied();
    }
    return target;
  }
  if (busy != nullptr) *busy = platform::open_error_is_busy(held);
  const Failed failed{
      source + " not copied to " + target + ": " +
      (error == ELOOP ? "a symbolic link, which is never followed" : platform::error_text(error))};
  report.warn("warning: " + failed.reason);
  return failed;
}

// The announced file is processed: the rest of the File chunk as read (its newline puts the blank
// at the start of the next line, where the poster's report follows), then the conference number,
// which when invalid ends the run before anything is copied.
void start_processing(const RunSettings& settings, const MessageBase& base,
                      const AnnouncedFile& announced) {
  print_out("\nProcessing File: %s ", announced.chunk_rest.c_str());
  check_conference(base, settings.conferencenumber);
}

// --check: the announced file checked and copied, or why it is not yet to be announced. The file
// is checked before the copy, again just before it (it must not have changed since) and the copy
// must hold every byte that was checked.
Status checked_copy(const RunSettings& settings, bool dry_run, const MessageBase& base,
                    platform::CaseBlindResolver& resolver, TicReader& tic_text,
                    const AnnouncedFile& announced, RunReport& report) {
  const std::string source = resolver.resolve(settings.ticdirectory, announced.name);
  Arrival arrival = check_arrival(source, announced.name, read_tic_claims(tic_text));
  if (arrival.held_because) return Failed{std::move(*arrival.held_because)};
  // A file that is there as its .tic says is processed: its line comes before the last look.
  start_processing(settings, base, announced);
  if (std::optional<std::string> moved = changed_since(source, announced.name, arrival.checked))
    return Failed{std::move(*moved)};
  const Result<std::string> target =
      copy_into_mwork(settings, dry_run, resolver, announced.name, report);
  if (!target.ok()) return Failed{announced.name + " was not copied into MWORK"};
  if (dry_run) return {};
  platform::FileStatus copy;
  // A copy that cannot be looked at reads as empty: held, unless the checked file was empty too.
  (void)platform::current().file_status(*target, copy);
  if (copy.size != arrival.checked.size)
    return Failed{announced.name + ": the copy holds " + std::to_string(copy.size) + " bytes, " +
                  std::to_string(arrival.checked.size) + " were checked"};
  return {};
}

// The five-argument mode: the settings from the command line, and each .tic file read by its
// chunks for the area tag and the File line.
class AreaTagMode final : public RunMode {
 public:
  AreaTagMode(const char* const arguments[RUN_ARGUMENTS], const std::string& start_directory)
      : arguments_(arguments), start_directory_(start_directory) {}

  RunSettings settings() override { return record_run_settings(arguments_, start_directory_); }

  TicOutcome take(Run& run, const std::string& tic_name, TicReader& tic_text) override {
    platform::FileStatus identity;
    Result<AnnouncedFile> announced = read_tic_file(
        run.settings, tic_name, tic_text, run.once != nullptr ? &identity : nullptr, &run.report);
    if (!announced.ok()) return passed_over(tic_name, announced.reason());
    return take_announced_file(
        run, run.settings,
        AnnouncedTic{tic_name, std::move(*announced), identity, std::nullopt, {}}, tic_text);
  }

 private:
  const char* const* arguments_;
  const std::string& start_directory_;
};

}  // namespace

int run_five_arguments(const char* const arguments[RUN_ARGUMENTS],
                       const std::string& start_directory, const RunOptions& options,
                       RunReport& report) {
  AreaTagMode mode(arguments, start_directory);
  return run_over_inbound(mode, options, report);
}

TicOutcome take_announced_file(Run& run, const RunSettings& settings, const AnnouncedTic& tic,
                               TicReader& tic_text) {
  const RunOptions& options = run.options;
  platform::CaseBlindResolver& resolver = run.base.resolver;
  TicOutcome outcome;
  outcome.tic_name = tic.tic_name;
  const AnnouncedFile& announced = tic.announced;
  outcome.announced_name = announced.name;
  outcome.conference = settings.conferencenumber;

  if (options.check) {
    if (const Status copied = checked_copy(settings, options.dry_run, run.base, resolver, tic_text,
                                           announced, run.report);
        !copied.ok()) {
      outcome.reason = copied.reason();
      outcome.fate = TicFate::held;
      return outcome;
    }
  } else {
    start_processing(settings, run.base, announced);
    // A failed copy is warned of, and the announcement is posted all the same; but a file that
    // another program still holds is announced by the next run, with its copy.
    bool busy = false;
    (void)copy_into_mwork(settings, options.dry_run, resolver, announced.name, run.report, &busy);
    if (busy) {
      outcome.reason = announced.name + " is held by another program";
      outcome.fate = TicFate::held;
      return outcome;
    }
  }

  // A dry run's base is read-only: the posting makes every check and read and writes nothing.
  std::optional<ExactlyOnce::Witness> witness;
  if (run.once != nullptr && !options.dry_run)
    witness.emplace(*run.once,
                    JournalEntry{tic.tic_name, announced.name, settings.conferencenumber,
                                 tic.identity, tic_text.raw_crc32(), std::nullopt,
                                 header_subject(tic.subject.empty() ? tic.tic_name : tic.subject),
                                 std::nullopt});
  const MessageSource text =
      tic.message_text ? MessageSource(*tic.message_text) : MessageSource(tic_text);
  outcome.message_number =
      post_tic_message(settings, run.buffers, run.base, tic.tic_name, announced.name, text,
                       witness ? &*witness : nullptr, tic.subject);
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
  // Held open by another program (a scanner, the mailer still writing it): waited for as the
  // base's files are, then left for the next run (the pass tells it as held).
  if (retried_while_busy(
          path, [&] { return reader.open(path, identity) ? 0 : reader.open_error(); }) == 0)
    return true;
  if (platform::open_error_is_busy(reader.open_error())) return false;
  // Listed a moment ago and gone now: another program took it (a second job over the inbound).
  if (identity != nullptr && reader.open_error() == ENOENT) return false;
  note_failure(path, platform::open_error_text(reader.open_error()));
  error_hook("Unable to open: %s\n", upper_case(tic_name).c_str());
}

// The file is read once; the File-line search starts from its beginning again.
Result<AnnouncedFile> read_tic_file(const RunSettings& settings, const std::string& tic_name,
                                    TicReader& reader, platform::FileStatus* identity,
                                    RunReport* report) {
  if (!opened_for_the_pass(settings.ticdirectory, tic_name, reader, identity))
    return Failed{GONE_SINCE_LISTED};
  if (!tic_names_area(reader, settings.areatag)) return Failed{"other area"};
  reader.rewind();
  const std::optional<std::string> rest = find_file_line(reader);
  if (!rest) return Failed{"no File line in the first 11 chunks"};

  return judged_announcement(tic_name, *rest, std::string(announced_name_of(*rest)), report);
}

Result<AnnouncedFile> judged_announcement(const std::string& tic_name, std::string chunk_rest,
                                          std::string name, RunReport* report) {
  // Either of the last two is told too, as "TIC: why, passed over".
  const auto told = [&](std::string why) {
    if (report != nullptr) report->warn(tic_name + ": " + why + ", passed over");
    return Failed{std::move(why)};
  };
  const NameVerdict verdict = judge_announced_name(name);
  // The BBS could not open a file of that name, and Windows would open the device itself.
  if (verdict == NameVerdict::plain && platform::is_device_name(name))
    return told(name + " is the name of a device");
  switch (verdict) {
    case NameVerdict::plain:
      return AnnouncedFile{std::move(chunk_rest), std::move(name)};
    case NameVerdict::not_plain:
      return Failed{"\"" + name + "\" is not a plain name"};
    case NameVerdict::too_long:
      return told("announced file name longer than " + std::to_string(ANNOUNCED_NAME_CHARS) +
                  " characters");
    case NameVerdict::base_file:
      // The copy would put the hub's bytes in place of the BBS's own file.
      return told(name + " is a file of the message base");
  }
  return Failed{{}};
}

}  // namespace vornak
