/*
 * Chooses and starts the run that the command line asks for. start_up first lets the parsed line
 * answer by itself, passes a configuration file to configuration_run, and otherwise takes the
 * five-argument form. Both forms refuse bad combinations before prepare_options gets the log, then
 * make a RunReport over that log and post inside logged, which reports the start and the end
 * around the pass. A refusal is returned as exit status 1, while a FatalError goes on to the
 * caller once it has been reported.
 */
#include "driver/startup.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "driver/config_check.hpp"
#include "driver/config_pass.hpp"
#include "driver/configuration.hpp"
#include "driver/options.hpp"
#include "driver/result.hpp"
#include "driver/run_log.hpp"
#include "driver/run_report.hpp"
#include "driver/run_settings.hpp"
#include "driver/standard_output.hpp"
#include "driver/status.hpp"
#include "driver/tic_pass.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/shown_text.hpp"
#include "platform/platform.hpp"
#include "version.hpp"

namespace vornak {

// The extern declarations in startup.hpp give both texts external linkage; a const at namespace
// scope is otherwise private to its file, and other users would fail to link.
const char* const BANNER_TEXT =
    "Vornak " VORNAK_VERSION " - posts FidoNet .tic announcements into a Kelvox BBS message base\n";
const char* const AUTHORSHIP_TEXT =
    "Written by the Vornak project; released under the MIT licence\n";

namespace {

// The logged run of one mode, its failures logged before they go on to main.
template <typename Body>
int logged(RunReport& report, int argc, const char* const argv[], Body run) {
  report.started(argc, argv);
  // An exception skips the ended call after run(), so each handler writes the end itself, with
  // status 1, and rethrows the same object for the caller.
  try {
    const int status = run();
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

// Returns the exit status, so that a caller can refuse and leave in one statement; those with
// several lines to print discard it and return 1 afterwards.
int refuse_configuration(const std::string& message) {
  begin_error_line();
  std::fprintf(stderr, "vornak: %s\n", escaped(message).c_str());
  return 1;
}

// vornak --config FILE: the file read whole before anything else is opened, the command line's
// options over its values.
int configuration_run(int argc, const char* const argv[], CommandLine& line) {
  RunOptions& options = line.options;
  // A run would post for real what the sysop meant only to see.
  if (options.sample_file && !options.check_config)
    return refuse_configuration("--sample goes with --check-config");
  if (line.first_argument < argc)
    return refuse_configuration(
        "--config takes no other arguments: " + std::string(argv[line.first_argument]) +
        " is one; the file names the base and the inbound");
  const std::string start_directory = platform::current().current_directory();
  std::vector<std::string> unknown_keys;
  const Result<Configuration> read = read_configuration(
      *options.config_file, start_directory, options.check_config ? &unknown_keys : nullptr);
  if (!read.ok()) {
    // One line for each fault: every unknown key, then what stopped the reading.
    const std::string& reason = read.reason();
    // Splits the reason at its newlines. For "a\nb" (3 characters) the first turn prints "a" and
    // moves to 2; the second finds no newline, is cut to 3, prints "b" and moves to 4, past the
    // end. The <= makes an empty reason still print one line.
    for (std::size_t at = 0; at <= reason.size();) {
      const std::size_t end = std::min(reason.find('\n', at), reason.size());
      (void)refuse_configuration(reason.substr(at, end - at));
      at = end + 1;
    }
    return 1;
  }
  const Configuration& config = *read;
  // Comes before the modes below, so --check-config, --status and --release on such a file end
  // here as well, with status 0.
  if (config.sets_nothing) {
    std::fprintf(stderr, "vornak: %s sets nothing yet (every line is a comment): nothing to do\n",
                 escaped(config.path).c_str());
    return 0;
  }
  if (const std::optional<std::string> warning = password_exposure(config)) {
    begin_error_line();
    std::fprintf(stderr, "vornak: warning: %s\n", escaped(*warning).c_str());
  }
  if (options.check_config) return check_configuration(config, options.sample_file, unknown_keys);
  if (options.status || options.release) {
    if (options.status && options.release)
      return refuse_configuration("--status and --release go one at a time");
    // An empty directory on the command line counts as none here, and the file's value is used.
    const std::string done = options.done_directory && !options.done_directory->empty()
                                 ? absolute_path(*options.done_directory, start_directory)
                                 : config.done;
    if (options.status) return show_status(config, done);
    if (!options.log_file && config.log) options.log_file = config.log;
    // release_set_aside and prepare_options must work with the same directory, so the resolved one
    // replaces what was given.
    options.done_directory = done;
    RunLog log;
    if (!prepare_options(options, log, start_directory, config.bbsmain)) return 1;
    RunReport report(log);
    report.started(argc, argv);
    return release_set_aside(config, done, *options.release, report);
  }
  // The done directory is checked with the options; the inbound and bad ones here, so that a
  // typo in either ends the run before anything is read.
  for (const auto& [key, path] :
       {std::pair{"inbound", std::optional(config.inbound)}, std::pair{"bad", config.bad}}) {
    platform::FileStatus status;
    if (path) (void)platform::current().file_status(*path, status);
    if (path && status.kind != platform::EntryKind::directory)
      return refuse_configuration(config.path + ": " + key + " " + *path + ": no such directory");
  }
  // The paths the run will use, the command line's over the file's, against each other.
  Configuration used = config;
  // The copy serves this comparison alone: the run below gets config itself and finds the
  // overriding paths in options.
  if (options.done_directory && !options.done_directory->empty())
    used.done = absolute_path(*options.done_directory, start_directory);
  if (options.log_file && !options.log_file->empty())
    used.log = absolute_path(*options.log_file, start_directory);
  if (const std::vector<std::string> conflicts = paths_in_conflict(used); !conflicts.empty()) {
    for (const std::string& conflict : conflicts) (void)refuse_configuration(conflict);
    return 1;
  }

  // Written this late so that the check, status and release modes, and the refusals above, print
  // no banner.
  write_out(BANNER_TEXT);
  write_out(AUTHORSHIP_TEXT);
  if (options.no_check)
    options.check = false;
  else if (!options.check)
    options.check = config.check;
  if (!options.done_directory) options.done_directory = config.done;
  if (!options.log_file && config.log) options.log_file = config.log;
  RunLog log;
  if (!prepare_options(options, log, start_directory, config.bbsmain)) return 1;
  RunReport report(log);
  // The lambda holds references to locals of this function, which still exist because logged calls
  // it before it returns.
  return logged(report, argc, argv, [&] {
    const int status = run_configuration(config, options, report);
    // A run that failed ends with what failed, as a five-argument run's output does.
    if (status != 1) write_out(report.summary_line(options.dry_run) + "\n");
    return status;
  });
}

}  // namespace

int start_up(int argc, const char* const argv[]) {
  CommandLine line = read_command_line(argc, argv);
  if (line.answered_with) return *line.answered_with;
  if (line.options.config_file) return configuration_run(argc, argv, line);
  // These options work on a configuration file. With several given, the message names the first in
  // the order below: --status with --release is reported as --status.
  if (line.options.check_config || line.options.no_check || line.options.status ||
      line.options.release || line.options.sample_file)
    return refuse_configuration(std::string(line.options.check_config ? "--check-config"
                                            : line.options.no_check   ? "--no-check"
                                            : line.options.status     ? "--status"
                                            : line.options.release    ? "--release"
                                                                      : "--sample") +
                                " goes with --config FILE");
  if (line.options.after_posting && !line.options.done_directory)
    return refuse_configuration("--after-posting goes with --done DIR");

  write_out(BANNER_TEXT);
  write_out(AUTHORSHIP_TEXT);
  if (argc - line.first_argument < RUN_ARGUMENTS) {
    write_out(USAGE_TEXT);
    return 1;
  }

  const std::string start_directory = platform::current().current_directory();
  RunLog log;
  const char* bbsmain = argv[line.first_argument + 2];
  // absolute_path would turn an empty bbsmain into the start directory, so the empty text is
  // passed on as it is.
  if (!prepare_options(line.options, log, start_directory,
                       *bbsmain == '\0' ? std::string() : absolute_path(bbsmain, start_directory)))
    return 1;
  RunReport report(log);
  return logged(report, argc, argv, [&] {
    // Warned about inside the logged run, so that the warnings come after the report's start.
    for (const std::string& word : line.late_options)
      report.warn("warning: " + word + " after the five arguments is ignored; options go first");
    return run_five_arguments(argv + line.first_argument, start_directory, line.options, report);
  });
}

}  // namespace vornak
