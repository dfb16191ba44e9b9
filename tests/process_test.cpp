// The child-process helper that the end-to-end tests stand on.
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <system_error>

namespace vornak::test {
namespace {

TEST(RunProcess, PassesInputAndCollectsBothOutputsAndTheStatus) {
  // More than a pipe holds in each direction, so a helper that wrote all before reading would hang.
  const std::string input(1 << 20, 'x');
  const ProcessResult result =
      run_process({"/bin/sh", "-c", "cat; head -c 200000 /dev/zero >&2; exit 3"}, input);
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.out, input);
  EXPECT_EQ(result.err, std::string(200000, '\0'));
}

TEST(RunProcess, SurvivesAChildThatReadsNothing) {
  EXPECT_EQ(run_process({"/bin/true"}, std::string(1 << 20, 'x')).exit_status, 0);
}

TEST(RunProcess, RunsInTheGivenDirectoryAndReportsSignals) {
  EXPECT_EQ(run_process({"/bin/pwd"}, {}, "/tmp").out, "/tmp\n");
  EXPECT_EQ(run_process({"/bin/sh", "-c", "kill -9 $$"}).exit_status, 128 + 9);
}

TEST(RunProcess, ThrowsWhenTheProgramCannotStart) {
  EXPECT_THROW(run_process({"/nonexistent/program"}), std::system_error);
  EXPECT_THROW(run_process({"/bin/true"}, {}, "/nonexistent/directory"), std::system_error);
}

}  // namespace
}  // namespace vornak::test
