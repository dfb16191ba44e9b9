#include "driver/run_log.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vornak {
namespace {

TEST(RunLog, ControlBytesAndTheBackslashAreWrittenEscaped) {
  const struct {
    std::string text;
    const char* logged;
  } cases[] = {
      {"NAME.ZIP", "NAME.ZIP"},
      {std::string("A\x1b[2JB", 6), "A\\x1B[2JB"},
      {std::string("line\nnext\r", 10), "line\\x0Anext\\x0D"},
      {std::string("\0\x1f\x7f", 3), "\\x00\\x1F\\x7F"},
      {"C:\\FILES\\x0A", "C:\\\\FILES\\\\x0A"},  // an escape written by hand stays readable as such
      {"\xe4\xb8\xad \x80", "\xe4\xb8\xad \x80"},  // bytes above 127 are names, not controls
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    EXPECT_EQ(escaped(c.text), c.logged);
  }
}

TEST(RunLog, EachLineStartsWithTheLocalTimeItsOffsetAndTheProcess) {
  EXPECT_EQ(log_line_start({2024, 3, 5, 9, 7, 4, 60}, 4711),
            "2024-03-05T09:07:04+01:00 vornak[4711]: ");
  EXPECT_EQ(log_line_start({1999, 12, 31, 23, 59, 59, -210}, 1),
            "1999-12-31T23:59:59-03:30 vornak[1]: ");
  EXPECT_EQ(log_line_start({2026, 1, 2, 0, 0, 0, 0}, 99999),
            "2026-01-02T00:00:00+00:00 vornak[99999]: ");
}

}  // namespace
}  // namespace vornak
