// What a run that moves posted .tic files away (--done, or the configuration mode) leaves for the
// run after it when it is killed after a posting's first write, or when the done directory's disk
// fills at one of the posting's steps: the next run, of either mode, in any time zone, finds what
// was posted in the base and moves it, and posts what was not, so that every .tic file is in the
// base exactly once. The kills and the failed writes land on chosen system calls (strace), the
// full disk is a small tmpfs of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "support/bbs_fixture.hpp"
#include "support/conference_reader.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/windows_skip.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* NEEDS = "strace, and tmpfs mounts as root";
// The leak checker of a build under the sanitizers cannot work in a traced process.
constexpr const char* NO_LEAK_CHECK = "ASAN_OPTIONS=detect_leaks=0";

FixtureOptions users() {
  FixtureOptions options;
  options.users = {{"Sysop", "", 1, 1}, {"Vornak Registered", "", 5, 0}};
  return options;
}

bool have_strace() {
  return !WINDOWS && fs::exists("/usr/bin/strace");
}

// A base, an inbound of .tic files of one area, and a done directory; the two ways to run over
// them: the configuration (a templated announcement whose subject carries the file's date) and
// the five-argument run with the same area, conference and recipient.
class Trial {
 public:
  Trial() {
    tree_.base.reset();
    fs::remove_all(tree_.work.path() + "/bbs");
    tree_.base.emplace(tree_.work.path() + "/bbs", users());
    write_file(tree_.work.path() + "/vornak.toml",
               "bbsmain = \"bbs\"\ninbound = \"inbound\"\ndone = \"done\"\ncheck = false\n"
               "[[area]]\ntag = \"ECHO\"\nconference = 1\nrecipient = \"Sysop\"\n"
               "subject = \"{file} of {date}\"\n"
               "template = \"{area} brings {file}, {size} bytes.\\n{desc}\\n\"\n");
  }

  void add_tic(const std::string& name, const std::string& file) const {
    write_file(tree_.inbound + "/" + name,
               "Area ECHO\r\nFile " + file + "\r\nDesc the file " + file + "\r\n");
    write_file(tree_.inbound + "/" + file, std::string(100, 'x'));
  }

  std::vector<std::string> configuration_run() const {
    return {VORNAK_BIN, "--config", tree_.work.path() + "/vornak.toml"};
  }
  std::vector<std::string> five_argument_run() const {
    return {VORNAK_BIN, "--done",           tree_.done,    "Sysop",
            "1",        tree_.base->root(), tree_.inbound, "ECHO"};
  }

  // The run under strace, with tampering on the calls that inject names (a kill, a failure).
  static std::vector<std::string> traced(const std::vector<std::string>& run,
                                         const std::string& inject) {
    std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-qq",         "-o",
                                     "/dev/null",       "-E", NO_LEAK_CHECK, "-e",
                                     "inject=" + inject};
    argv.insert(argv.end(), run.begin(), run.end());
    return argv;
  }

  // Which write(2) of the run (counted from 1, as strace counts) writes bytes that begin with
  // start: found in a traced run over a trial made as this one, since a build under the
  // sanitizers writes for its own reasons too. 0 when none does.
  static int write_that_begins(const std::vector<std::string>& run_over_twin, const Trial& twin,
                               const std::string& start) {
    const std::string trace = twin.tree_.work.path() + "/writes.trace";
    std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-qq",         "-o", trace, "-E",
                                     NO_LEAK_CHECK,     "-e", "trace=write", "-s", "32"};
    argv.insert(argv.end(), run_over_twin.begin(), run_over_twin.end());
    (void)twin.run(argv);
    std::istringstream lines(read_file(trace));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("write(") == std::string::npos) continue;
      ++number;
      if (line.find(", \"" + start) != std::string::npos) return number;
    }
    return 0;
  }

  ProcessResult run(const std::vector<std::string>& argv) const {
    return run_process(argv, {}, tree_.work.path());
  }

  // How many messages of the conference announce each file.
  std::map<std::string, int> postings() const {
    std::map<std::string, int> count;
    for (const StoredMessage& m : read_conference(*tree_.base, 1).messages)
      ++count[field_text(m.header.attached_file)];
    return count;
  }
  bool in_inbound(const std::string& name) const { return fs::exists(tree_.inbound + "/" + name); }
  std::string journal_text() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(tree_.done))
      if (entry.path().extension() == ".journal") text += read_file(entry.path().string());
    return text;
  }

  RunTree tree_;
};

