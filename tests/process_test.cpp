// The child-process helper that the end-to-end tests stand on.
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include "support/bbs_fixture.hpp"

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

// The write that crosses the limit keeps what fits and fails with EFBIG; the child lives on to
// report it, since SIGXFSZ is ignored.
TEST(RunProcess, AFileSizeLimitFailsTheWriteThatCrossesIt) {
  const TempDir directory;
  const ProcessResult result =
      run_process({"/bin/sh", "-c", "head -c 100 /dev/zero > f; echo $?; wc -c < f"}, {},
                  directory.path(), ChildLimits{64, {}});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "1\n64\n");
  EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
  EXPECT_EQ(
      run_process({"/bin/sh", "-c", "head -c 100 /dev/zero | wc -c"}, {}, {}, ChildLimits{64, {}})
          .out,
      "100\n")
      << "a pipe is no file: the limit does not apply to it";
}

TEST(RunProcess, ThrowsWhenTheProgramCannotStart) {
  EXPECT_THROW(run_process({"/nonexistent/program"}), std::system_error);
  EXPECT_THROW(run_process({"/bin/true"}, {}, "/nonexistent/directory"), std::system_error);
}

}  // namespace
}  // namespace vornak::test
