#include "driver/standard_output.hpp"

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace vornak {

namespace {

// Whether the one place that both descriptors write to is in the middle of a line: standard
// output's last byte was no newline, and no newline of standard error's has ended that line since.
bool mid_line = false;

// Decided at the first line on standard error, which comes after the descriptors are set for the
// run (main makes sure that 0-2 are open) and never changes within it.
std::optional<bool> one_place;

bool both_go_to_one_place() {
  if (!one_place) {
    platform::Platform& os = platform::current();
    platform::FileIdentity out;
    platform::FileIdentity err;
    one_place =
        os.descriptor_identity(1, out).ok() && os.descriptor_identity(2, err).ok() && out == err;
  }
  return *one_place;
}

}  // namespace

void write_out(std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  mid_line = text.back() != '\n';
}

void print_out(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::optional<std::string> text = formatted(format, args);
  va_end(args);
  if (text) write_out(*text);
}

void begin_error_line() {
  std::fflush(stdout);
  if (mid_line && both_go_to_one_place()) std::fputc('\n', stderr);
  mid_line = false;
}

}  // namespace vornak
