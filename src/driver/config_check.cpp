#include "driver/config_check.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "driver/announcement.hpp"
#include "driver/message_text.hpp"
#include "driver/poster.hpp"
#include "driver/standard_output.hpp"
#include "driver/tic_fields.hpp"
#include "driver/tic_reader.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/conference_files.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/message_base.hpp"
#include "msgbase/shared_base.hpp"
#include "msgbase/shown_text.hpp"
#include "platform/case_blind.hpp"
#include "platform/path.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

// The .tic file that --check-config shows each announcement for, unless --sample names another;
// its Area line is each area's tag in turn.
constexpr std::string_view SAMPLE_TIC =
    "File NODEDIFF.Z52\nDesc Nodelist difference for day 352\n"
    "Ldesc The weekly difference to the nodelist of zone 2.\nLdesc\n"
    "Ldesc Apply it with the nodelist compiler before Friday.\n"
    "Origin 2:280/464\nFrom 2:280/464\nTo Sysop, 2:280/999\nSize 24576\nCrc 0A1B2C3D\n"
    "Replaces NODEDIFF.Z45\nPath 2:280/464 1766650000\nSeenby 2:280/464 2:280/999\n"
    "Pw SAMPLE\n";

// Each area's announcement for the sample, as the message would store it: its subject, then its
// lines. The sample given with --sample is read as the pass reads a .tic file; its announced
// file, when it lies beside it, gives the size and the date.
int show_announcements(const Configuration& config, const std::optional<std::string>& sample) {
  WorkBuffers buffers = allocate_work_buffers();
  TicReader tic;
  std::string sample_directory;
  if (sample) {
    if (!tic.open(*sample)) {
      std::fflush(stdout);
      std::fprintf(stderr, "vornak: --sample %s: %s\n", escaped(*sample).c_str(),
                   platform::open_error_text(tic.open_error()).c_str());
      return 1;
    }
    const auto slash = platform::last_separator(*sample);
    sample_directory = slash == std::string::npos ? "." : sample->substr(0, slash);
  }
  for (const AreaSettings& area : config.areas) {
    if (!area.announcement.message && !area.announcement.subject) continue;
    if (!sample) tic.load("Area " + area.tag + "\n" + std::string(SAMPLE_TIC));
    const TicFields fields = read_tic_fields(tic.text());
    const std::string file = fields.file.value_or("");
    // The built-in sample's Size line gives {size}, as a .tic's does in a run.
    const std::optional<Rendering> rendering = render(
        area.announcement, fields, file,
        sample && !file.empty() ? platform::make_path(sample_directory, file) : std::string(), tic,
        buffers);
    const std::string subject = rendering->subject.empty()
                                    ? std::string("(the .tic file's name)")
                                    : rendering->subject.substr(0, SUBJECT_CHARS);
    std::printf("\nannouncement of area %s\nsubject     %s\n", area.tag.c_str(), subject.c_str());
    const std::uint16_t length = gather_lines(rendering->text, buffers.text_buffer.get());
    for (std::uint16_t at = 0; at < length;) {
      const auto* line = buffers.text_buffer.get() + at;
      const std::size_t size_of_line =
          std::strlen(static_cast<const char*>(static_cast<const void*>(line)));
      std::printf("  | %.*s\n", static_cast<int>(size_of_line),
                  static_cast<const char*>(static_cast<const void*>(line)));
      at = static_cast<std::uint16_t>(at + size_of_line + 1);
    }
  }
  return 0;
}

// What the run does with a path: read (list, for a directory), write (create and move files in
// it, for a directory) and search (enter).
struct Rights {
  bool read = false;
  bool write = false;
  bool search = false;
};

// " may not list, write in or enter it: Permission denied", naming each right refused; empty
// when the user has every one. Asked of the system, not worked out from the mode bits, so that
// an ACL or a read-only mount counts as it will in the run.
std::string refused_rights(const std::string& path, Rights rights, bool is_directory) {
  std::vector<std::string> refused;
  int first_error = 0;
  const auto ask = [&](bool wanted, bool read, bool write, bool search, const char* verb) {
    if (!wanted) return;
    const platform::Errno error = platform::may_access(path, read, write, search);
    if (error.ok()) return;
    refused.emplace_back(verb);
    if (first_error == 0) first_error = error.number();
  };
  ask(rights.read, true, false, false, is_directory ? "list" : "read");
  ask(rights.write, false, true, false, is_directory ? "write in" : "write");
  ask(rights.search, false, false, true, "enter");
  if (refused.empty()) return {};
  std::string text = " may not ";
  for (std::size_t n = 0; n < refused.size(); ++n) {
    if (n > 0) text += n + 1 == refused.size() ? " or " : ", ";
    text += refused[n];
  }
  return text + " it: " + platform::error_text(first_error);
}

// The log is appended to, and created where it is missing: it, or else its directory, must be
// writable. A missing directory would stop the run before it opened anything.
template <typename Problem>
void check_log(const std::string& log, const std::string& user, const Problem& problem) {
  platform::Platform& os = platform::current();
  const auto slash = platform::last_separator(log);
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? log.substr(0, 1)
                                                        : log.substr(0, slash);
  platform::FileStatus status;
  (void)os.file_status(parent, status);
  if (status.kind != platform::EntryKind::directory) {
    problem("log " + log + ": its directory " + parent + " does not exist");
    return;
  }
  (void)os.file_status(log, status);
  if (status.kind == platform::EntryKind::missing) {
    if (const std::string refused = refused_rights(parent, {false, true, true}, true);
        !refused.empty())
      problem("log " + log + ": missing, and " + user + " may not create it in " + parent +
              refused.substr(refused.find(':')));
  } else if (status.kind != platform::EntryKind::regular) {
    problem("log " + log + ": not a regular file");
  } else if (const std::string refused = refused_rights(log, {false, true, false}, false);
             !refused.empty()) {
    problem("log " + log + ": " + user + refused);
  }
}

