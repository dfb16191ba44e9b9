#include "driver/run_settings.hpp"

#include "driver/text_rules.hpp"
#include "msgbase/error_hook.hpp"
#include "platform/path.hpp"

namespace vornak {

std::string absolute_path(std::string_view path, std::string_view start_directory) {
  // Without a start directory (getcwd failed) a relative path is the best we have.
  if (platform::is_absolute_path(path) || start_directory.empty()) return std::string(path);
  if (path.empty()) return std::string(start_directory);
  return platform::make_path(start_directory, path);
}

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

  settings.name = std::string(strip_spaces(arguments[0]));
  proper_case(settings.name);
  if (settings.name.size() > RECIPIENT_NAME_CHARS)
    error_hook("Recipient name longer than %zu characters: %s\n", RECIPIENT_NAME_CHARS,
               settings.name.c_str());

  settings.conferencenumber = conference_number_from(arguments[1]);
  return settings;
}

}  // namespace vornak
