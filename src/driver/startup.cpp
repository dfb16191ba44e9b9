#include "driver/startup.hpp"

#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "driver/done_move.hpp"
#include "driver/exactly_once.hpp"
#include "driver/leftovers.hpp"
#include "driver/options.hpp"
#include "driver/run_log.hpp"
#include "driver/run_report.hpp"
#include "driver/run_settings.hpp"
#include "driver/tic_pass.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/message_base.hpp"
#include "platform/platform.hpp"
#include "version.hpp"

namespace vornak {

const char* const BANNER_TEXT =
    "Vornak " VORNAK_VERSION " - posts FidoNet .tic announcements into a Kelvox BBS message base\n";
const char* const AUTHORSHIP_TEXT =
    "Written by the Vornak project; released under the MIT licence\n";

namespace {

// Once per run, so that the sysop learns why the recipients' counts stand still.
void warn_of_supplement_misfit(const MessageBase& base, RunReport& report) {
  if (base.usersup_fits_counts) return;
  report.warn("warning: USERS.SUP holds " + std::to_string(base.usersup_stream->length()) +
              " bytes, no whole number of " + std::to_string(base.usersup_record_size) +
              "-byte user records for " + std::to_string(base.conference_count) +
              " conferences and " + std::to_string(base.file_area_count) +
              " file areas: messages received are not counted");
}

// With --done: the moves of every posting whose .tic file is to go, then the journal rewritten
// with what could not be moved. false when a posted .tic file stays in the inbound.
bool finish_moves(const RunSettings& settings, MessageBase& base, RunReport& report,
                  ExactlyOnce& once) {
  const MoveResult moves =
      move_posted_tic_files(settings, base, report, once.done_directory(), once.posted());
  once.finish(moves.still_to_move, report);
  return moves.all_moved;
}

// The run proper, once the command line holds the five arguments.
int run(const char* const arguments[], const std::string& start_directory,
        const RunOptions& options, RunReport& report) {
  const StrandedFileWarning stranded_file_warning(report);
  const RunSettings settings = record_run_settings(arguments, start_directory);
  WorkBuffers buffers = allocate_work_buffers();

  // One run at a time per inbound once .tic files leave it, from before the base is read to the
  // last move; declared before the base, so that it is let go last.
  std::optional<ExactlyOnce> once;
  if (options.done_directory) {
    once.emplace(*options.done_directory, settings.ticdirectory);
    const std::string refused =
        options.dry_run ? once->read_journal(report) : once->take_turn(report);
    if (!refused.empty()) {
      report.warn(refused);
      return 1;
    }
  }

  // Declared after the settings and the buffers, so that it is closed first however the run ends.
  MessageBase base(settings.bbsmain);
  base.read_only = options.dry_run;
  base_open(base);
  warn_of_supplement_misfit(base, report);
  remove_leftovers(base, options, report);

  if (once) once->settle_earlier_runs(settings, buffers, base, report);
  try {
    tic_pass(settings, options, buffers, base, report, once ? &*once : nullptr);
  } catch (const FatalError&) {
    // The messages stored before the failure are whole: their .tic files go all the same.
    if (once && !options.dry_run) finish_moves(settings, base, report, *once);
    throw;
  }
  if (once && !options.dry_run && !finish_moves(settings, base, report, *once)) return 1;
  return 0;
}

}  // namespace

int start_up(int argc, const char* const argv[]) {
  CommandLine line = read_command_line(argc, argv);
  if (line.answered_with) return *line.answered_with;

  std::fputs(BANNER_TEXT, stdout);
  std::fputs(AUTHORSHIP_TEXT, stdout);
  if (argc - line.first_argument < RUN_ARGUMENTS) {
    std::fputs(USAGE_TEXT, stdout);
    return 1;
  }

  const std::string start_directory = platform::current().current_directory();
  RunLog log;
  const char* bbsmain = argv[line.first_argument + 2];
  if (!prepare_options(line.options, log, start_directory,
                       *bbsmain == '\0' ? std::string() : absolute_path(bbsmain, start_directory)))
    return 1;
  RunReport report(log, line.options.done_directory.has_value());
  report.started(argc, argv);
  for (const std::string& word : line.late_options)
    report.warn("warning: " + word + " after the five arguments is ignored; options go first");
  try {
    const int status = run(argv + line.first_argument, start_directory, line.options, report);
    report.ended(status);
    return status;
  } catch (const FatalError& failure) {
    report.fatal(failure.what(), failure.detail);
    report.ended(1);
    throw;
  } catch (const std::bad_alloc&) {
    report.fatal("Not enough memory!");
    report.ended(1);
    throw;
  }
}

}  // namespace vornak
