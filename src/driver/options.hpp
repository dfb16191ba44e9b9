// The options that come before the five arguments, GNU style. None of them is needed: without
// one, every byte of output and of the base is what it always was, so existing batch jobs keep
// working. What an option adds goes to standard error and to the log, never between the lines
// on standard output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/after_posting.hpp"
#include "driver/run_log.hpp"

namespace vornak {

// The usage text of the five arguments, as the run prints it when they are too few: the DOS
// program's own text, word for word. It ends with a newline.
extern const char* const USAGE_TEXT;

struct RunOptions {
  bool check = false;                         // --check: hold a .tic whose file is not there whole
  bool dry_run = false;                       // --dry-run: read and judge, write nothing
  std::optional<std::string> done_directory;  // --done DIR: where posted .tic files go, as given
  std::optional<std::string> log_file;        // --log FILE, as given
  std::optional<std::string> config_file;     // --config FILE, as given
  bool no_check = false;                      // --no-check: the configuration's check off
  bool check_config = false;                  // --check-config: check the configuration only
  std::optional<std::string> sample_file;     // --sample FILE: the .tic --check-config shows
  // --after-posting WORD: what becomes of a posted .tic's file, over the configuration's; the
  // five-argument run takes it with --done only, and keeps the file without it.
  std::optional<AfterPosting> after_posting;
  bool status = false;                 // --status: with --config, what waits and why
  std::optional<std::string> release;  // --release NAME: with --config, a set-aside .tic back
};

struct CommandLine {
  RunOptions options;
  int first_argument = 1;  // argv index of "name", the first of the five arguments
  // Set when the command line is answered without a run: --help or --version (0), or an option
  // that cannot be read or one of the options after the five arguments (1, after a line on
  // standard error).
  std::optional<int> answered_with;
  // Words after the five arguments that look like options but are none of ours (-x, --bogus).
  // They are ignored, as every argument after the fifth always was, with a warning, since a typo
  // of an option there is lost otherwise.
  std::vector<std::string> late_options;
};

// Reads the options with getopt_long in the mode that stops at the first argument that is no
// option ("+"), so that a conference number like "-3" is never taken for one; "--" ends them.
// --help and --version print their text on standard output here. A word after the five arguments
// that getopt_long would take for one of the options refuses the run.
CommandLine read_command_line(int argc, const char* const argv[]);

// Makes the --done directory absolute against start_directory (the pass changes directory) and
// checks that it is a directory, and opens the --log file into log, never one of the files of the
// base under bbsmain (absolute; empty when the argument is). false, after a line on standard
// error, when either cannot be had: the run does nothing then.
bool prepare_options(RunOptions& options, RunLog& log, const std::string& start_directory,
                     const std::string& bbsmain);

// The --help text: both forms of the command line, the five arguments with examples, the
// options, the exit statuses and the manual pages.
std::string help_text();

}  // namespace vornak
