#include "driver/config_check.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "driver/announcement.hpp"
#include "driver/message_text.hpp"
#include "driver/poster.hpp"
#include "driver/tic_fields.hpp"
#include "driver/tic_reader.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/message_base.hpp"
#include "msgbase/shared_base.hpp"
#include "msgbase/shown_text.hpp"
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
    std::optional<std::int64_t> size;
    if (fields.size) size = std::strtoll(fields.size->c_str(), nullptr, 10);
    const std::optional<Rendering> rendering = render(
        area.announcement, fields, file,
        sample && !file.empty() ? platform::make_path(sample_directory, file) : std::string(), tic,
        buffers, size);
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

}  // namespace

int check_configuration(const Configuration& config, const std::optional<std::string>& sample) {
  std::vector<std::string> problems;
  platform::Platform& os = platform::current();
  const auto directory = [&](const char* key, const std::string& path) {
    platform::FileStatus status;
    (void)os.file_status(path, status);
    if (status.kind != platform::EntryKind::directory)
      problems.push_back(config.path + ": " + key + " " + path + ": no such directory");
  };
  directory("bbsmain", config.bbsmain);
  directory("inbound", config.inbound);
  directory("done", config.done);
  if (config.bad) directory("bad", *config.bad);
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
    for (const AreaSettings& area : config.areas)
      if (area.conference > conferences)
        problems.push_back(config.path + ": area " + area.tag + ": conference " +
                           std::to_string(area.conference) + " is not in MCONF.DAT, which holds " +
                           std::to_string(conferences) + " conferences");
  }
  if (!problems.empty()) {
    std::fflush(stdout);
    for (const std::string& problem : problems)
      std::fprintf(stderr, "vornak: %s\n", escaped(problem).c_str());
    return 1;
  }

  std::printf("bbsmain     %s\ninbound     %s\ndone        %s\n", config.bbsmain.c_str(),
              config.inbound.c_str(), config.done.c_str());
  if (config.bad) std::printf("bad         %s\n", config.bad->c_str());
  if (config.log) std::printf("log         %s\n", config.log->c_str());
  std::printf("check       %s\nhold_hours  %d\nsecure      %s\n", config.check ? "yes" : "no",
              config.hold_hours, config.secure ? "yes" : "no");
  // A base on a shared file system: the settings it needs, which no client can see (they are
  // the server's too), shown whether or not the file says they are made.
  if (const std::string type = os.shared_file_system(config.bbsmain); !type.empty())
    std::printf("shared      %s: %s (%s)\n", type.c_str(),
                config.shared_settings_made ? "settings made, as the file says"
                                            : "the settings are not said to be made",
                shared_base_settings(type).c_str());
  for (const AreaSettings& area : config.areas)
    std::printf("area        %s -> conference %d, recipient %s\n", area.tag.c_str(),
                area.conference, area.recipient.c_str());
  for (const LinkSettings& link : config.links)
    std::printf("link        %s (password set)\n", to_string(link.address).c_str());
  return show_announcements(config, sample);
}

}  // namespace vornak
