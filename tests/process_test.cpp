// The child-process helper that the end-to-end tests stand on.
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "support/bbs_fixture.hpp"
#include "support/files.hpp"
#include "support/other_process_lock.hpp"
#include "support/windows_skip.hpp"

namespace vornak::test {
namespace {

TEST(RunProcess, PassesInputAndCollectsBothOutputsAndTheStatus) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::POSIX_SHELL);
  // More than a pipe holds in each direction, so a helper that wrote all before reading would hang.
  const std::string input(1 << 20, 'x');
  const ProcessResult result =
      run_process({"/bin/sh", "-c", "cat; head -c 200000 /dev/zero >&2; exit 3"}, input);
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.out, input);
  EXPECT_EQ(result.err, std::string(200000, '\0'));
}

TEST(RunProcess, SurvivesAChildThatReadsNothing) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::POSIX_SHELL);
  EXPECT_EQ(run_process({"/bin/true"}, std::string(1 << 20, 'x')).exit_status, 0);
}

TEST(RunProcess, RunsInTheGivenDirectoryAndReportsSignals) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::POSIX_SHELL);
  EXPECT_EQ(run_process({"/bin/pwd"}, {}, "/tmp").out, "/tmp\n");
  EXPECT_EQ(run_process({"/bin/sh", "-c", "kill -9 $$"}).exit_status, 128 + 9);
}

// The write that crosses the limit keeps what fits and fails with EFBIG; the child lives on to
// report it, since SIGXFSZ is ignored.
TEST(RunProcess, AFileSizeLimitFailsTheWriteThatCrossesIt) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::FILE_SIZE_LIMIT);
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
  VORNAK_SKIP_ON_WINDOWS(linux_only::POSIX_SHELL);
  EXPECT_THROW(run_process({"/nonexistent/program"}), std::system_error);
  EXPECT_THROW(run_process({"/bin/true"}, {}, "/nonexistent/directory"), std::system_error);
}

#if defined(_WIN32)
// The Windows forms, with the tests' own child program in place of /bin/sh.

TEST(RunProcessOnWindows, PassesInputAndCollectsBothOutputsAndTheStatus) {
  const std::string input(1 << 20, 'x');
  const ProcessResult result =
      run_process({VORNAK_TEST_CHILD_BIN, "exchange", "200000", "3"}, input);
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.out, input);
  EXPECT_EQ(result.err, std::string(200000, '\0'));
  EXPECT_EQ(run_process({VORNAK_TEST_CHILD_BIN, "pwd"}, input).exit_status, 0)
      << "a child that reads nothing";
}

// Each word arrives as it was given, through the command line that CommandLineToArgvW splits:
// blanks, quotes, backslashes before a quote and at the end, an empty word, and a byte of the
// OEM code page (CP437's u with diaeresis).
TEST(RunProcessOnWindows, EveryWordArrivesAsGiven) {
  const std::vector<std::string> words = {"plain",       "two words", "",     "a\"quote",
                                          "back\\slash", "ends in\\", "\\\"", "J\x81rgen"};
  std::vector<std::string> argv = {VORNAK_TEST_CHILD_BIN, "echo-args"};
  argv.insert(argv.end(), words.begin(), words.end());
  std::string expected;
  for (const std::string& word : words) expected += word + "\n";
  EXPECT_EQ(run_process(argv).out, expected);
}

// A program's lines come in text mode as CR LF; they are taken back as written, a CR of their
// own kept, unless the output is asked for as bytes.
TEST(RunProcessOnWindows, TextModeLinesAreTakenBackAsWritten) {
  EXPECT_EQ(run_process({VORNAK_TEST_CHILD_BIN, "lines"}).out, "one\ntwo\r\n\r");
  EXPECT_EQ(run_process({VORNAK_TEST_CHILD_BIN, "lines"}, {}, {}, ChildOutput::bytes).out,
            "one\r\ntwo\r\r\n\r");
}

TEST(RunProcessOnWindows, RunsInTheGivenDirectoryAndEndsAKilledChild) {
  const TempDir directory;
  EXPECT_EQ(run_process({VORNAK_TEST_CHILD_BIN, "pwd"}, {}, directory.path()).out,
            std::filesystem::path(directory.path()).make_preferred().string() + "\n");
  const std::string locked = directory.path() + "/F";
  write_file(locked, "x");
  const int child = start_process({VORNAK_TEST_CHILD_BIN, "hold-lock", locked, "0", "0", "60000"},
                                  directory.path() + "/out");
  kill_process(child);
  EXPECT_EQ(wait_for_process(child), KILLED_STATUS);
}

TEST(RunProcessOnWindows, ThrowsWhenTheProgramCannotStart) {
  EXPECT_THROW(run_process({"Z:/nonexistent/program.exe"}), std::system_error);
  EXPECT_THROW(run_process({VORNAK_TEST_CHILD_BIN, "pwd"}, {}, "Z:/nonexistent/directory"),
               std::system_error);
}

// The other process's lock is the DOS lock: a handle of the test's own meets it on the range and
// past its end (a length of 0), not before it; it is gone once the child has let go.
TEST(OtherProcessLockOnWindows, HoldsTheRangeItWasGivenUntilItLetsGo) {
  const TempDir directory;
  const std::string path = directory.path() + "/R.DAT";
  write_file(path, std::string(512, 'r'));
  {
    const OtherProcessLock holder(path, 256, 0, 3000);
    ASSERT_TRUE(holder.granted());
    EXPECT_FALSE(OtherProcessLock(path, 300, 10).granted());
    EXPECT_FALSE(OtherProcessLock(path, 1 << 20, 10).granted());
    EXPECT_TRUE(OtherProcessLock(path, 0, 256).granted());
  }
  EXPECT_TRUE(OtherProcessLock(path, 0, 0).granted());
}
#endif

}  // namespace
}  // namespace vornak::test
