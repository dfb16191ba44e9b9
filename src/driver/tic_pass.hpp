// The run's main loop: every .tic file of the tic directory, in turn; those of the area that
// announce a plain file name have their file copied into MWORK and their text posted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/options.hpp"
#include "driver/run_report.hpp"
#include "driver/run_settings.hpp"
#include "driver/tic_reader.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/message_base.hpp"
#include "platform/case_blind.hpp"

namespace vornak {

class ExactlyOnce;

// Makes the tic directory current, then deals with each .tic file and prints the closing line.
// What became of each file is recorded in report; options say how to deal with them. With once
// (--done), the .tic files that an earlier run posted are left alone, each posting is journaled,
// and a .tic file gone since the listing (taken by another program) is passed over. Returns when
// every file is done; a failure ends the run through error_hook.
void tic_pass(const RunSettings& settings, const RunOptions& options, WorkBuffers& buffers,
              MessageBase& base, RunReport& report, ExactlyOnce* once = nullptr);

struct AnnouncedFile {
  std::string chunk_rest;  // the rest of the File chunk as read, for the progress line
  std::string name;        // plain
};

// The log's reason for a .tic file that another program took between the listing and its read.
inline constexpr const char* GONE_SINCE_LISTED =
    "gone since the inbound was listed: taken by another program";

// --- the steps of the pass that both ways of reading a .tic share ----------------------------

// Makes the tic directory current; a directory that cannot be entered ends the run.
void enter_tic_directory(const RunSettings& settings);

// Before a .tic file is read: a stop signal ends the run here, and true when the file is left
// unread (an earlier run posted it; its name holds a control byte, which is reported).
bool passed_over_unread(const std::string& tic_name, const ExactlyOnce* once, RunReport& report);

// Reads the .tic file of the directory into reader; false for a file gone since the listing
// (only when identity is asked for, with --done), and a file that cannot be opened ends the run.
bool opened_for_the_pass(const std::string& directory, const std::string& tic_name,
                         TicReader& reader, platform::FileStatus* identity);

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
// conference of settings (journaled through once), or judged by a dry run.
TicOutcome take_announced_file(const RunSettings& settings, const RunOptions& options,
                               WorkBuffers& buffers, MessageBase& base,
                               platform::CaseBlindResolver& resolver, const AnnouncedTic& tic,
                               TicReader& tic_text, RunReport& report, ExactlyOnce* once);

// What the pass reads of one .tic file of the tic directory, read once into reader (where the
// poster finds its text afterwards): the area test, then the File-line search from the file's
// start again, and the name rules. The announced file, or why there is none: another area, no
// File line in the first chunks, a name that is not plain, one too long for the header or one of
// a file of the message base (the last two also bring a warning for standard error). A file that
// cannot be opened ends the run through error_hook.
struct TicReading {
  std::optional<AnnouncedFile> announced;
  std::string passed_over_because;
  std::string warning;
};
// With identity, the status of the file read is kept there, and a file that has gone since the
// listing is passed over rather than ending the run.
TicReading read_tic_file(const RunSettings& settings, const std::string& tic_name,
                         TicReader& reader, platform::FileStatus* identity = nullptr);

// What becomes of the announced file name of a .tic file, by the name rules: the announced file
// (chunk_rest is shown in its Processing line), or why it is passed over (not plain, too long for
// the header, a file of the message base; the last two with a warning).
TicReading judged_announcement(const std::string& tic_name, std::string chunk_rest,
                               std::string name);

// The .tic files of a directory, read once: regular files (a symbolic link counts as what it
// points to) whose name ends in ".tic" in any case and does not begin with ".", in ascending
// byte order, so that a run is reproducible. The reading serves resolver's later lookups in the
// directory too. Ends the run through error_hook, naming the directory as shown, when the
// directory cannot be read.
std::vector<std::string> tic_files_in(platform::CaseBlindResolver& resolver,
                                      const std::string& directory, const std::string& shown_as);

}  // namespace vornak