// Killed on entry to the write(2) of its done line, so the message is stored and only its intent
// says so. Every successor finds it:
// the five-argument run, which has no template, a configuration run in another time zone (the
// subject's date is the announced file's local date), and one after the announced file was
// touched (its size and date in the message differ from what a new rendering would give).
TEST(Successor, AnyRunFindsAKilledRunsTemplatedPostingInTheBase) {
  if (!have_strace()) GTEST_SKIP() << NEEDS;
  const struct {
    const char* successor;
    bool five_argument;
    const char* time_zone;
    bool touch_file;
  } cases[] = {
      {"five-argument", true, nullptr, false},
      {"configuration in another time zone", false, "Pacific/Kiritimati", false},
      {"configuration after the file changed", false, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.successor);
    Trial t;
    // The file's date is one where 14 hours east of UTC is already the next day.
    t.add_tic("A.TIC", "A.ZIP");
    set_modified_time(t.tree_.inbound + "/A.ZIP", 1767222000);  // 2025-12-31 23:00 UTC

    Trial twin;
    twin.add_tic("A.TIC", "A.ZIP");
    set_modified_time(twin.tree_.inbound + "/A.ZIP", 1767222000);
    const int done_line = Trial::write_that_begins(twin.configuration_run(), twin, "posted");
    ASSERT_GT(done_line, 0);
    const ProcessResult killed = t.run(Trial::traced(
        t.configuration_run(), "write:signal=KILL:when=" + std::to_string(done_line)));
    ASSERT_EQ(killed.exit_status, 128 + 9) << killed.out << killed.err;
    ASSERT_EQ(t.postings(), (std::map<std::string, int>{{"A.ZIP", 1}}));
    ASSERT_TRUE(t.in_inbound("A.TIC"));
    ASSERT_TRUE(t.journal_text().starts_with("posting\t")) << t.journal_text();
    ASSERT_EQ(t.journal_text().find("posted\t"), std::string::npos) << t.journal_text();

    if (c.touch_file) write_file(t.tree_.inbound + "/A.ZIP", std::string(5000, 'y'));
    std::vector<std::string> argv = c.five_argument ? t.five_argument_run() : t.configuration_run();
    if (c.time_zone != nullptr)
      argv.insert(argv.begin(), {"/usr/bin/env", std::string("TZ=") + c.time_zone});
    const ProcessResult next = t.run(argv);
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    EXPECT_EQ(t.postings(), (std::map<std::string, int>{{"A.ZIP", 1}}));
    EXPECT_FALSE(t.in_inbound("A.TIC"));
    EXPECT_TRUE(fs::exists(t.tree_.done + "/A.TIC"));
  }
}

#if !defined(_WIN32)

