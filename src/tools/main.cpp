// vornak-base: the sysop's companion tool. One entry of the command table per command.
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "tools/base_commands.hpp"
#include "tools/codec_commands.hpp"

namespace {

using Arguments = std::span<char* const>;  // what follows the command's name

struct Command {
  const char* name;
  const char* arguments;  // as the usage line shows them
  std::size_t argument_count;
  int (*run)(Arguments arguments);
};

constexpr Command kCommands[] = {
    {"pack", "", 0, [](Arguments) { return vornak::run_pack(stdin, stdout, stderr); }},
    {"unpack", "", 0, [](Arguments) { return vornak::run_unpack(stdin, stdout, stderr); }},
    {"init", "DIR", 1,
     [](Arguments a) {
       return vornak::tools::init_command({a.begin(), a.end()});
     }},
    {"list", "DIR CONF", 2,
     [](Arguments a) {
       return vornak::tools::list_command({a.begin(), a.end()});
     }},
    {"read", "DIR CONF NUMBER", 3,
     [](Arguments a) {
       return vornak::tools::read_command({a.begin(), a.end()});
     }},
};

int usage() {
  std::string line = "usage: vornak-base";
  const char* separator = " ";
  for (const Command& command : kCommands) {
    line += separator;
    line += command.name;
    if (*command.arguments != '\0') line += std::string(" ") + command.arguments;
    separator = " | ";
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const Arguments arguments(argv + 2, static_cast<std::size_t>(argc - 2));
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) == 0)
      return arguments.size() == command.argument_count ? command.run(arguments) : usage();
  }
  return usage();
}