// The base's files that a run opens for reading and writing (the system record, the conference
// and user files, each area's conference files), as the run opens them: read-only opens have just
// read them, so what is left to ask is the writing. A file that is missing is created in MWORK,
// whose rights are checked with the directories.
std::vector<std::string> base_files_refused(const Configuration& config,
                                            platform::CaseBlindResolver& resolver,
                                            const std::string& user) {
  std::vector<std::string> files = {"SYSDAT1.DAT", "MWORK/MCONF.DAT", "MWORK/FAREA.DAT",
                                    "MWORK/USERS.DAT", "MWORK/USERS.SUP"};
  for (const AreaSettings& area : config.areas)
    for (const char* extension : {"PTR", "IDX", "TXT"})
      files.push_back(conference_file_name(area.conference, extension));
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  std::vector<std::string> refused;
  for (const std::string& relative : files) {
    const std::string path = resolver.resolve(config.bbsmain, relative);
    platform::FileStatus status;
    if (!platform::current().file_status(path, status).ok() ||
        status.kind != platform::EntryKind::regular)
      continue;
    if (const std::string why = refused_rights(path, {true, true, false}, false); !why.empty())
      refused.push_back("the base's " + path + ": " + user + why);
  }
  return refused;
}

}  // namespace

int check_configuration(const Configuration& config, const std::optional<std::string>& sample,
                        const std::vector<std::string>& unknown_keys) {
  std::vector<std::string> problems = unknown_keys;
  platform::Platform& os = platform::current();
  const std::string user = platform::running_user();
  const auto problem = [&](const std::string& what) {
    problems.push_back(config.path + ": " + what);
  };
  // What the run does in each directory: bbsmain it reads (the system files, and a case-blind
  // lookup lists it); MWORK, the inbound and the done directory it lists and writes (copies and
  // new conference files, .tic files moved out, the lock and the journal); into bad it moves.
  const auto directory = [&](const std::string& key, const std::string& path, Rights rights) {
    platform::FileStatus status;
    (void)os.file_status(path, status);
    if (status.kind != platform::EntryKind::directory) {
      problem(key + " " + path + ": no such directory");
      return false;
    }
    if (const std::string refused = refused_rights(path, rights, true); !refused.empty())
      problem(key + " " + path + ": " + user + refused);
    return true;
  };
  platform::CaseBlindResolver resolver;
  if (directory("bbsmain", config.bbsmain, {true, false, true}))
    directory("MWORK", resolver.resolve(config.bbsmain, "MWORK"), {true, true, true});
  directory("inbound", config.inbound, {true, true, true});
  directory("done", config.done, {true, true, true});
  if (config.bad) directory("bad", *config.bad, {false, true, true});
  if (config.log) check_log(*config.log, user, problem);
  for (std::string& conflict : paths_in_conflict(config)) problems.push_back(std::move(conflict));

  std::int16_t conferences = -1;
  try {
    MessageBase base(config.bbsmain);
    base.read_only = true;
    base_open(base);
    conferences = base.conference_count;
  } catch (const FatalError& failure) {
    std::string text = failure.what();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    problems.push_back(config.path + ": the base under " + config.bbsmain +
                       " cannot be read: " + text);
  }
  if (conferences >= 0) {
    for (const std::string& refused : base_files_refused(config, resolver, user)) problem(refused);
    for (const AreaSettings& area : config.areas)
      if (area.conference > conferences)
        problems.push_back(config.path + ": area " + area.tag + ": conference " +
                           std::to_string(area.conference) + " is not in MCONF.DAT, which holds " +
                           std::to_string(conferences) + " conferences");
  }
  if (!problems.empty()) {
    begin_error_line();
    for (const std::string& line : problems)
      std::fprintf(stderr, "vornak: %s\n", escaped(line).c_str());
    return 1;
  }

  std::printf("user        %s\n", user.c_str());
  std::printf("bbsmain     %s\ninbound     %s\ndone        %s\n", config.bbsmain.c_str(),
              config.inbound.c_str(), config.done.c_str());
  if (config.bad) std::printf("bad         %s\n", config.bad->c_str());
  if (config.log) std::printf("log         %s\n", config.log->c_str());
  std::printf("check       %s\nhold_hours  %d\nsecure      %s\n", config.check ? "yes" : "no",
              config.hold_hours, config.secure ? "yes" : "no");
  std::printf("after       %s\nkeep_days   %d%s\nunknown     %s\n",
              after_posting_word(config.after_posting), config.keep_days,
              config.keep_days == 0 ? " (for ever)" : "", config.unknown_to_bad ? "bad" : "leave");
  // A base on a shared file system: the settings it needs, which no client can see (they are
  // the server's too), shown whether or not the file says they are made.
  if (const std::string type = os.shared_file_system(config.bbsmain); !type.empty())
    std::printf("shared      %s: %s (%s)\n", type.c_str(),
                config.shared_settings_made ? "settings made, as the file says"
                                            : "the settings are not said to be made",
                shared_base_settings(type).c_str());
  for (const AreaSettings& area : config.areas)
    std::printf(
        "area        %s -> conference %d, recipient %s%s%s\n", area.tag.c_str(), area.conference,
        area.recipient.c_str(), area.after_posting != config.after_posting ? ", after " : "",
        area.after_posting != config.after_posting ? after_posting_word(area.after_posting) : "");
  for (const LinkSettings& link : config.links)
    std::printf("link        %s (password set)\n", to_string(link.address).c_str());
  return show_announcements(config, sample);
}

}  // namespace vornak
