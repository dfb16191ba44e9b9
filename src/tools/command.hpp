// What every command of vornak-base shares: the one signature, the exit statuses, the one way a
// failure is reported ("vornak-base: PATH: REASON" on standard error), and the limits.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornak::tools {

// The arguments after the command's name; main checks their number against the command table.
using Arguments = std::vector<std::string>;
using CommandFunction = int (*)(const Arguments& arguments);

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  // a failure, or check's findings
inline constexpr int EXIT_USAGE = 2;   // the command line itself is wrong

// A message text's length is a 16-bit count in its text block's head.
inline constexpr std::uint32_t LONGEST_TEXT = 65535;

// A failure that ends the command: what it concerns (a path, "standard input") and why.
struct ToolFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The command line is wrong: the reason, followed on standard error by the usage line.
struct UsageFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(std::string_view where, std::string_view reason);
[[noreturn]] void usage_failure(std::string_view reason);

// The text of an errno value, as strerror gives it.
std::string reason_of(int error);

// Runs body and returns EXIT_OK, or reports its failure as one line on standard error (the base
// layer's texts too, which may end in a newline) and returns EXIT_FAILED or EXIT_USAGE.
int run_guarded(const std::function<void()>& body);

// Prints the usage line on standard error (main keeps the command table).
void print_usage_line();

// A number argument, whole and in range, or a usage failure naming what it should be.
std::int32_t number_argument(const std::string& text, const char* what);

}  // namespace vornak::tools