// A tmpfs over the done directory, of a few pages, unmounted when the test ends.
class SmallDisk {
 public:
  SmallDisk(const std::string& directory, int pages) : directory_(directory) {
    const std::string options = "size=" + std::to_string(pages * 4096) + ",mode=0755";
    mounted_ = ::mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

  // Takes every free page but `left` with a filler file; free() gives them back.
  void fill(int left) const {
    fs::remove(filler());
    const unsigned long long taken = free_pages() - static_cast<unsigned long long>(left);
    write_file(filler(), std::string(taken * 4096, 'f'));
  }
  void free() const { fs::remove(filler()); }
  unsigned long long free_pages() const { return fs::space(directory_).available / 4096; }

 private:
  std::string filler() const { return directory_ + "/filler"; }
  std::string directory_;
  bool mounted_ = false;
};

// The done directory on a disk that fills at one step of the postings in turn: before the
// intent (no page at all, or only the lock's), before the moves (the journal's page taken, none
// for the copies onto that disk), with one page for the first move and none for the second or
// the journal's rewrite. The run stops before a posting it cannot record, or says that the
// journal keeps what it could not move; once the disk is freed the next run posts every .tic file
// exactly once and leaves none in the inbound.
TEST(Successor, ADoneDirectoryThatFillsUpPostsEachTicOnceWhenFreed) {
  if (::geteuid() != 0) GTEST_SKIP() << NEEDS;
  const struct {
    const char* step;
    int pages_left;
    bool stops_before_posting;
  } cases[] = {
      {"the lock's text and the first intent", 0, true},
      {"the first intent", 1, true},
      {"the moves and the rewrite", 2, false},
      {"the second move and the rewrite", 3, false},
  };
  for (const bool five_argument : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(five_argument ? "five-argument: " : "configuration: ") + c.step);
      Trial t;
      t.add_tic("A.TIC", "A.ZIP");
      t.add_tic("B.TIC", "B.ZIP");
      const SmallDisk disk(t.tree_.done, 16);
      if (!disk.mounted()) GTEST_SKIP() << NEEDS;
      disk.fill(c.pages_left);
      const std::vector<std::string> argv =
          five_argument ? t.five_argument_run() : t.configuration_run();

      const ProcessResult full = t.run(argv);
      EXPECT_EQ(full.exit_status, 1) << full.out << full.err;
      if (c.stops_before_posting) {
        EXPECT_TRUE(t.postings().empty());
        EXPECT_NE(full.out.find("Disk write error: .vornak-"), std::string::npos) << full.out;
        EXPECT_NE(full.err.find("No space left on device: the intent of A.TIC was not written, "
                                "so it is not posted; the run stops"),
                  std::string::npos)
            << full.err;
      } else {
        EXPECT_EQ(t.postings(), (std::map<std::string, int>{{"A.ZIP", 1}, {"B.ZIP", 1}}));
        EXPECT_NE(full.err.find("the journal keeps it, and the next run moves it without posting "
                                "it again"),
                  std::string::npos)
            << full.err;
      }

      disk.free();
      const ProcessResult freed = t.run(argv);
      EXPECT_EQ(freed.exit_status, 0) << freed.out << freed.err;
      EXPECT_EQ(t.postings(), (std::map<std::string, int>{{"A.ZIP", 1}, {"B.ZIP", 1}}));
      EXPECT_FALSE(t.in_inbound("A.TIC"));
      EXPECT_FALSE(t.in_inbound("B.TIC"));
    }
  }
}

// The done line that cannot be written (the disk filled between the intent and it): the run says
// what the next run will do, and the next run does it, the kill coming before any move.
TEST(Successor, ADoneLineThatCannotBeWrittenIsSettledFromTheIntent) {
  if (!have_strace()) GTEST_SKIP() << NEEDS;
  for (const bool five_argument : {true, false}) {
    SCOPED_TRACE(five_argument ? "five-argument" : "configuration");
    Trial t;
    t.add_tic("A.TIC", "A.ZIP");
    const std::vector<std::string> argv =
        five_argument ? t.five_argument_run() : t.configuration_run();
    Trial twin;
    twin.add_tic("A.TIC", "A.ZIP");
    const int done_line = Trial::write_that_begins(
        five_argument ? twin.five_argument_run() : twin.configuration_run(), twin, "posted");
    ASSERT_GT(done_line, 0);
    const std::string fail_done_line =
        "inject=write:error=ENOSPC:when=" + std::to_string(done_line);
    // The done line fails as on a full disk.
    const ProcessResult faulted = t.run(Trial::traced(argv, fail_done_line.substr(7)));
    EXPECT_EQ(faulted.exit_status, 0) << faulted.out << faulted.err;
    EXPECT_NE(faulted.err.find("the done line of A.TIC could not be written: No space left on "
                               "device; its intent is there"),
              std::string::npos)
        << faulted.err;
    EXPECT_EQ(t.postings(), (std::map<std::string, int>{{"A.ZIP", 1}}));
    EXPECT_FALSE(t.in_inbound("A.TIC"));

    // Once more, killed at its move (the first renameat2: the copy into MWORK renames with
    // rename(2)) this time: the successor finds the posting by its intent.
    Trial u;
    u.add_tic("A.TIC", "A.ZIP");
    const std::vector<std::string> again =
        five_argument ? u.five_argument_run() : u.configuration_run();
    std::vector<std::string> both = {"/usr/bin/strace",
                                     "-f",
                                     "-qq",
                                     "-o",
                                     "/dev/null",
                                     "-E",
                                     NO_LEAK_CHECK,
                                     "-e",
                                     fail_done_line,
                                     "-e",
                                     "inject=renameat2:signal=KILL:when=1"};
    both.insert(both.end(), again.begin(), again.end());
    const ProcessResult killed = u.run(both);
    ASSERT_EQ(killed.exit_status, 128 + 9) << killed.out << killed.err;
    ASSERT_TRUE(u.in_inbound("A.TIC"));
    const ProcessResult next = u.run(again);
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    EXPECT_EQ(u.postings(), (std::map<std::string, int>{{"A.ZIP", 1}}));
    EXPECT_FALSE(u.in_inbound("A.TIC"));
  }
}

