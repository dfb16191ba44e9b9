#include "driver/options.hpp"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "driver/run_settings.hpp"
#include "platform/ascii.hpp"
#include "platform/platform.hpp"
#include "version.hpp"

namespace vornak {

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

// Every option also has a long name; a long name may be shortened while it stays unambiguous.
// The leading ":" makes a missing argument come back as ':' instead of a message of getopt's own.
constexpr const char* SHORT_OPTIONS = "+:hVcd:nl:C:";

// The options with no short form, told apart by values no character has.
constexpr int NO_CHECK = 256;
constexpr int CHECK_CONFIG = 257;
constexpr int SAMPLE = 258;
constexpr int AFTER_POSTING = 259;
constexpr int STATUS = 260;
constexpr int RELEASE = 261;

const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"check", no_argument, nullptr, 'c'},
    {"done", required_argument, nullptr, 'd'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"log", required_argument, nullptr, 'l'},
    {"config", required_argument, nullptr, 'C'},
    {"no-check", no_argument, nullptr, NO_CHECK},
    {"check-config", no_argument, nullptr, CHECK_CONFIG},
    {"sample", required_argument, nullptr, SAMPLE},
    {"after-posting", required_argument, nullptr, AFTER_POSTING},
    {"status", no_argument, nullptr, STATUS},
    {"release", required_argument, nullptr, RELEASE},
    {nullptr, 0, nullptr, 0},
};

// The --help text of this program: what the usage text above says for DOS, with the options, the
// exit statuses and where the manual pages are (on Windows, where the guides are, and Windows'
// paths in the examples). Every line fits 79 columns.
constexpr const char* HELP_TEXT =
    "Usage: vornak [options] \"name\" conferencenumber bbsmain ticdirectory areatag\n"
    "       vornak --config FILE [options]\n"
    "\n"
    "Posts .tic announcements of FidoNet file echoes into the BBS's message base:\n"
    "each announced file is copied into bbsmain/MWORK, and the .tic file's text\n"
    "becomes a message of a conference.\n"
    "\n"
    "The five arguments:\n"
    "  \"name\"            the recipient of every message, in quotes when it holds\n"
    "                    blanks (\"All\"); up to 30 characters, each word capitalised\n"
    "  conferencenumber  the conference to post into, from 1 to the number of\n"
    "                    conferences (vornak-base conferences bbsmain lists them): 3\n"
    "  bbsmain           the BBS's main directory, which holds SYSDAT1.DAT and\n"
#if defined(_WIN32)
    "                    MWORK: C:\\KELVOX\n"
#else
    "                    MWORK: /srv/bbs\n"
#endif
    "  ticdirectory      the directory into which the mailer delivers the .tic files\n"
#if defined(_WIN32)
    "                    and the files they announce: C:\\MAILER\\INBOUND\n"
#else
    "                    and the files they announce: /srv/mailer/inbound\n"
#endif
    "  areatag           the file echo's area tag, case-sensitive: FIDONEWS\n"
    "\n"
    "For example, after each mail session:\n"
#if defined(_WIN32)
    "  vornak.exe --check --done C:\\MAILER\\TICDONE \"All\" 3 C:\\KELVOX ^\n"
    "      C:\\MAILER\\INBOUND FIDONEWS\n"
#else
    "  vornak --check --done /srv/mailer/tic-done \"All\" 3 /srv/bbs \\\n"
    "      /srv/mailer/inbound FIDONEWS\n"
