#include "driver/done_move.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

#include "msgbase/conference_files.hpp"
#include "platform/path.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

// After this many names in use something else is wrong with the directory.
constexpr int MOST_SUFFIXES = 999;

std::vector<std::string> files_the_run_wrote(const RunSettings& settings, MessageBase& base,
                                             const RunReport& report) {
  const std::int16_t conference = settings.conferencenumber;
  std::vector<std::string> paths = {
      base_path(base, conference_file_name(conference, "TXT")),
      base_path(base, "MWORK/MCONF.DAT"),
      base_path(base, conference_file_name(conference, "PTR")),
      base_path(base, conference_file_name(conference, "IDX")),
      base_path(base, "MWORK/USERS.DAT"),
      base_path(base, "MWORK/USERS.SUP"),
      base_path(base, "SYSDAT1.DAT"),
  };
  paths.insert(paths.end(), report.copies().begin(), report.copies().end());
  // The names of the copies and of conference files created by the run live in MWORK's entries.
  paths.push_back(base_path(base, "MWORK"));
  return paths;
}

bool make_durable(const std::vector<std::string>& paths, RunReport& report) {
  for (const std::string& path : paths) {
    // A file that is not there (one the BBS has just packed away) holds nothing of ours.
    if (const int error = platform::current().sync_path(path); error != 0 && error != ENOENT) {
      report.warn("warning: " + path + " not made durable: " + std::strerror(error) +
                  "; no .tic file moved, the next run posts them again");
      return false;
    }
  }
  return true;
}

bool move_one(const std::string& source, const std::string& done_directory,
              const std::string& tic_name, RunReport& report) {
  const std::string plain = platform::make_path(done_directory, tic_name);
  int error = 0;
  for (int suffix = 0; suffix <= MOST_SUFFIXES; ++suffix) {
    const std::string target = suffix == 0 ? plain : plain + "." + std::to_string(suffix);
    error = platform::current().move_file(source, target);
    if (error == 0) {
      report.note("moved " + tic_name + " to " + target);
      return true;
    }
    if (error != EEXIST) break;
  }
  report.warn("warning: " + tic_name + " not moved to " + done_directory + ": " +
              std::strerror(error) + "; the next run posts it again");
  return false;
}

}  // namespace

bool move_posted_tic_files(const RunSettings& settings, MessageBase& base, RunReport& report,
                           const std::string& done_directory) {
  const std::vector<std::string>& posted = report.posted();
  if (posted.empty()) return true;
  if (!make_durable(files_the_run_wrote(settings, base, report), report)) return false;

  bool all_moved = true;
  for (const std::string& tic_name : posted)
    all_moved &= move_one(platform::make_path(settings.ticdirectory, tic_name), done_directory,
                          tic_name, report);
  return all_moved;
}

}  // namespace vornak
