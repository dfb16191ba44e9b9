/*
 * Clears away the temporaries of copies and moves that never finished, and warns of files whose
 * sizes or permissions would cause trouble later. open_base_for_run fixes the order: the base is
 * opened first, because both the USERS.SUP check and the clearing of MWORK use what opening it
 * provides. StrandedFileWarning works on its own, from its destructor, and so needs a report that
 * outlives it.
 */
#include "driver/leftovers.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/temporaries.hpp"

namespace vornak {

namespace {

std::string age_text(std::int64_t seconds) {
  // Division rounds down, and each unit starts at two, so that "1 hours" or "1 days" cannot
  // appear: 7199 seconds give "119 minutes", 7200 give "2 hours" and 172800 give "2 days".
  const std::int64_t hours = seconds / 3600;
  if (hours < 2) return std::to_string(seconds / 60) + " minutes";
  if (hours < 48) return std::to_string(hours) + " hours";
  return std::to_string(hours / 24) + " days";
}

// interrupted: what the temporary was written for, "copy" or "move".
void log_leftover(const platform::Leftover& leftover, const char* interrupted, RunReport& report) {
  const std::string what = leftover.path + ", the temporary of a " + interrupted + " of " +
                           leftover.target_name + " that did not finish";
  switch (leftover.fate) {
    case platform::LeftoverFate::removed:
      report.note("removed " + what + " (last written " + age_text(leftover.age_seconds) + " ago)");
      break;
    case platform::LeftoverFate::kept:
      report.note("not removed " + what + ": " + platform::error_text(leftover.error));
      break;
    case platform::LeftoverFate::held:
    case platform::LeftoverFate::too_young:
      break;  // a live copy's, or one that may be
  }
}

std::string mode_text(unsigned mode) {
  char text[8];
  // At least four octal digits, so that 0644 is shown as "0644" and not "644".
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

}  // namespace

void remove_leftovers(MessageBase& base, const RunOptions& options, RunReport& report) {
  if (options.dry_run) return;
  const std::string mwork = base_path(base, "MWORK");
  std::vector<std::string> names;
  // The names are copied out of the views and collected first, so nothing is removed while the
  // listing is still being walked. When names_read returns false, MWORK is left alone and the done
  // directory is still handled.
  if (base.resolver.names_read(mwork, [&](std::string_view name) {
        if (platform::temporary_target(name)) names.emplace_back(name);
      }))
    platform::remove_stale_temporaries(
        mwork, std::move(names), platform::LEFTOVER_AGE_SECONDS,
        [&](const platform::Leftover& leftover) { log_leftover(leftover, "copy", report); });
  // A done directory that cannot be listed is for the moves to report.
  if (options.done_directory)
    (void)platform::remove_stale_temporaries(
        *options.done_directory, platform::LEFTOVER_AGE_SECONDS,
        [&](const platform::Leftover& leftover) { log_leftover(leftover, "move", report); });
}

StrandedFileWarning::~StrandedFileWarning() {
  // A destructor that lets an exception out ends the process, and this one may run while a
  // FatalError is already unwinding. Building the long line below allocates memory, so it can
  // throw.
  try {
    const std::optional<platform::StrandedFile> file = platform::current().first_stranded_file();
    if (!file) return;
    report_.warn("warning: " + file->path + " was created as user " + std::to_string(file->owner) +
                 ", group " + std::to_string(file->group) + ", mode " + mode_text(file->mode) +
                 ", which the owner of its directory (user " +
                 std::to_string(file->directory_owner) + ", group " +
                 std::to_string(file->directory_group) + ") cannot " +
                 (file->written_by_the_bbs ? "read and write" : "read") +
                 ": run vornak as the BBS's user, or as root");
  } catch (...) {
    // No memory left for the line: the run's own outcome stands.
  }
}

void warn_of_supplement_misfit(const MessageBase& base, RunReport& report) {
  // The stream is used only past this check, when the base has found that the record size does not
  // fit.
  if (base.usersup_fits_counts) return;
  report.warn("warning: USERS.SUP holds " + std::to_string(base.usersup_stream->length()) +
              " bytes, no whole number of " + std::to_string(base.usersup_record_size) +
              "-byte user records for " + std::to_string(base.conference_count) +
              " conferences and " + std::to_string(base.file_area_count) +
              " file areas: messages received are not counted");
}

void open_base_for_run(MessageBase& base, const RunOptions& options, RunReport& report) {
  // Set before base_open, so that a dry run's base is already marked read only when it is opened.
  base.read_only = options.dry_run;
  base_open(base);
  warn_of_supplement_misfit(base, report);
  remove_leftovers(base, options, report);
}

}  // namespace vornak