#endif
    "\n"
    "Options, before the five arguments (\"--\" ends them):\n"
    "  -c, --check         hold a .tic whose file has not fully arrived (Size, Crc)\n"
    "  -d, --done DIR      sync the writes, then move each posted .tic into DIR\n"
    "  -n, --dry-run       write nothing; standard error says what would be posted\n"
    "  -l, --log FILE      append one line per event to FILE\n"
    "  -C, --config FILE   run the whole inbound from the configuration FILE\n"
    "      --no-check      with --config: do not check the announced files\n"
    "      --check-config  with --config: check FILE and its base, write nothing\n"
    "      --sample FILE   with --check-config: the .tic to show announcements for\n"
    "      --after-posting move|keep|delete\n"
    "                      with --done: what becomes of a posted .tic's file\n"
    "      --status        with --config: list what is held, set aside or stuck\n"
    "      --release NAME  with --config: put the set-aside .tic NAME back\n"
    "  -h, --help          print this text\n"
    "  -V, --version       print the version\n"
    "\n"
    "Exit status:\n"
    "  0  every .tic was posted, held or passed over (also --help and --version)\n"
    "  1  fewer than five arguments (the usage text), a wrong option or argument, a\n"
    "     configuration that cannot be read, or a failure, which the last line of\n"
    "     standard output names\n"
    "  3  with --config: a .tic was set aside (insecure, or held past hold_hours),\n"
    "     or one stays in the inbound past its hold; with --status: something\n"
    "     needs the sysop\n"
    "\n"
    "Every line on standard error begins with \"vornak: \".\n"
#if defined(_WIN32)
    "The guides beside vornak.exe: README.md, docs\\windows.md (Windows' own ways)\n"
    "and docs\\configuration.md (the configuration file).\n";
#else
    "The manual pages: man vornak, man vornak.toml (the configuration file) and\n"
    "man vornak-base (the companion tool).\n";
#endif

// The option as the sysop wrote it, for the message: "-x" for a short one, the word for a long.
std::string option_as_written(const char* const argv[], int failed_at, int short_option) {
  const char* word = argv[failed_at];
  if (word != nullptr && std::strncmp(word, "--", 2) == 0) {
    const char* equals = std::strchr(word, '=');
    return equals == nullptr ? std::string(word) : std::string(word, equals);
  }
  return std::string("-") + static_cast<char>(short_option);
}

// true when getopt_long, reading word alone (and the word after it as a value it may take), meets
// one of the options of the table above in it: spelt in full or shortened, with "=" and a value,
// without the value it needs, or in a cluster of short ones ("-cn"). A long word that begins
// several of them ("--d") names one of them too, only not which. -x and --bogus name none.
bool names_one_of_our_options(const char* word, const char* next) {
  if (word[0] != '-') return false;
  std::string first = word;
  std::string second = next != nullptr ? next : "";
  char program[] = "vornak";
  char* words[] = {program, first.data(), second.data(), nullptr};
  const int count = next != nullptr ? 3 : 2;
  optind = 0;
  opterr = 0;
  // optind passes 1 once the word is read whole; what follows it is no longer the word.
  while (optind <= 1) {
    const int found = getopt_long(count, words, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
    if (found == -1) break;
    const int named = found == '?' || found == ':' ? optopt : found;
    for (const option& known : LONG_OPTIONS) {
      if (known.name != nullptr && named == known.val) return true;
    }
  }
  if (std::strncmp(word, "--", 2) != 0) return false;
  const std::string_view name = std::string_view(word + 2).substr(0, std::strcspn(word + 2, "="));
  for (const option& known : LONG_OPTIONS) {
    if (known.name != nullptr && !name.empty() && std::string_view(known.name).starts_with(name))
      return true;
  }
  return false;
}

int refuse(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "vornak: %s\nvornak: try 'vornak --help' for more information\n",
               escaped(message).c_str());
  return 1;
}

}  // namespace

namespace {

// false, after a line on standard error, when the log cannot be had or would be a file of the
// base: the line of an event must never land in a user's record.
bool open_log(const std::string& path, RunLog& log, const std::string& bbsmain) {
  const auto refuse_log = [&](const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "vornak: --log %s: %s\n", escaped(path).c_str(), why.c_str());
    return false;
  };
  if (!bbsmain.empty()) {
    if (const std::optional<std::string> why = log_names_a_base_file(path, bbsmain))
      return refuse_log(*why);
  }
  if (const int error = log.open(path); error != 0)
    return refuse_log(error == ELOOP ? "a symbolic link, which is never followed"
                                     : platform::open_error_text(error));
  platform::FileIdentity identity;
  if (!bbsmain.empty() && log.identity(identity)) {
    if (const std::optional<std::string> file = base_file_that_is(identity, bbsmain)) {
      log.close();
      return refuse_log("the same file as the message base's " + *file);
    }
  }
  return true;
}

}  // namespace

