/*
 * Failures travel as exceptions from wherever a command finds them up to run_guarded, which turns
 * them into a line on standard error and an exit status. The type thrown picks the status:
 * UsageFailure also brings the usage line, while other standard exceptions give the plain failure
 * status.
 */
#include "tools/command.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "msgbase/error_hook.hpp"
#include "msgbase/shown_text.hpp"

namespace vornak::tools {

void fail(std::string_view where, std::string_view reason) {
  throw ToolFailure(std::string(where) + ": " + std::string(reason));
}

void usage_failure(std::string_view reason) {
  throw UsageFailure(std::string(reason));
}

std::string reason_of(int error) {
  return std::error_code(error, std::generic_category()).message();
}

namespace {

// One line whatever the text holds: the base layer's messages may end in a newline, as the
// poster prints them on standard output.
std::string one_line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

}  // namespace

// UsageFailure is itself a std::exception, so its handler has to stand first, or a wrong command
// line would end with EXIT_FAILED and no usage line.
int run_guarded(const std::function<void()>& body) {
  try {
    body();
    return EXIT_OK;
  } catch (const UsageFailure& failure) {
    std::fprintf(stderr, "vornak-base: %s\n", escaped(one_line(failure.what())).c_str());
    print_usage_line();
    return EXIT_USAGE;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vornak-base: %s\n", escaped(one_line(failure.what())).c_str());
    return EXIT_FAILED;
  }
}

std::int32_t number_argument(const std::string& text, const char* what) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that doesn't fit, so "12x" is caught by stop != end
  // and "99999999999" by the range error. "-5" is accepted, "+5" and " 5" are not.
  if (text.empty() || error != std::errc() || stop != end)
    usage_failure(std::string(what) + " " + text + " is not a number");
  return value;
}

}  // namespace vornak::tools
