#include "driver/inbound_run.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "driver/exactly_once.hpp"
#include "driver/leftovers.hpp"
#include "driver/standard_output.hpp"
#include "driver/text_rules.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/share_file.hpp"
#include "msgbase/shared_base.hpp"
#include "msgbase/shown_text.hpp"
#include "platform/case_blind.hpp"
#include "platform/platform.hpp"

namespace vornak {

TicOutcome passed_over(const std::string& tic_name, std::string reason) {
  TicOutcome outcome;
  outcome.tic_name = tic_name;
  outcome.reason = std::move(reason);
  return outcome;
}

namespace {

bool is_tic_name(std::string_view name) {
  static constexpr std::string_view EXTENSION = ".tic";
  return name.size() > EXTENSION.size() && name.front() != '.' &&
         platform::equal_ignoring_case(name.substr(name.size() - EXTENSION.size()), EXTENSION);
}

// No command interpreter: a directory name must never be able to run a command. A directory that
// cannot be entered ends the run.
void enter_tic_directory(const RunSettings& settings) {
  if (const platform::Errno error = platform::current().change_directory(settings.ticdirectory);
      !error.ok()) {
    note_failure(settings.ticdirectory, platform::error_text(error.number()));
    error_hook("Unable to open: %s\n", settings.ticdirectory_as_given.c_str());
  }
}

// The .tic files of a directory, read once: regular files (a symbolic link counts as what it
// points to) whose name ends in ".tic" in any case and does not begin with ".", in ascending
// byte order, so that a run is reproducible. The reading serves resolver's later lookups in the
// directory too. Ends the run through error_hook, naming the directory as shown, when the
// directory cannot be read.
std::vector<std::string> tic_files_in(platform::CaseBlindResolver& resolver,
                                      const std::string& directory, const std::string& shown_as) {
  std::vector<std::string> names;
  const platform::Errno error =
      resolver.read_directory(directory, [&](std::string_view name, platform::EntryKind kind) {
        if ((kind == platform::EntryKind::regular ||
             platform::listed_name_is_unspellable(name, kind)) &&
            is_tic_name(name))
          names.emplace_back(name);
      });
  if (!error.ok()) {
    note_failure(directory, platform::error_text(error.number()));
    error_hook("Unable to open: %s\n", shown_as.c_str());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Before a .tic file is read: a stop signal ends the run here, and true when the file is left
// unread (an earlier run posted it; its name holds a control byte, which is reported).
bool passed_over_unread(const std::string& tic_name, const ExactlyOnce* once, RunReport& report) {
  // A stop signal is noted while a .tic file is dealt with and obeyed here, so that no message
  // is cut in half.
  if (platform::current().stop_requested()) error_hook("%s", STOPPED_BY_SIGNAL);
  // Posted by an earlier run that was stopped before its moves: moved at the end, not read.
  if (once != nullptr && once->posted_before(tic_name)) return true;
  // The name would become the message's subject, where a control byte reaches the terminals of
  // the BBS's callers: such a .tic is passed over, and shown as the log shows it.
  if (has_control_byte(tic_name)) {
    print_out("\nReading... %s", escaped(tic_name).c_str());
    report.warn(tic_name + ": its name holds a control byte, passed over");
    report.record(passed_over(tic_name, "its name holds a control byte"));
    return true;
  }
  // Listed with "?" in place of what the code page cannot spell: no open could find it by that
  // name, and it would stay in the inbound unseen.
  if (platform::listed_name_is_unspellable(tic_name, platform::EntryKind::other)) {
    print_out("\nReading... %s", escaped(tic_name).c_str());
    report.warn(tic_name + ": its name cannot be spelled in the code page, passed over");
    report.record(passed_over(tic_name, "its name cannot be spelled in the code page"));
    return true;
  }
  return false;
}

// Makes the tic directory current, then deals with each .tic file in turn and prints the closing
// line. Returns when every file is done; a failure ends the run through error_hook.
void tic_pass(Run& run, RunMode& mode) {
  enter_tic_directory(run.settings);
  // The base's resolver, so that MWORK is read once a run for the base's files and the copies.
  const std::vector<std::string> tic_names = tic_files_in(
      run.base.resolver, run.settings.ticdirectory, run.settings.ticdirectory_as_given);
  if (run.once != nullptr) run.once->expect_postings(tic_names.size());
  mode.listed(run, tic_names);
  TicReader tic_text;
  for (const std::string& tic_name : tic_names) {
    if (passed_over_unread(tic_name, run.once, run.report)) continue;
    print_out("\nReading... %s", tic_name.c_str());
    TicOutcome outcome = mode.take(run, tic_name, tic_text);
    // Another program held the .tic open for longer than the run would wait: the next run takes
    // it, and this one goes on.
    if (outcome.fate == TicFate::passed_over &&
        platform::open_error_is_busy(tic_text.open_error())) {
      outcome.fate = TicFate::held;
      outcome.reason = "held by another program";
      run.report.warn("warning: " + tic_name + ": held by another program, left for the next run");
    }
    run.report.record(std::move(outcome));
  }
  write_out("\nNo .tic files to process!\n");
}

}  // namespace

int run_over_inbound(RunMode& mode, const RunOptions& options, RunReport& report) {
  const StrandedFileWarning stranded_file_warning(report);
  reset_busy_budget();
  const RunSettings settings = mode.settings();
  WorkBuffers buffers = allocate_work_buffers();

  // One run at a time per inbound once .tic files leave it, from before the base is read to the
  // last move; declared before the base, so that it is let go last.
  std::optional<ExactlyOnce> once;
  if (options.done_directory) {
    once.emplace(*options.done_directory, settings.ticdirectory);
    if (const Status begun = once->begin(options.dry_run, report); !begun.ok()) {
      report.warn(begun.reason());
      return 1;
    }
    if (const Status opened = mode.open_state(*once); !opened.ok()) {
      report.warn(opened.reason());
      return 1;
    }
  }

  // Declared after the settings and the buffers, so that it is closed first however the run ends.
  MessageBase base(settings.bbsmain);
  open_base_for_run(base, options, report);
  if (!settings.shared_settings_made) {
    if (const std::string warning = shared_base_warning(settings.bbsmain); !warning.empty())
      report.warn("warning: " + warning);
  }
  Run run{settings, options, buffers, base, report, once ? &*once : nullptr};

  const auto pass = [&] {
    try {
      tic_pass(run, mode);
    } catch (const FatalError&) {
      mode.pass_ended(run);
      throw;
    }
    mode.pass_ended(run);
  };
  bool all_moved = true;
  if (!once) {
    pass();
  } else {
    // A killed run's message is looked for as that run made it.
    once->settle_earlier_runs(settings, buffers, base, report,
                              [&](const JournalEntry& entry, TicReader& tic) {
                                return mode.rendering_of(run, entry, tic);
                              });
    const PostedFiles files{
        [&](const JournalEntry& entry) { return mode.after_posting(run, entry); },
        [&](const std::string& path) { mode.moved_into_done(run, path); }};
    all_moved = once->pass_then_move(settings, base, report, options.dry_run, pass, files);
    if (!options.dry_run) mode.moves_ended(run);
  }
  if (!all_moved) return 1;
  return report.set_aside() > 0 ? SET_ASIDE_STATUS : 0;
}

}  // namespace vornak