bool prepare_options(RunOptions& options, RunLog& log, const std::string& start_directory,
                     const std::string& bbsmain) {
  if (options.done_directory) {
    const std::string given = *options.done_directory;
    options.done_directory = absolute_path(given, start_directory);
    platform::FileStatus status;
    // One that cannot be looked at reads as missing, which is no directory.
    (void)platform::current().file_status(*options.done_directory, status);
    if (given.empty() || status.kind != platform::EntryKind::directory) {
      std::fflush(stdout);
      std::fprintf(stderr, "vornak: --done %s: no such directory\n", escaped(given).c_str());
      return false;
    }
  }
  return !options.log_file || open_log(*options.log_file, log, bbsmain);
}

std::string help_text() {
  return HELP_TEXT;
}

CommandLine read_command_line(int argc, const char* const argv[]) {
  CommandLine line;
  // getopt_long keeps its state in globals; 0 starts it afresh (and rereads the option string).
  optind = 0;
  opterr = 0;
  // With "+" getopt_long never permutes argv, so the const it lacks in its signature is kept.
  char* const* words = const_cast<char* const*>(argv);
  for (;;) {
    const int word_before = optind == 0 ? 1 : optind;
    const int option = getopt_long(argc, words, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
    if (option == -1) break;
    // The word that held the option: getopt_long has moved past it unless more of a cluster of
    // short options ("-xc") is left in it.
    const int word = optind > word_before ? optind - 1 : optind;
    switch (option) {
      case 'h':
        std::fputs(help_text().c_str(), stdout);
        line.answered_with = 0;
        return line;
      case 'V':
        std::fputs("vornak " VORNAK_VERSION "\n", stdout);
        line.answered_with = 0;
        return line;
      case 'c':
        line.options.check = true;
        break;
      case 'd':
        line.options.done_directory = optarg;
        break;
      case 'n':
        line.options.dry_run = true;
        break;
      case 'l':
        line.options.log_file = optarg;
        break;
      case 'C':
        line.options.config_file = optarg;
        break;
      case NO_CHECK:
        line.options.no_check = true;
        break;
      case CHECK_CONFIG:
        line.options.check_config = true;
        break;
      case SAMPLE:
        line.options.sample_file = optarg;
        break;
      case AFTER_POSTING:
        line.options.after_posting = read_after_posting(optarg);
        if (!line.options.after_posting) {
          line.answered_with =
              refuse("--after-posting " + std::string(optarg) + ": must be move, keep or delete");
          return line;
        }
        break;
      case STATUS:
        line.options.status = true;
        break;
      case RELEASE:
        line.options.release = optarg;
        break;
      case ':':
        // mingw-w64's getopt_long (Windows) comes here for "--check=x" too, where glibc's gives
        // '?': a value given after "=" is never missing.
        if (std::strncmp(argv[word], "--", 2) != 0 || std::strchr(argv[word], '=') == nullptr) {
          line.answered_with =
              refuse("option " + option_as_written(argv, word, optopt) + " needs a value");
          return line;
        }
        [[fallthrough]];
      default:  // '?': unknown, a shortened long name that fits several, or "--check=x"
        line.answered_with =
            refuse(optopt != 0 && std::strncmp(argv[word], "--", 2) == 0
                       ? "option " + option_as_written(argv, word, optopt) + " takes no value"
                       : "unknown option " + option_as_written(argv, word, optopt));
        return line;
    }
  }
  line.first_argument = optind;
  for (int i = line.first_argument + RUN_ARGUMENTS; i < argc; ++i) {
    const char* word = argv[i];
    // A job that put --check or --done last would otherwise post unchecked, or leave its .tic
    // files to be posted again, and end with status 0.
    if (names_one_of_our_options(word, i + 1 < argc ? argv[i + 1] : nullptr)) {
      std::fflush(stdout);
      std::fprintf(stderr,
                   "vornak: %s after the five arguments: options go before the five "
                   "arguments\n",
                   escaped(word).c_str());
      line.answered_with = 1;
      return line;
    }
    if (word[0] == '-' &&
        (platform::is_small_letter(word[1]) || platform::is_capital(word[1]) || word[1] == '-'))
      line.late_options.emplace_back(word);
  }
  return line;
}

}  // namespace vornak
