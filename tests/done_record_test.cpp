// Nothing piles up in the configuration mode: a posted .tic's file leaves the inbound with it (or
// stays, or goes), never while another waiting .tic names it; what the runs moved into the done
// directory leaves it once keep_days have passed, once a day at most, and nothing else there does;
// a .tic of no configured area is counted, and goes to the bad directory where the file says so.
// Against the real program; the prunes' days through the fake's wall clock, in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/posting_journal.hpp"
#include "support/bbs_fixture.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"
#include "support/in_process_run.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The names without the run's own state (.vornak-*).
std::vector<std::string> visible_names_in(const std::string& directory) {
  std::vector<std::string> names = names_in(directory);
  std::erase_if(names, [](const std::string& name) { return name.starts_with("."); });
  return names;
}

class AfterPostingRun : public ::testing::Test {
 protected:
  AfterPostingRun() { fs::create_directories(bad_); }

  std::string config_path() const { return tree_.work.path() + "/vornak.toml"; }
  // Absolute paths, so that a run in process finds them wherever the test process stands.
  void write_config(const std::string& top, const std::string& areas) const {
    write_file(config_path(), "bbsmain = \"" + tree_.base->root() + "\"\ninbound = \"" +
                                  tree_.inbound + "\"\ndone = \"" + tree_.done + "\"\nbad = \"" +
                                  bad_ + "\"\nlog = \"" + log_path() + "\"\n" + top + areas);
  }
  static std::string two_areas(const std::string& second_area_line = "") {
    return "[[area]]\ntag = \"ONE\"\nconference = 1\n[[area]]\ntag = \"TWO\"\nconference = 2\n" +
           second_area_line;
  }
  void deliver(const std::string& tic, const std::string& area, const std::string& file) const {
    write_file(tree_.inbound + "/" + tic, tic_file({"Area " + area, "File " + file}));
    write_file(tree_.inbound + "/" + file, "the bytes of " + file);
  }
  ProcessResult run(const std::vector<std::string>& options = {}) const {
    std::vector<std::string> argv = {VORNAK_BIN, "--config", config_path()};
    argv.insert(argv.end(), options.begin(), options.end());
    return run_process(argv, {}, tree_.work.path());
  }
  std::string log_path() const { return tree_.work.path() + "/vornak.events"; }
  std::string stem() const { return inbound_stem(tree_.inbound); }

  RunTree tree_;
  const std::string bad_ = tree_.work.path() + "/bad";
};

