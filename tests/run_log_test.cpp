#include "driver/run_log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/fake_platform.hpp"
#include "support/files.hpp"
#include "support/windows_skip.hpp"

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
      // An escape written by hand stays readable as such; on Windows, where the backslash
      // separates a path's names, it stays as it is.
      {"C:\\FILES\\x0A", test::WINDOWS ? "C:\\FILES\\x0A" : "C:\\\\FILES\\\\x0A"},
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

class RunLogFile : public ::testing::Test {
 protected:
  // The start of every line the fake clock gives.
  std::string start() { return log_line_start(fake_.local_time(), static_cast<int>(::getpid())); }

  test::FakePlatform fake_;
  test::TempDir temp_;
  std::string path_ = temp_.path() + "/vornak.log";
};

// A full disk must not stop the posting, nor hide that the log is losing lines, nor leave the next
// line glued to the torn one: in this run or in the next.
TEST_F(RunLogFile, ALineNotWrittenWholeWarnsOnceAndTheNextStartsOnALineOfItsOwn) {
  fake_.append_room = 30;
  RunLog log;
  ASSERT_EQ(log.open(path_), 0);
  ::testing::internal::CaptureStderr();
  log.write("start: the first line");
  log.write("the second line finds no room");
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  const std::string first = start() + "start: the first line\n";
  EXPECT_EQ(warnings, "vornak: warning: --log " + path_ +
                          ": a line was not written whole: only 30 of its " +
                          std::to_string(first.size()) + " bytes were written\n");
  EXPECT_EQ(test::read_file(path_), first.substr(0, 30));

  fake_.append_room.reset();  // room again
  log.write("the third line");
  const std::string torn = first.substr(0, 30) + "\n" + start() + "the third line\n";
  EXPECT_EQ(test::read_file(path_), torn);

  fake_.append_room = 10;
  log.write("torn again");
  RunLog next_run;
  fake_.append_room.reset();
  ASSERT_EQ(next_run.open(path_), 0);
  next_run.write("start: the next run");
  EXPECT_EQ(test::read_file(path_),
            torn + start().substr(0, 10) + "\n" + start() + "start: the next run\n");
}

TEST_F(RunLogFile, ALogIsNeverOpenedThroughASymbolicLink) {
  VORNAK_SKIP_ON_WINDOWS(test::linux_only::SYMBOLIC_LINKS);
  const std::string target = temp_.path() + "/USERS.DAT";
  test::write_file(target, "records");
  std::filesystem::create_symlink(target, path_);
  RunLog log;
  EXPECT_EQ(log.open(path_), ELOOP);
  log.write("dropped");
  EXPECT_EQ(test::read_file(target), "records");
}

// The base's files by name, in a tree kept in lower case, whether they exist or not.
TEST_F(RunLogFile, ALogNamedAsAFileOfTheBaseIsRefused) {
  const std::string bbs = temp_.path() + "/bbs";
  std::filesystem::create_directories(bbs + "/mwork");
  std::filesystem::create_directories(temp_.path() + "/other");
  const std::string linked = temp_.path() + "/linked";
  if (!test::WINDOWS) std::filesystem::create_directory_symlink(bbs + "/mwork", linked);
  const struct {
    std::string log;
    bool refused;
  } cases[] = {
      {bbs + "/mwork/M0009.PTR", true},
      {bbs + "/mwork/mconf.dat", true},
      // No such directory, and the open fails on its own; on Windows the directory mwork.
      {bbs + "/MWORK/USERS.SUP", test::WINDOWS},
      {bbs + "/mwork/m12345.idx", true},
      {bbs + "/mwork/USERS.DAT ", true},  // trailing blanks are no part of a DOS name
      {bbs + "/./mwork/../SYSDAT1.DAT", true},
      {bbs + "/sysdat1.dat", true},
      {bbs + "/NODE.DAT", true},
      {linked + "/alias.idx", true},
      {bbs + "/mwork/VORNAK.LOG", false},
      {bbs + "/mwork/SYSDAT1.DAT", false},  // not a file the BBS keeps in MWORK
      {bbs + "/USERS.DAT", false},
      {temp_.path() + "/other/USERS.DAT", false},
  };
  for (const auto& c : cases) {
    if (test::WINDOWS && c.log.starts_with(linked)) continue;  // wine makes no symbolic links
    SCOPED_TRACE(c.log);
    EXPECT_EQ(log_names_a_base_file(c.log, bbs).value_or(""),
              c.refused ? "names a file of the message base" : "");
  }
}

TEST_F(RunLogFile, ALogThatIsAFileOfTheBaseUnderAnotherNameIsFound) {
  const std::string bbs = temp_.path() + "/bbs";
  std::filesystem::create_directories(bbs + "/mwork");
  test::write_file(bbs + "/mwork/users.dat", "records");
  test::write_file(bbs + "/mwork/notes.txt", "not the base's");
  const std::string linked = temp_.path() + "/linked.log";
  const std::string copied = temp_.path() + "/copied.log";
  const std::string notes = temp_.path() + "/notes.log";
  std::filesystem::create_hard_link(bbs + "/mwork/users.dat", linked);
  std::filesystem::copy_file(bbs + "/mwork/users.dat", copied);
  std::filesystem::create_hard_link(bbs + "/mwork/notes.txt", notes);
  for (const auto& [log, base_file] :
       {std::pair{linked, bbs + "/mwork/users.dat"}, std::pair{copied, std::string()},
        std::pair{notes, std::string()}}) {
    SCOPED_TRACE(log);
    platform::FileIdentity identity;
    ASSERT_EQ(platform::current().file_identity(log, identity).number(), 0);
    EXPECT_EQ(base_file_that_is(identity, bbs).value_or(""), base_file);
  }
}

}  // namespace
}  // namespace vornak
