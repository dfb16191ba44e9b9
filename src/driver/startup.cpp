#include "driver/startup.hpp"

#include <cstdio>

#include "driver/options.hpp"
#include "driver/run_settings.hpp"
#include "driver/tic_pass.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/message_base.hpp"
#include "platform/platform.hpp"

namespace vornak {

const char* const BANNER_TEXT =
    "Vornak " VORNAK_VERSION " - posts FidoNet .tic announcements into a Kelvox BBS message base\n";
const char* const AUTHORSHIP_TEXT =
    "Written by the Vornak project; released under the MIT licence\n";

// The usage text, word for word and piece by piece.
const char* const USAGE_TEXT =
    "Use as:\n\n"
    "VORNAK \"name\" conferencenumber bbsmain ticdirectory areatag\n\n"
    "Where:\n\n"
    "\"name\"               is the name of the recipient.\n"
    "conference number    is the number of the conference the message is\n"
    "                     tic information is to be posted to.\n"
    "bbsmain\t\t     is the bbs's main directory\n"
    "                     (ie. c:\\kelvox  NOTE: Without the trailing \\)\n"
    "ticdirectory         is the directory where your .tic files are.\n"
    "                     (ie. c:\\dbridge\\files NOTE: Without the trailing \\)\n"
    "areatag              is the file echo (ie. FIDONEWS) IS case sensitive.";

int start_up(int argc, const char* const argv[]) {
  const CommandLine line = read_command_line(argc, argv);
  if (line.answered_with) return *line.answered_with;

  std::fputs(BANNER_TEXT, stdout);
  std::fputs(AUTHORSHIP_TEXT, stdout);
  if (argc - line.first_argument < RUN_ARGUMENTS) {
    std::fputs(USAGE_TEXT, stdout);
    return 1;
  }

  const RunSettings settings =
      record_run_settings(argv + line.first_argument, platform::current().current_directory());
  WorkBuffers buffers = allocate_work_buffers();

  // Declared after the settings and the buffers, so that it is closed first however the run ends.
  MessageBase base(settings.base_directory);
  base_open(base);

  tic_pass(settings, buffers, base);
  return 0;
}

}  // namespace vornak