// A stop signal while a run settles what a killed run left ends it between two entries: nothing
// is moved or posted, the journal stays as it was, and the next run settles it all.
TEST(Successor, AStopSignalEndsTheSettlingBetweenTwoEntries) {
  if (!have_strace()) GTEST_SKIP() << NEEDS;
  constexpr int TICS = 20;
  // Killed at its first move (see above): every posting stored, none moved, the journal full.
  const auto killed_before_its_moves = [&](Trial& trial) {
    for (int i = 0; i < TICS; ++i)
      trial.add_tic(numbered_name("T", 1000 + i, ".TIC"), numbered_name("F", 1000 + i, ".ZIP"));
    return trial.run(Trial::traced(trial.five_argument_run(), "renameat2:signal=KILL:when=1"));
  };
  Trial t;
  Trial twin;
  ASSERT_EQ(killed_before_its_moves(t).exit_status, 128 + 9);
  ASSERT_EQ(killed_before_its_moves(twin).exit_status, 128 + 9);
  ASSERT_EQ(t.postings().size(), std::size_t{TICS});
  const std::string journal = t.journal_text();

  // The twin's successor says which of its openat(2) calls reads the tenth entry's .tic file.
  const std::string trace = twin.tree_.work.path() + "/opens.trace";
  std::vector<std::string> traced_run = {"/usr/bin/strace", "-f", "-qq",         "-o", trace, "-E",
                                         NO_LEAK_CHECK,     "-e", "trace=openat"};
  const std::vector<std::string> successor = twin.five_argument_run();
  traced_run.insert(traced_run.end(), successor.begin(), successor.end());
  (void)twin.run(traced_run);
  std::istringstream lines(read_file(trace));
  int tenth = 0;
  int number = 0;
  for (std::string line; std::getline(lines, line) && tenth == 0;) {
    if (line.find("openat(") == std::string::npos) continue;
    ++number;
    if (line.find("/T1009.TIC\"") != std::string::npos) tenth = number;
  }
  ASSERT_GT(tenth, 0);

  const ProcessResult stopped = t.run(
      Trial::traced(t.five_argument_run(), "openat:signal=TERM:when=" + std::to_string(tenth)));
  EXPECT_EQ(stopped.exit_status, 1) << stopped.out << stopped.err;
  EXPECT_TRUE(stopped.out.ends_with("Stopped by signal before the next .tic file\n"))
      << stopped.out;
  EXPECT_EQ(t.postings().size(), std::size_t{TICS});
  EXPECT_TRUE(t.in_inbound("T1000.TIC"));
  EXPECT_TRUE(t.in_inbound("T1019.TIC"));
  EXPECT_EQ(t.journal_text(), journal);

  const ProcessResult next = t.run(t.five_argument_run());
  EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
  std::map<std::string, int> once;
  for (int i = 0; i < TICS; ++i) once[numbered_name("F", 1000 + i, ".ZIP")] = 1;
  EXPECT_EQ(t.postings(), once);
  EXPECT_FALSE(t.in_inbound("T1000.TIC"));
}

#endif

}  // namespace
}  // namespace vornak::test
