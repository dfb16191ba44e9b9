// vornak-base: the sysop's companion tool. One entry of the command table per command.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "tools/base_commands.hpp"
#include "tools/check_command.hpp"
#include "tools/codec_commands.hpp"
#include "tools/command.hpp"
#include "version.hpp"

namespace vornak::tools {

namespace {

// One row of the command table. Dispatch, the argument count check, the usage line and the help
// texts all read from it.
struct Command {
  const char* name;
  // Empty for a command without arguments, never null: synopsis looks at its first character.
  const char* arguments;  // as the usage line shows them
  // The arguments that must be given, without --raw. Nothing compares the counts with the
  // arguments string, so the two have to be changed together.
  std::size_t argument_count;
  std::size_t optional_count;  // arguments after those that may be left out
  const char* summary;         // one line of --help
  const char* description;     // what help COMMAND adds
  CommandFunction run;
  bool shows_text = false;  // takes --raw before its arguments (see base_commands.hpp)
};

// A macro because the compiler joins only adjacent literals; a constant could not be appended to a
// description this way.
#define TEXT_FORM_HELP                                                                       \
  "The base's text is CP437: where the locale's character set is UTF-8 (LC_ALL, LC_CTYPE\n"  \
  "or LANG, the first that is set) it is shown in UTF-8, elsewhere as stored; --raw shows\n" \
  "the bytes as stored in any locale.\n"

// The order here is the order in --help and in the usage line. Rows that leave out the last field
// get shows_text = false.
constexpr Command COMMANDS[] = {
    {"init", "DIR", 1, 0, "make a new sample base in DIR",
     "DIR must be new or an empty directory. The base has 3 conferences, 2 file areas and the\n"
     "users \"Sysop\" and \"Vornak Registered\"; its conferences hold no messages yet.\n",
     init_command},
    {"conferences", "DIR", 1, 0, "the conferences: number, highest message, headers",
     "One line per record of MWORK/MCONF.DAT, under a line naming the columns: the\n"
     "conference's number (vornak's conferencenumber), its high_message_number (the highest\n"
     "message number issued in it) and how many headers its M####.PTR holds. A conference\n"
     "whose M####.PTR does not exist shows 0 headers: the file is created with the\n"
     "conference's first message. The conference's name is in no field that vornak knows:\n"
     "the BBS's sysop configuration shows each conference's name with its number.\n",
     conferences_command},
    {"list", "[--raw] DIR CONF", 2, 0, "one line per message of conference CONF",
     "Each line holds the message's number, date, sender, recipient, subject and attached\n"
     "file, separated by tabs, in the order of the conference's headers.\n" TEXT_FORM_HELP,
     list_command, true},
    {"read", "[--raw] DIR CONF NUMBER", 3, 0, "the header and the text of message NUMBER",
     "The message is found through the conference's index; its text is expanded when it is\n"
     "stored compressed.\n" TEXT_FORM_HELP,
     read_command, true},
    {"check", "DIR [DONEDIR]", 1, 1, "check a whole base; one line per finding",
     "Checks that every file of the base is present, a regular file and of whole records; per\n"
     "conference, that every header's text block lies inside M####.TXT and expands cleanly,\n"
     "that the index entries ascend and match their headers' numbers and name checksums, and\n"
     "that high_message_number is not below the highest header; that USERS.IDX and ALIAS.IDX\n"
     "are sorted and name users of USERS.DAT; that USERS.SUP has the size its records must\n"
     "have; and that no interrupted copy left a hidden temporary file in MWORK, nor an\n"
     "interrupted move in DONEDIR (vornak's --done directory) when it is given. Each finding\n"
     "is one line on standard output. Exit status 0 when the base is clean, 1 otherwise.\n",
     check_command},
    {"pack", "", 0, 0, "a text on standard input to its stored compressed form",
     "The text may be up to 65535 bytes long; the stream goes to standard output.\n", pack_command},
    {"unpack", "", 0, 0, "a stored compressed form on standard input back to its text",
     "A stream cut before its end code, or one whose text would exceed 65535 bytes, is\n"
     "refused.\n",
     unpack_command},
};

constexpr const char* ABOUT =
    "vornak-base never writes to an existing base: conferences, list, read and check open its\n"
    "files for reading only and read them under short record locks, so they can run while the\n"
    "BBS and the poster are at work, on a read-only disk and as a user who may only read the\n"
    "base.\n\n"
    "A conference's name is in no field that vornak knows: the BBS's sysop configuration\n"
    "shows each conference's name with its number.\n";

// The name alone when there are no arguments, so "pack" carries no trailing space into the usage
// line.
std::string synopsis(const Command& command) {
  std::string text = command.name;
  if (*command.arguments != '\0') text += std::string(" ") + command.arguments;
  return text;
}

// Matches the whole name exactly, with no abbreviations and no other case. The pointer leads into
// the static table and stays valid; null means there is no such command.
const Command* find_command(std::string_view name) {
  for (const Command& command : COMMANDS)
    if (name == command.name) return &command;
  return nullptr;
}

int print_help() {
  std::printf(
      "usage: vornak-base COMMAND [ARGUMENT...]\n"
      "       vornak-base --help | help COMMAND | --version\n\n"
      "Commands:\n");
  // 28 columns is the length of the longest synopsis, "read [--raw] DIR CONF NUMBER"; a longer one
  // would push its summary out of line.
  for (const Command& command : COMMANDS)
    std::printf("  %-28s  %s\n", synopsis(command).c_str(), command.summary);
  std::printf("\n%s", ABOUT);
  return EXIT_OK;
}

int print_command_help(const Command& command) {
  std::printf("usage: vornak-base %s\n  %s\n\n%s", synopsis(command).c_str(), command.summary,
              command.description);
  return EXIT_OK;
}

// Throws inside run_guarded so that mistakes found here are reported just as those a command finds
// itself: the reason, the usage line, then EXIT_USAGE.
int usage(const std::string& reason) {
  return run_guarded([&] { usage_failure(reason); });
}

// Where a command is expected: a word that begins with "-" was meant as an option.
int unknown(std::string_view word) {
  return usage((word.starts_with('-') ? "unknown option " : "unknown command ") +
               std::string(word));
}

}  // namespace

void print_usage_line() {
  std::string line = "usage: vornak-base";
  // Becomes " | " after the first command, giving "usage: vornak-base init DIR | conferences DIR |
  // ..." with no bar at either end.
  const char* separator = " ";
  for (const Command& command : COMMANDS) {
    line += separator;
    line += synopsis(command);
    separator = " | ";
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

// An ordinary function, called by the program's entry point below. The fixed words are tried
// before the table, so a table command named "help" could never be reached.
int main(int argc, char** argv) {
  if (argc < 2) return usage("no command given");
  const std::string_view first = argv[1];
  // The option must stand alone: "--help list" is refused, while "help list" describes the
  // command.
  if (first == "--help" || first == "-h")
    return argc == 2 ? print_help() : usage("--help takes no arguments");
  if (first == "--version" || first == "-V")
    return argc == 2 ? (std::printf("vornak-base %s\n", VORNAK_VERSION), EXIT_OK)
                     : usage("--version takes no arguments");
  // Bare "help" equals --help; with one more word that word is looked up in the table, and an
  // unknown one is reported as it would be in a command's place.
  if (first == "help") {
    if (argc == 2) return print_help();
    if (argc != 3) return usage("help takes one command");
    const Command* command = find_command(argv[2]);
    if (command == nullptr) return unknown(argv[2]);
    return print_command_help(*command);
  }
  const Command* command = find_command(first);
  if (command == nullptr) return unknown(first);
  const Arguments arguments(argv + 2, argv + argc);
  // --raw counts as an option only as the first argument of a command that shows text. "list --raw
  // base 3" has 3 arguments, less 1 option, which matches the 2 required; "list base 3 --raw" has
  // 3 and is refused.
  const std::size_t options =
      command->shows_text && !arguments.empty() && arguments[0] == RAW_OPTION ? 1 : 0;
  // The subtraction cannot wrap below zero, since options is 1 only when there is an argument. For
  // check the range is 1 to 2, as DONEDIR may be left out.
  if (arguments.size() - options < command->argument_count ||
      arguments.size() - options > command->argument_count + command->optional_count)
    return usage(std::string(command->name) + " takes " +
                 (command->argument_count == 0 ? std::string("no arguments")
                                               : std::string(command->arguments)));
  // The arguments are passed on whole, with a leading --raw still in place, so positions shift by
  // one for a command that was given it.
  return command->run(arguments);
}

}  // namespace vornak::tools

int main(int argc, char** argv) {
  // Comes before argv is examined, either here or in tools::main.
  vornak::platform::take_command_line(argc, argv);
  // pack and unpack move bytes, which a text mode would change; every other command writes lines,
  // CR LF as Windows writes them.
  if (argc >= 2 && (std::strcmp(argv[1], "pack") == 0 || std::strcmp(argv[1], "unpack") == 0))
    vornak::platform::use_binary_standard_streams();
  // By now the stream mode is settled, before anything is read or printed. The test above goes by
  // name, apart from the table, so a new command that moves raw bytes has to be added there too.
  return vornak::tools::main(argc, argv);
}
