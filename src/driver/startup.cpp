#include "driver/startup.hpp"

#include <cstdio>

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

// The usage text, word for word and piece by piece, and a newline after its last piece, so that
// a log collecting the output begins the next run's banner on a line of its own.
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
    "areatag              is the file echo (ie. FIDONEWS) IS case sensitive.\n";

namespace {

// Once per run, so that the sysop learns why the recipients' counts stand still.
void warn_of_supplement_misfit(const MessageBase& base) {
  if (base.usersup_fits_counts) return;
  std::fflush(stdout);
  std::fprintf(stderr,
               "vornak: warning: USERS.SUP holds %lld bytes, no whole number of %d-byte user "
               "records for %d conferences and %d file areas: messages received are not counted\n",
               static_cast<long long>(base.usersup_stream->length()), base.usersup_record_size,
               base.conference_count, base.file_area_count);
}

}  // namespace

int start_up(int argc, const char* const argv[]) {
  std::fputs(BANNER_TEXT, stdout);
  std::fputs(AUTHORSHIP_TEXT, stdout);
  if (argc < RUN_ARGUMENTS + 1) {
    std::fputs(USAGE_TEXT, stdout);
    return 1;
  }

  const RunSettings settings =
      record_run_settings(argv + 1, platform::current().current_directory());
  WorkBuffers buffers = allocate_work_buffers();

  // Declared after the settings and the buffers, so that it is closed first however the run ends.
  MessageBase base(settings.base_directory);
  base_open(base);
  warn_of_supplement_misfit(base);

  tic_pass(settings, buffers, base);
  return 0;
}

}  // namespace vornak
