// Output that a job and a monitor can read, against the real program: a configuration run ends its
// standard output with one summary line; in a capture of both streams into one pipe or file every
// line of standard error begins on a line of its own, while standard output, captured apart, keeps
// every byte it always had.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bbs_fixture.hpp"
#include "support/files.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"
#include "support/windows_skip.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

// The last line of text, without its newline.
std::string last_line(const std::string& text) {
  const std::string body = text.substr(0, text.size() - (text.ends_with('\n') ? 1 : 0));
  const auto newline = body.rfind('\n');
  return newline == std::string::npos ? body : body.substr(newline + 1);
}

class RunOutput : public EndToEndRun {
 protected:
  std::string config_path() const { return tree_.work.path() + "/vornak.toml"; }
  void write_config(const std::string& rest) const {
    write_file(config_path(), "bbsmain = \"bbs\"\ninbound = \"inbound\"\ndone = \"done\"\n" + rest);
    fs::permissions(config_path(), fs::perms::owner_read | fs::perms::owner_write);
  }
  // An inbound with one .tic of each fate a configuration run knows but "set aside", afresh.
  void fill_inbound() const {
    for (const std::string& directory : {tree_.inbound, tree_.done}) {
      fs::remove_all(directory);
      fs::create_directories(directory);
    }
    write_inbound("A.TIC", tic_file({"Area FIDONEWS", "File A.ZIP", "Size 1"}));
    write_inbound("A.ZIP", "a");
    write_inbound("B.TIC", tic_file({"Area FIDONEWS", "File B.ZIP"}));  // B.ZIP not yet there
    write_inbound("C.TIC", tic_file({"Area OTHERS", "File C.ZIP"}));
    write_inbound("D.TIC", tic_file({"Area OTHERS", "File D.ZIP"}));
    write_inbound("E.TIC", tic_file({"Area FIDONEWS", "File ../E.ZIP"}));  // no plain name
  }
};

// The summary counts each fate; a dry run says what it would post; exit status 3 (a .tic set
// aside) ends with it too; a run that fails ends with its failure instead, as a five-argument
// run's output does.
TEST_F(RunOutput, AConfigurationRunEndsWithItsSummary) {
  const struct {
    const char* what;
    std::string settings;
    std::vector<std::string> options;
    int status;
    std::string last;
  } cases[] = {
      {"a dry run",
       "[[area]]\ntag = \"FIDONEWS\"\nconference = 1\n",
       {"--dry-run"},
       0,
       "Summary: 1 would be posted, 1 held, 0 set aside, 2 left for other areas, 1 passed over"},
      {"a run",
       "[[area]]\ntag = \"FIDONEWS\"\nconference = 1\n",
       {},
       0,
       "Summary: 1 posted, 1 held, 0 set aside, 2 left for other areas, 1 passed over"},
      {"a stranger's .tic set aside",
       "[[area]]\ntag = \"OTHERS\"\nconference = 2\n"
       "[[link]]\naddress = \"2:280/464\"\npassword = \"SECRET\"\n",
       {},
       3,
       "Summary: 0 posted, 0 held, 2 set aside, 3 left for other areas, 0 passed over"},
      {"a failure",
       "[[area]]\ntag = \"FIDONEWS\"\nconference = 9\n",
       {},
       1,
       " Invalid conference number!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fill_inbound();
    write_config(c.settings);
    std::vector<std::string> argv = {VORNAK_BIN, "--config", config_path()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const ProcessResult result = run_process(argv, {}, tree_.work.path());
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    EXPECT_EQ(last_line(result.out), c.last) << result.out;
    EXPECT_EQ(result.out.find("Summary:"), result.out.rfind("Summary:"));
  }
}

// A five-argument run with a .tic held (its file has not arrived) between two posted ones: the
// held line comes while "Reading... B.TIC" waits for its end.
class HeldBetweenPostings : public EndToEndRun {
 protected:
  void SetUp() override {
    VORNAK_SKIP_ON_WINDOWS(linux_only::POSIX_SHELL);
    for (const char* name : {"A", "B", "C"})
      write_inbound(std::string(name) + ".TIC",
                    tic_file({"Area FIDONEWS", std::string("File ") + name + ".ZIP", "Size 1"}));
    write_inbound("A.ZIP", "a");
    write_inbound("C.ZIP", "c");
  }
  std::vector<std::string> command() const {
    return {VORNAK_BIN, "--check", "All", "1", tree_.base->root(), tree_.inbound, "FIDONEWS"};
  }
};

const std::string POSTED_A =
    "\nReading... A.TIC\nProcessing File: A.ZIP\n Tic Information Inserted into Message Base!\n";
const std::string POSTED_C =
    "\nReading... C.TIC\nProcessing File: C.ZIP\n Tic Information Inserted into Message Base!\n";
const std::string HELD = "vornak: held: B.TIC: B.ZIP has not arrived\n";

// Captured apart, standard output is what it always was, to the byte, and standard error holds
// the held line alone: no newline is added to either.
TEST_F(HeldBetweenPostings, CapturedApartStandardOutputKeepsEveryByte) {
  const ProcessResult result = run_process(command(), {}, tree_.work.path());
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, START_UP + POSTED_A + "\nReading... B.TIC" + POSTED_C +
                            "\nNo .tic files to process!\n");
  EXPECT_EQ(result.err, HELD);

  // Standard output to a file, standard error to another: apart too.
  const std::string out = tree_.work.path() + "/out";
  const std::string err = tree_.work.path() + "/err";
  std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$OUT\" 2>\"$ERR\""};
  const std::vector<std::string> run = command();
  shell.insert(shell.end(), run.begin(), run.end());
  std::vector<std::string> argv = {"/usr/bin/env", "OUT=" + out, "ERR=" + err};
  argv.insert(argv.end(), shell.begin(), shell.end());
  ASSERT_EQ(run_process(argv, {}, tree_.work.path()).exit_status, 0);
  EXPECT_EQ(read_file(out), result.out);
  EXPECT_EQ(read_file(err), HELD);
}

// Both streams into one pipe (2>&1) or one file: the held line is a line of its own, so that
// grep '^vornak: held' finds it; the rest is standard output's bytes in their order.
TEST_F(HeldBetweenPostings, InOneCaptureEveryLineOfStandardErrorIsALineOfItsOwn) {
  const std::string combined = START_UP + POSTED_A + "\nReading... B.TIC\n" + HELD + POSTED_C +
                               "\nNo .tic files to process!\n";
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
  const std::vector<std::string> run = command();
  argv.insert(argv.end(), run.begin(), run.end());
  const ProcessResult piped = run_process(argv, {}, tree_.work.path());
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_EQ(piped.out, combined);

  const std::string file = tree_.work.path() + "/both";
  ASSERT_EQ(wait_for_process(start_process(run, file)), 0);
  EXPECT_EQ(read_file(file), combined);
}

}  // namespace
}  // namespace vornak::test
