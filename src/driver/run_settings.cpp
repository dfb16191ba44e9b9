#include "driver/run_settings.hpp"

#include <algorithm>
#include <optional>

#include "driver/cp437.hpp"
#include "driver/text_rules.hpp"
#include "msgbase/error_hook.hpp"
#include "platform/path.hpp"
#include "platform/platform.hpp"

namespace vornak {

std::string absolute_path(std::string_view path, std::string_view start_directory) {
  // Without a start directory (getcwd failed) a relative path is the best we have.
  if (platform::is_absolute_path(path) || start_directory.empty()) return std::string(path);
  if (path.empty()) return std::string(start_directory);
  return platform::make_path(start_directory, path);
}

namespace {

// The name in the BBS's character set, as the configuration's recipient is, whatever the locale
// the job runs in (cron gives it none): a shell in a UTF-8 terminal passes "J\xC3\xBCrgen", which
// stored as it stands would match no user and show garbled. Bytes that are no UTF-8 (CP437, or
// Latin-1, typed as the BBS has them) and plain ASCII are the name already.
// Windows gives the name as typed, in UTF-16, which is converted here as the configuration's is:
// the OEM code page's bytes would be another code page's (850's "ø" is no CP437 letter) or "?".
std::string recipient_in_cp437(const char* argument) {
  const std::optional<std::string> typed = platform::typed_argument(argument);
  const std::string_view name = typed ? std::string_view(*typed) : std::string_view(argument);
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || !is_utf8(name)) return std::string(name);
  const std::optional<std::string> converted = utf8_to_cp437(name);
  if (!converted)
    error_hook("Recipient name holds a character the BBS's character set (CP437) lacks: %s\n",
               argument);
  return *converted;
}

}  // namespace

RunSettings record_run_settings(const char* const arguments[RUN_ARGUMENTS],
                                std::string_view start_directory) {
  // An empty area tag occurs in every chunk, so it would post every .tic file of every area; an
  // empty directory would be the one the job started in. A recipient of blanks stays allowed: the
  // BBS records it as an empty name.
  const struct {
    const char* argument;
    const char* name;
  } required[] = {
      {arguments[2], "bbsmain"}, {arguments[3], "ticdirectory"}, {arguments[4], "areatag"}};
  for (const auto& r : required) {
    if (*r.argument == '\0') error_hook("The %s argument is empty\n", r.name);
  }
  // A blank occurs in nearly every chunk ("Area FIDONEWS"), so a tag of blanks alone would post
  // every .tic file of every area as surely as an empty one.
  if (strip_spaces(arguments[4]).empty()) error_hook("The areatag argument is blank\n");

  RunSettings settings;

  // The directories become absolute now, before anything changes the current directory; a
  // trailing slash stays as the sysop wrote it.
  settings.bbsmain = absolute_path(arguments[2], start_directory);
  settings.ticdirectory_as_given = arguments[3];
  settings.ticdirectory = absolute_path(arguments[3], start_directory);
  settings.areatag = arguments[4];

  settings.name = std::string(strip_spaces(recipient_in_cp437(arguments[0])));
  proper_case(settings.name);
  if (settings.name.size() > RECIPIENT_NAME_CHARS)
    error_hook("Recipient name longer than %zu characters: %s\n", RECIPIENT_NAME_CHARS,
               settings.name.c_str());

  settings.conferencenumber = conference_number_from(arguments[1]);
  return settings;
}

}  // namespace vornak
