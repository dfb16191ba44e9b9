// What both modes do with one .tic file of the inbound once they have found what it announces
// (its open for the pass, the name rules, the check, the copy into MWORK and the posting), and
// the five-argument mode's own take: the area tag of the command line found in the file's chunks,
// then its File line. The run around them is inbound_run.hpp's.
#pragma once

#include <optional>
#include <string>

#include "driver/inbound_run.hpp"
#include "driver/options.hpp"
#include "driver/result.hpp"
#include "driver/run_report.hpp"
#include "driver/run_settings.hpp"
#include "driver/tic_reader.hpp"
#include "platform/platform.hpp"

namespace vornak {

// The five-argument run (arguments are the five, argument 1 first): the .tic files of the area
// tag in the tic directory, posted into the conference for the recipient. With --done the .tic
// files that an earlier run posted are left alone, each posting is journaled, and a .tic file
// gone since the listing (taken by another program) is passed over. Its exit status (see
// run_over_inbound); a failure ends the run through error_hook.
int run_five_arguments(const char* const arguments[RUN_ARGUMENTS],
                       const std::string& start_directory, const RunOptions& options,
                       RunReport& report);

struct AnnouncedFile {
  std::string chunk_rest;  // the rest of the File chunk as read, for the progress line
  std::string name;        // plain
};

// The log's reason for a .tic file that another program took between the listing and its read.
inline constexpr const char* GONE_SINCE_LISTED =
    "gone since the inbound was listed: taken by another program";

// Reads the .tic file of the directory into reader; false for a file gone since the listing
// (only when identity is asked for, with --done), and a file that cannot be opened ends the run
// with "Unable to open: %s\n" and the .tic file's name in capitals.
bool opened_for_the_pass(const std::string& directory, const std::string& tic_name,
                         TicReader& reader, platform::FileStatus* identity);

// What the five-argument mode reads of one .tic file of the tic directory, read once into reader
// (where the poster finds its text afterwards): the area test, then the File-line search from the
// file's start again, and the name rules. The announced file, or why there is none: another area,
// no File line in the first chunks, or as judged_announcement says. With identity, the status of
// the file read is kept there, and a file that has gone since the listing is passed over rather
// than ending the run. A file that cannot be opened ends the run through error_hook.
Result<AnnouncedFile> read_tic_file(const RunSettings& settings, const std::string& tic_name,
                                    TicReader& reader, platform::FileStatus* identity = nullptr,
                                    RunReport* report = nullptr);

// What becomes of the announced file name of a .tic file, by the name rules: the announced file
// (chunk_rest is shown in its Processing line), or why it is passed over: not plain, too long for
// the header, a file of the message base. The last two are warned of through report, when given.
Result<AnnouncedFile> judged_announcement(const std::string& tic_name, std::string chunk_rest,
                                          std::string name, RunReport* report);

// A .tic file that announces a plain name, with the identity of the file that was read.
struct AnnouncedTic {
  std::string tic_name;
  AnnouncedFile announced;
  platform::FileStatus identity;
  // An announcement made from a template: the message's text (lines ended by line feeds) and
  // its subject, posted in place of the .tic file's text and name. Neither: the .tic's own.
  std::optional<std::string> message_text;
  std::string subject;
};

// The announced file checked (options.check) and copied, then the .tic posted into the
// conference of settings (the run's, or a configured area's; journaled through run.once), or
// judged by a dry run.
TicOutcome take_announced_file(Run& run, const RunSettings& settings, const AnnouncedTic& tic,
                               TicReader& tic_text);

}  // namespace vornak
