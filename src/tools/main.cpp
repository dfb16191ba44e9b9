#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/base_commands.hpp"

namespace {

struct Command {
  std::string_view name;
  std::string_view usage;
  int (*run)(const std::vector<std::string>& arguments);
};

constexpr Command COMMANDS[] = {
    {"init", "init DIR                  a new sample base in DIR", vornak::tools::init_command},
    {"list", "list DIR CONF             the messages of a conference", vornak::tools::list_command},
    {"read", "read DIR CONF NUMBER      one message with its text", vornak::tools::read_command},
};

int print_usage() {
  std::fputs("usage: vornak-base COMMAND ARGUMENTS\n", stderr);
  for (const Command& command : COMMANDS)
    std::fprintf(stderr, "  vornak-base %.*s\n", static_cast<int>(command.usage.size()),
                 command.usage.data());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return print_usage();
  const std::string_view name = argv[1];
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  for (const Command& command : COMMANDS)
    if (command.name == name) return command.run(arguments);
  return print_usage();
}