// Each setting, and the command line's word over the file's and the area's: the inbound keeps
// only what waits, and a file that another waiting .tic names (of a configured area or not, held
// or not read yet) stays with a log line, whatever the setting.
TEST_F(AfterPostingRun, APostedTicsFileGoesAsTheSettingSaysUnlessAnotherTicNamesIt) {
  const struct {
    const char* what;
    std::string top;
    std::string area_two;  // a line of the second area
    std::vector<std::string> options;
    std::vector<std::string> in_inbound;  // besides WAITS.TIC and OTHER.TIC and their SHARED.ZIP
    std::vector<std::string> in_done;
  } cases[] = {
      {"move, the default", "", "", {}, {}, {"A.TIC", "A.ZIP", "B.TIC", "B.ZIP", "C.TIC"}},
      {"keep",
       "after_posting = \"keep\"\n",
       "",
       {},
       {"A.ZIP", "B.ZIP"},
       {"A.TIC", "B.TIC", "C.TIC"}},
      {"delete", "after_posting = \"delete\"\n", "", {}, {}, {"A.TIC", "B.TIC", "C.TIC"}},
      {"an area of its own",
       "",
       "after_posting = \"keep\"\n",
       {},
       {"B.ZIP"},
       {"A.TIC", "A.ZIP", "B.TIC", "C.TIC"}},
      {"the command line over both",
       "after_posting = \"delete\"\n",
       "after_posting = \"move\"\n",
       {"--after-posting", "keep"},
       {"A.ZIP", "B.ZIP"},
       {"A.TIC", "B.TIC", "C.TIC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tree_.done);
    fs::remove_all(tree_.inbound);
    fs::create_directories(tree_.done);
    fs::create_directories(tree_.inbound);
    fs::remove(log_path());
    write_config("hold_hours = 48\n" + c.top, two_areas(c.area_two));
    deliver("A.TIC", "ONE", "A.ZIP");
    deliver("B.TIC", "TWO", "B.ZIP");
    // Posted, and its file named by a .tic that waits: held (its Size is not the file's) and
    // one of an area that is not configured here, read after it.
    deliver("C.TIC", "ONE", "SHARED.ZIP");
    write_file(tree_.inbound + "/WAITS.TIC",
               tic_file({"Area TWO", "File SHARED.ZIP", "Size 999999"}));
    write_file(tree_.inbound + "/OTHER.TIC", tic_file({"Area ELSEWHERE", "File shared.zip"}));

    const ProcessResult result = run(c.options);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::vector<std::string> inbound = c.in_inbound;
    for (const char* waiting : {"OTHER.TIC", "SHARED.ZIP", "WAITS.TIC"})
      inbound.emplace_back(waiting);
    std::sort(inbound.begin(), inbound.end());
    EXPECT_EQ(names_in(tree_.inbound), inbound);
    EXPECT_EQ(visible_names_in(tree_.done), c.in_done);
    for (const std::string& name : c.in_done) {
      if (name.ends_with(".ZIP")) {
        EXPECT_EQ(read_file(tree_.done + "/" + name), "the bytes of " + name);
      }
    }
    const std::string log = read_file(log_path());
    if (std::find(inbound.begin(), inbound.end(), "A.ZIP") == inbound.end()) {
      EXPECT_NE(log.find("SHARED.ZIP of C.TIC stays in the inbound: "), std::string::npos) << log;
    }
  }
}

// A run that could not move its .tic files (a sync refused) leaves them to the next, which moves
// them without posting them again: their files go as their areas say, read from the .tic files'
// Area lines before they move.
TEST_F(AfterPostingRun, TheFilesOfAnEarlierRunsPostingsGoAsTheirAreasSay) {
  write_config("after_posting = \"keep\"\n", two_areas("after_posting = \"delete\"\n"));
  deliver("A.TIC", "ONE", "A.ZIP");
  deliver("B.TIC", "TWO", "B.ZIP");
  FakePlatform fake;
  fake.before_sync = [](const std::string&) { return platform::Errno(EIO); };
  InProcessResult result = run_in_process({"--config", config_path()});
  ASSERT_EQ(result.exit_status, 1) << result.err;
  ASSERT_EQ(names_in(tree_.inbound),
            (std::vector<std::string>{"A.TIC", "A.ZIP", "B.TIC", "B.ZIP"}));
  fake.before_sync = nullptr;
  result = run_in_process({"--config", config_path()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(names_in(tree_.inbound), std::vector<std::string>{"A.ZIP"});
  EXPECT_EQ(visible_names_in(tree_.done), (std::vector<std::string>{"A.TIC", "B.TIC"}));
  EXPECT_NE(read_file(log_path()).find("removed B.ZIP of B.TIC from the inbound\n"),
            std::string::npos);
}

// A .tic that the mailer delivers while the run moves its posted ones names the file too (in
// another case of its letters): the inbound is read again for the files' moves, and it stays.
TEST_F(AfterPostingRun, ATicDeliveredDuringTheMovesKeepsTheFileItNames) {
  write_config("", two_areas());
  deliver("A.TIC", "ONE", "A.ZIP");
  FakePlatform fake;
  fake.before_move = [&](const std::string& source, const std::string&) {
    if (source.ends_with("/A.TIC"))
      write_file(tree_.inbound + "/NEW.TIC", tic_file({"Area TWO", "File a.zip"}));
  };
  const InProcessResult result = run_in_process({"--config", config_path()});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(names_in(tree_.inbound), (std::vector<std::string>{"A.ZIP", "NEW.TIC"}));
  EXPECT_NE(read_file(log_path()).find("A.ZIP of A.TIC stays in the inbound: NEW.TIC names it too"),
            std::string::npos);
}

// A file that MWORK holds no copy of (its copy failed, or it has changed since) stays: the BBS
// must have what leaves the inbound.
TEST_F(AfterPostingRun, AFileWhoseCopyIsNotInMworkStays) {
  write_config("check = false\nafter_posting = \"delete\"\n", two_areas());
  write_file(tree_.inbound + "/A.TIC", tic_file({"Area ONE", "File A.ZIP"}));
  fs::create_directories(tree_.inbound + "/A.ZIP");  // no file: the copy fails, the posting stands
  const ProcessResult result = run();
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(fs::is_directory(tree_.inbound + "/A.ZIP"));
  EXPECT_EQ(visible_names_in(tree_.done), std::vector<std::string>{"A.TIC"});
  EXPECT_NE(read_file(log_path())
                .find("A.ZIP of A.TIC stays in the inbound: it is no regular "
                      "file"),
            std::string::npos);
}

// The five-argument run keeps the file, as it always did, unless --after-posting says otherwise,
// which it takes with --done only.
TEST_F(AfterPostingRun, TheFiveArgumentRunMovesTheFileOnlyWhenAsked) {
  const auto five = [&](const std::vector<std::string>& options) {
    std::vector<std::string> argv = {VORNAK_BIN};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const std::string& argument : {std::string("All"), std::string("1"), tree_.base->root(),
                                        tree_.inbound, std::string("ONE")})
      argv.push_back(argument);
    return run_process(argv, {}, tree_.work.path());
  };
  deliver("A.TIC", "ONE", "A.ZIP");
  ProcessResult result = five({"--done", tree_.done});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(names_in(tree_.inbound), std::vector<std::string>{"A.ZIP"});

  deliver("B.TIC", "ONE", "B.ZIP");
  result = five({"--done", tree_.done, "--after-posting", "move"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(names_in(tree_.inbound), std::vector<std::string>{"A.ZIP"});
  EXPECT_EQ(visible_names_in(tree_.done), (std::vector<std::string>{"A.TIC", "B.TIC", "B.ZIP"}));

  result = five({"--after-posting", "move"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vornak: --after-posting goes with --done DIR\n");
  result = five({"--after-posting", "moved", "--done", tree_.done});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "vornak: --after-posting moved: must be move, keep or delete\n"
            "vornak: try 'vornak --help' for more information\n");
}

// A .tic of an area that no [[area]] names stays for another program, or with unknown = "bad"
// is set aside; either way the log's end line counts it.
TEST_F(AfterPostingRun, ATicOfNoAreaIsCountedAndGoesToBadWhenTheFileSaysSo) {
  write_config("", two_areas());
  deliver("A.TIC", "ONE", "A.ZIP");
  write_file(tree_.inbound + "/X.TIC", tic_file({"Area ELSEWHERE", "File X.ZIP", "Size 7"}));
  write_file(tree_.inbound + "/X.ZIP", "x bytes");
  ProcessResult result = run();
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(names_in(tree_.inbound), (std::vector<std::string>{"X.TIC", "X.ZIP"}));
  EXPECT_NE(read_file(log_path())
                .find("end: exit status 0; 1 posted, 0 held, 1 passed over; of unconfigured "
                      "areas: 1\n"),
            std::string::npos);

  write_config("unknown = \"bad\"\n", two_areas());
  fs::remove(log_path());
  result = run();
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.err,
            "vornak: set aside X.TIC: area ELSEWHERE is not configured here; moved to " + bad_ +
                "/X.TIC.bad, its file to " + bad_ + "/X.ZIP.bad\n");
  EXPECT_TRUE(names_in(tree_.inbound).empty());
  EXPECT_NE(read_file(log_path())
                .find("end: exit status 3; 0 posted, 0 held, 0 passed over, 1 set aside; of "
                      "unconfigured areas: 1\n"),
            std::string::npos);
}

// keep_days = 2 over five runs on the fake's clock: each moved file leaves the done directory
// once it is two days old, but the done directory is looked at once a day at most; a file that
// has since taken a moved file's name stays, and so do the set-aside ones in a bad directory that
// is the done directory, and the sysop's own files.
TEST_F(AfterPostingRun, WhatWasMovedLeavesTheDoneDirectoryAfterKeepDaysOnceADay) {
  constexpr std::int64_t T0 = 1'800'000'000;
  constexpr std::int64_t HOUR = 3600;
  constexpr std::int64_t DAY = 24 * HOUR;
  write_file(config_path(), "bbsmain = \"" + tree_.base->root() + "\"\ninbound = \"" +
                                tree_.inbound + "\"\ndone = \"" + tree_.done + "\"\nbad = \"" +
                                tree_.done + "\"\nkeep_days = 2\n" + two_areas());
  write_file(tree_.done + "/README.sysop", "mine");
  FakePlatform fake;
  const auto run_at = [&](std::int64_t when) {
    fake.set_wall_seconds(when);
    const InProcessResult result = run_in_process({"--config", config_path()});
    EXPECT_NE(result.exit_status, 1) << result.out << result.err;
  };

  deliver("A.TIC", "ONE", "A.ZIP");
  write_file(tree_.inbound + "/S.TIC", tic_file({"File S.ZIP"}));  // no Area line: set aside
  run_at(T0);
  ASSERT_EQ(visible_names_in(tree_.done),
            (std::vector<std::string>{"A.TIC", "A.ZIP", "README.sysop", "S.TIC.bad"}));
  // A file of the sysop's takes a moved one's name.
  fs::remove(tree_.done + "/A.ZIP");
  write_file(tree_.done + "/A.ZIP", "the sysop's own");

  deliver("B.TIC", "TWO", "B.ZIP");
  run_at(T0 + 12 * HOUR);
  run_at(T0 + 2 * DAY + HOUR);  // A.TIC is two days old; B's are a day and a half
  EXPECT_EQ(visible_names_in(tree_.done),
            (std::vector<std::string>{"A.ZIP", "B.TIC", "B.ZIP", "README.sysop", "S.TIC.bad"}));
  run_at(T0 + 2 * DAY + 13 * HOUR);  // B's are two days old, but the last look was today
  EXPECT_EQ(visible_names_in(tree_.done).size(), 5u);
  run_at(T0 + 3 * DAY + 2 * HOUR);
  EXPECT_EQ(visible_names_in(tree_.done),
            (std::vector<std::string>{"A.ZIP", "README.sysop", "S.TIC.bad"}));
  EXPECT_EQ(read_file(tree_.done + "/A.ZIP"), "the sysop's own");
  EXPECT_EQ(read_file(tree_.done + "/" + stem() + ".moved"), "") << "nothing left to remove";
}

// keep_days = 0 keeps what was moved for ever, and so keeps no record of it.
TEST_F(AfterPostingRun, KeepDaysZeroKeepsNoRecord) {
  write_config("keep_days = 0\n", two_areas());
  deliver("A.TIC", "ONE", "A.ZIP");
  ASSERT_EQ(run().exit_status, 0);
  EXPECT_EQ(visible_names_in(tree_.done), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
  EXPECT_FALSE(fs::exists(tree_.done + "/" + stem() + ".moved"));
}

}  // namespace
}  // namespace vornak::test
