#include "driver/tic_pass.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "driver/poster.hpp"
#include "driver/text_rules.hpp"
#include "driver/tic_reader.hpp"
#include "driver/tic_scan.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/share_file.hpp"
#include "platform/case_blind.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

bool is_tic_name(std::string_view name) {
  static constexpr std::string_view EXTENSION = ".tic";
  return name.size() > EXTENSION.size() && name.front() != '.' &&
         platform::equal_ignoring_case(name.substr(name.size() - EXTENSION.size()), EXTENSION);
}

// No command interpreter: a directory name must never be able to run a command.
void enter_tic_directory(const RunSettings& settings) {
  if (platform::current().change_directory(settings.ticdirectory) != 0)
    error_hook("Unable to open: %s\n", settings.ticdirectory_as_given.c_str());
}

// The BBS finds the file in MWORK by the name in the header, so a file there whose name differs
// only in case is replaced under its own name rather than joined by a second one. A failed copy
// does not stop the posting: the announcement is worth having even without its file.
void copy_into_mwork(const RunSettings& settings, platform::CaseBlindResolver& resolver,
                     const std::string& announced_name) {
  const std::string source = resolver.resolve(settings.ticdirectory, announced_name);
  const std::string target = resolver.resolve(settings.bbsmain, "MWORK/" + announced_name);
  const int error = platform::current().copy_file(source, target);
  if (error == 0) {
    resolver.remember(target);
    return;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "vornak: warning: %s not copied to %s: %s\n", source.c_str(), target.c_str(),
               error == ELOOP ? "a symbolic link, which is never followed" : std::strerror(error));
}

}  // namespace

// The file is read once; the File-line search starts from its beginning again.
std::optional<AnnouncedFile> announced_file_of(const RunSettings& settings,
                                               const std::string& tic_name, TicReader& reader) {
  open_tic_file(reader, make_path(settings.ticdirectory, tic_name), tic_name);
  if (!tic_names_area(reader, settings.areatag)) return std::nullopt;
  reader.rewind();
  const std::optional<std::string> rest = find_file_line(reader);
  if (!rest) return std::nullopt;

  const std::string name(announced_name_of(*rest));
  switch (judge_announced_name(name)) {
    case NameVerdict::plain:
      return AnnouncedFile{*rest, name};
    case NameVerdict::not_plain:
      return std::nullopt;
    case NameVerdict::too_long:
      std::fflush(stdout);
      std::fprintf(stderr,
                   "vornak: %s: announced file name longer than %zu characters, passed over\n",
                   tic_name.c_str(), ANNOUNCED_NAME_CHARS);
      return std::nullopt;
    case NameVerdict::base_file:
      // The copy would put the hub's bytes in place of the BBS's own file.
      std::fflush(stdout);
      std::fprintf(stderr, "vornak: %s: %s is a file of the message base, passed over\n",
                   tic_name.c_str(), name.c_str());
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> tic_files_in(platform::CaseBlindResolver& resolver,
                                      const std::string& directory, const std::string& shown_as) {
  std::vector<std::string> names;
  const int error =
      resolver.read_directory(directory, [&](std::string_view name, platform::EntryKind kind) {
        if (kind == platform::EntryKind::regular && is_tic_name(name)) names.emplace_back(name);
      });
  if (error != 0) error_hook("Unable to open: %s\n", shown_as.c_str());
  std::sort(names.begin(), names.end());
  return names;
}

void tic_pass(const RunSettings& settings, WorkBuffers& buffers, MessageBase& base) {
  enter_tic_directory(settings);
  // The base's resolver, so that MWORK is read once a run for the base's files and the copies.
  platform::CaseBlindResolver& resolver = base.resolver;
  const std::vector<std::string> tic_names =
      tic_files_in(resolver, settings.ticdirectory, settings.ticdirectory_as_given);
  TicReader tic_text;

  for (const std::string& tic_name : tic_names) {
    // A stop signal is noted while a .tic file is dealt with and obeyed here, so that no message
    // is cut in half.
    if (platform::current().stop_requested()) error_hook("%s", STOPPED_BY_SIGNAL);
    std::printf("\nReading... %s", tic_name.c_str());
    const std::optional<AnnouncedFile> announced = announced_file_of(settings, tic_name, tic_text);
    if (!announced) continue;

    // The rest of the File chunk as read: its newline puts the blank at the start of the next
    // line, where the poster's report follows.
    std::printf("\nProcessing File: %s ", announced->chunk_rest.c_str());
    check_conference(settings, base);
    copy_into_mwork(settings, resolver, announced->name);
    post_tic_message(settings, buffers, base, tic_name, announced->name, tic_text);
  }
  std::fputs("\nNo .tic files to process!\n", stdout);
}

}  // namespace vornak
