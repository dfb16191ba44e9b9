// What the command line gives a run: set once at start-up, only read afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornak {

// A header's to_name holds 30 characters and its NUL; a longer recipient is refused up front
// rather than cut into a name that the BBS's users would not find as theirs.
inline constexpr std::size_t RECIPIENT_NAME_CHARS = 30;
inline constexpr int RUN_ARGUMENTS = 5;

struct RunSettings {
  std::string name;  // the recipient, normalised
  std::int16_t conferencenumber = 0;
  std::string bbsmain;       // absolute; every path of the message base and the copies start here
  std::string ticdirectory;  // absolute
  std::string ticdirectory_as_given;  // for the message when it cannot be entered
  std::string areatag;
  // The base's shared file system has the settings it needs (see msgbase/shared_base.hpp): the
  // configuration says so, a command line never does.
  bool shared_settings_made = false;
};

// The settings from the five arguments (argument 1 first). The BBS main and tic directories are
// made absolute against start_directory. A recipient that is UTF-8 and not ASCII is converted to
// CP437 first, as the configuration's is; other bytes are taken as they stand. An empty bbsmain,
// ticdirectory or areatag, an areatag of blanks alone, a recipient that holds a character CP437
// lacks or that has more than RECIPIENT_NAME_CHARS characters after normalising, ends the run
// through error_hook.
RunSettings record_run_settings(const char* const arguments[RUN_ARGUMENTS],
                                std::string_view start_directory);

// path when absolute, otherwise start_directory joined with it; nothing is resolved, so a
// symbolic link in either stays as it is.
std::string absolute_path(std::string_view path, std::string_view start_directory);

}  // namespace vornak
