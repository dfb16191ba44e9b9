// Each .tic file posted exactly once across a kill at every moment that matters: a run over a
// fresh tree is killed (SIGKILL, on entry to a system call, through strace) before and after
// each call that changes a file or a directory (support/sweep_trace.cpp lists them), then a
// successor runs to the end. Every pair of modes (configuration and five-argument, killed run
// and successor), each plain and templated, with the done directory on the inbound's file system
// and on another one. After each trial every .tic file is in the conference exactly once
// (counted by the headers whose attached file is the file it announces), none is left in the
// inbound, and vornak-base check finds the base clean or its index one entry behind.
//
// The kill points come from one traced clean run of the same tree, made twice to show that the
// calls are the same each time; each killed run is traced too, and a run that did not die on
// entry to the call it was meant to (or made other calls on its way there) is reported, never
// counted as a trial that passed. Not in the default suite (label sweep): see tests/CMakeLists.
//
// VORNAK_SWEEP_TICS (default 4) sets the .tic files of a tree, VORNAK_SWEEP_EVERY (default 1)
// takes every n-th kill point only, VORNAK_SWEEP_JOBS the trials run at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/sweep_trace.hpp"
#include "support/sweep_tree.hpp"

namespace vornak::test {
namespace {

int setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::max(1, std::atoi(text)) : fallback;
}

struct SweepCase {
  Mode killed;
  Mode successor;
  bool templated;
  bool done_elsewhere;  // the done directory on another file system than the inbound's
};

std::string short_name(Mode mode) {
  return mode == Mode::configuration ? "Config" : "FiveArgument";
}

std::string case_name(const SweepCase& c) {
  return short_name(c.killed) + "Then" + short_name(c.successor) +
         (c.templated ? "Templated" : "Plain") +
         (c.done_elsewhere ? "DoneElsewhere" : "DoneBeside");
}

std::string case_title(const SweepCase& c) {
  return std::string(mode_name(c.killed)) + " -> " + mode_name(c.successor) + ", " +
         (c.templated ? "templated" : "plain") + ", done directory " +
         (c.done_elsewhere ? "on another file system" : "on the inbound's");
}

// Templated means that the configuration gives the area a subject and a template: a killed
// configuration run posts announcements, and a configuration successor makes them for what is
// left. A five-argument run has no template, so five-argument -> five-argument templated makes
// the same runs as its plain twin.
std::vector<SweepCase> all_cases() {
  std::vector<SweepCase> cases;
  for (const Mode killed : {Mode::configuration, Mode::five_argument})
    for (const Mode successor : {Mode::configuration, Mode::five_argument})
      for (const bool templated : {false, true})
        for (const bool elsewhere : {false, true})
          cases.push_back({killed, successor, templated, elsewhere});
  return cases;
}

// A few examples of one kind of failure, and how many there were.
struct Failures {
  int count = 0;
  std::string examples;

  void add(const std::string& where, const std::string& what) {
    if (++count <= 3) examples += "  " + where + ":\n    " + what + "\n";
  }
};

struct TrialResult {
  Tally tally;
  int temporaries = 0;
  bool settled_from_journal = false;
  std::string misfire;    // the killed run did not die where it was meant to
  std::string successor;  // the successor's exit status and output, when not 0
  std::string base;       // what is wrong with the base
  std::string error;      // the trial itself could not be made
};

// A tree of the case, fresh; its done directory in done_parent when one is given.
SweepTree tree_of(const SweepCase& c, const std::string& done_parent, int tics) {
  return SweepTree(tics, c.templated, done_parent);
}

// The killed mode's run to the end on a fresh tree, traced: its calls.
std::vector<TracedCall> clean_calls(const SweepCase& c, const std::string& done_parent, int tics) {
  const SweepTree t = tree_of(c, done_parent, tics);
  const std::string trace = t.root() + "/clean.trace";
  const int status = run_traced(t.command(c.killed), trace, t.root() + "/clean.out");
  EXPECT_EQ(status, 0) << read_file(t.root() + "/clean.out");
  EXPECT_EQ(t.tally().problems, "") << "the clean run";
  return parse_trace(read_file(trace));
}

// One trial: the killed mode's run on a fresh tree, killed at point, then the successor's run.
TrialResult kill_trial(const SweepCase& c, const std::string& done_parent, int tics,
                       const std::vector<TracedCall>& clean, const KillPoint& point) {
  TrialResult result;
  try {
    const SweepTree t = tree_of(c, done_parent, tics);
    const std::string trace = t.root() + "/killed.trace";
    const int status = run_traced(t.command(c.killed), trace, t.root() + "/killed.out", point);
    const std::vector<TracedCall> calls = parse_trace(read_file(trace));
    if (status != KILLED_STATUS) {
      result.misfire = "exit status " + std::to_string(status) + " after " +
                       std::to_string(calls.size()) + " calls, not killed";
    } else if (const std::string differs = first_difference(clean, calls, true); !differs.empty()) {
      result.misfire = "its calls differ from the clean run's: " + differs;
    } else if (calls.size() != point.position + 1 || !calls.back().line.ends_with("= ?")) {
      result.misfire = "died after " + std::to_string(calls.size()) + " calls (" +
                       (calls.empty() ? std::string("none") : calls.back().line) +
                       "), not on entry to call " + std::to_string(point.position + 1);
    }
    std::vector<std::string> successor = t.command(c.successor);
    const std::string log = t.root() + "/successor.log";
    successor.insert(successor.begin() + 1, {"--log", log});
    const ProcessResult next = run_process(successor);
    if (next.exit_status != 0)
      result.successor =
          "exit status " + std::to_string(next.exit_status) + ": " + next.out + next.err;
    if (std::filesystem::exists(log))
      result.settled_from_journal =
          read_file(log).find("it is moved, not posted again") != std::string::npos;
    result.tally = t.tally();
    result.base = t.base_findings({t.done()}, result.temporaries);
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

// The figures of every case, printed once all have run.
std::mutex summary_mutex;
std::vector<std::string> summary;

class KillSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  static void SetUpTestSuite() {
    other_ = new OtherFileSystem;
    strace_problem_ = new std::string(why_strace_cannot_run());
    std::cout << "done directories on another file system: "
              << (other_->path().empty() ? "none, " + other_->why_not() : other_->what()) << "\n";
  }
  static void TearDownTestSuite() {
    delete other_;
    other_ = nullptr;
    delete strace_problem_;
    strace_problem_ = nullptr;
    std::cout << "\nkill sweep, per case:\n";
    for (const std::string& line : summary) std::cout << line << "\n";
  }

  std::string done_parent() const {
    return GetParam().done_elsewhere ? other_->path() : std::string();
  }

  static OtherFileSystem* other_;
  static std::string* strace_problem_;
  const int tics_ = setting("VORNAK_SWEEP_TICS", 4);
};

OtherFileSystem* KillSweep::other_ = nullptr;
std::string* KillSweep::strace_problem_ = nullptr;

TEST_P(KillSweep, AKillBeforeAndAfterEveryChangeThenASuccessorPostsEachTicOnce) {
  const SweepCase& c = GetParam();
  if (!strace_problem_->empty()) GTEST_SKIP() << *strace_problem_;
  if (c.done_elsewhere && other_->path().empty()) GTEST_SKIP() << other_->why_not();
  const auto started = std::chrono::steady_clock::now();

  const std::vector<TracedCall> clean = clean_calls(c, done_parent(), tics_);
  ASSERT_FALSE(clean.empty());
  // The same tree makes the same calls, name for name: the kill points are where they are said
  // to be. (A run whose calls differ is told below, trial by trial, as a misfire.)
  ASSERT_EQ(first_difference(clean, clean_calls(c, done_parent(), tics_)), "")
      << "two clean runs of the same tree made different calls";
  int changing = 0;
  for (const TracedCall& call : clean) changing += call.mutating;
  ASSERT_GT(changing, 0) << "no call of the clean run changes a file: nothing to kill around";
  std::vector<KillPoint> points = kill_points(clean);
  const int every = setting("VORNAK_SWEEP_EVERY", 1);
  if (every > 1) {
    std::vector<KillPoint> some;
    for (std::size_t i = 0; i < points.size(); i += static_cast<std::size_t>(every))
      some.push_back(points[i]);
    points = std::move(some);
  }

  std::vector<TrialResult> results(points.size());
  for_each_trial(static_cast<int>(points.size()), [&](int i) {
    results[static_cast<std::size_t>(i)] = kill_trial(c, done_parent(), tics_, clean, points[i]);
  });

  Tally total;
  int temporaries = 0;
  int settled = 0;
  Failures misfired, wrong_count, bad_base, successor_failed, broken;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const TrialResult& r = results[i];
    const std::string where = "kill " + std::to_string(i + 1) + ", " + points[i].what;
    if (!r.error.empty()) {
      broken.add(where, r.error);
      continue;
    }
    total += r.tally;
    temporaries += r.temporaries;
    settled += r.settled_from_journal;
    if (!r.misfire.empty()) misfired.add(where, r.misfire);
    if (!r.tally.problems.empty()) wrong_count.add(where, r.tally.problems);
    if (!r.base.empty()) bad_base.add(where, r.base);
    if (!r.successor.empty()) successor_failed.add(where, r.successor);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::ostringstream figures;
  figures << std::left << std::setw(58) << case_name(c) << " " << total.trials << " trials ("
          << clean.size() << " calls, " << changing << " changing a file, " << points.size()
          << " kill points), " << total.tics << " .tic, " << total.messages << " messages, "
          << total.duplicates << " duplicates, " << total.lost << " lost, " << total.left
          << " left in the inbound, " << misfired.count << " misfired, " << bad_base.count
          << " with base findings, " << successor_failed.count << " successors failed; " << settled
          << " settled from the journal, " << temporaries << " temporaries left; " << std::fixed
          << std::setprecision(1) << seconds << " s";
  std::cout << figures.str() << "\n";
  {
    const std::lock_guard<std::mutex> hold(summary_mutex);
    summary.push_back(figures.str());
  }

  SCOPED_TRACE(case_title(c));
  EXPECT_EQ(broken.count, 0) << "trials that could not be made:\n" << broken.examples;
  EXPECT_EQ(misfired.count, 0) << "killed runs that did not die where they were meant to:\n"
                               << misfired.examples;
  EXPECT_EQ(wrong_count.count, 0) << "trials whose .tic files are not each in the base once and "
                                     "gone from the inbound:\n"
                                  << wrong_count.examples;
  EXPECT_EQ(bad_base.count, 0) << "trials whose base is not clean:\n" << bad_base.examples;
  EXPECT_EQ(successor_failed.count, 0) << "successors that did not end with exit status 0:\n"
                                       << successor_failed.examples;
}

INSTANTIATE_TEST_SUITE_P(EveryPair, KillSweep, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<SweepCase>& param) {
                           return case_name(param.param);
                         });

// The calls that the sweep kills around, on lines as strace -y writes them: a flag's name in a
// path is no flag, and a write to standard output or a pipe changes no file.
TEST(KillSweepHarness, TellsTheCallsThatChangeAFile) {
  const struct {
    const char* line;
    bool changes;
  } cases[] = {
      {"openat(AT_FDCWD</w>, \"/w/done/.vornak-1.lock\", O_RDWR|O_CREAT|O_EXCL|O_NOFOLLOW, 0666) "
       "= 3</w/done/.vornak-1.lock>",
       true},
      {"openat(AT_FDCWD</w>, \"/w/bbs/SYSDAT1.DAT\", O_RDWR|O_NONBLOCK|O_CLOEXEC) = 6", true},
      {"openat(AT_FDCWD</w>, \"/w/in/S1000.TIC\", O_RDONLY|O_CLOEXEC) = 4</w/in/S1000.TIC>", false},
      {"openat(AT_FDCWD</w>, \"/w/O_RDWR/O_CREAT\", O_RDONLY) = 4</w/O_RDWR/O_CREAT>", false},
      {"write(5</w/done/.vornak-1.journal>, \"posting\\t1\"..., 90) = 90", true},
      {"write(1</dev/null>, \"Vornak 1.1.0\"..., 432) = 432", false},
      {"write(2<pipe:[1234]>, \"vornak: waiting\"..., 20) = 20", false},
      {"pwrite64(9</w/bbs/MWORK/M0001.TXT>, \"#\\0\"..., 39, 0) = 39", true},
      {"renameat2(AT_FDCWD</w/in>, \"/w/in/S1.TIC\", AT_FDCWD</w/in>, \"/w/done/S1.TIC\", "
       "RENAME_NOREPLACE) = 0",
       true},
      {"fsync(8</w/bbs/MWORK/M0001.TXT>) = 0", true},
      {"utimensat(9</w/bbs/MWORK/.F1.ZIP.9023e2a55bb4d79f.tmp>, NULL, [...], 0) = 0", true},
      {"fcntl(8</w/bbs/MWORK/M0001.PTR>, F_OFD_SETLK, {l_type=F_WRLCK, l_whence=SEEK_SET, "
       "l_start=0, l_len=239}) = 0",
       false},
      {"flock(4</w/in>, LOCK_EX|LOCK_NB) = 0", false},
      {"newfstatat(AT_FDCWD</w>, \"/w/in\", {st_mode=S_IFDIR|0755, ...}, 0) = 0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<TracedCall> calls = parse_trace(std::string("4711 ") + c.line + "\n");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mutating, c.changes);
  }
}

// Ordinals count each name on its own, signal and exit lines are no calls, and the moment after
// a change that the next change begins is one kill point, not two.
TEST(KillSweepHarness, KillsBeforeAndAfterEachChangeOnEntryToACall) {
  const std::vector<TracedCall> calls = parse_trace(
      "7 execve(\"/bin/x\", [\"x\"], 0x7ffc /* 9 vars */) = 0\n"
      "7 openat(AT_FDCWD</w>, \"/w/a\", O_WRONLY|O_CREAT, 0644) = 3</w/a>\n"
      "7 write(3</w/a>, \"x\", 1) = 1\n"
      "7 close(3</w/a>) = 0\n"
      "7 --- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED} ---\n"
      "7 write(1</dev/null>, \"done\", 4) = 4\n"
      "7 exit_group(0) = ?\n"
      "7 +++ exited with 0 +++\n");
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[4].name, "write");
  EXPECT_EQ(calls[4].ordinal, 2);
  const std::vector<KillPoint> points = kill_points(calls);
  std::vector<std::string> found;
  for (const KillPoint& p : points)
    found.push_back(std::to_string(p.position) + " " + p.name + ":" + std::to_string(p.ordinal));
  EXPECT_EQ(found, (std::vector<std::string>{"1 openat:1", "2 write:1", "3 close:1"}));
  EXPECT_TRUE(points[1].what.starts_with("after openat(")) << points[1].what;
  EXPECT_NE(points[1].what.find(", before write(3</w/a>"), std::string::npos) << points[1].what;
}

// A kill that misses its call is told, never counted as a trial that passed: one meant for a call
// past the run's last (the run ends whole) and one whose count names a later call of its name
// (the run dies elsewhere). One aimed right is no misfire.
TEST(KillSweepHarness, AKillThatMissesItsCallIsReported) {
  if (const std::string why = why_strace_cannot_run(); !why.empty()) GTEST_SKIP() << why;
  const SweepCase c{Mode::five_argument, Mode::five_argument, false, false};
  const std::vector<TracedCall> clean = clean_calls(c, {}, 2);
  const std::vector<KillPoint> points = kill_points(clean);
  ASSERT_FALSE(points.empty());
  EXPECT_EQ(kill_trial(c, {}, 2, clean, points.front()).misfire, "");

  KillPoint never = points.front();
  never.ordinal = 65535;  // strace's largest
  EXPECT_NE(kill_trial(c, {}, 2, clean, never).misfire.find("not killed"), std::string::npos);

  const auto repeated = std::find_if(points.begin(), points.end(), [&](const KillPoint& p) {
    return std::count_if(clean.begin(), clean.end(),
                         [&](const TracedCall& call) { return call.name == p.name; }) > p.ordinal;
  });
  ASSERT_NE(repeated, points.end());
  KillPoint later = *repeated;
  ++later.ordinal;
  const TrialResult elsewhere = kill_trial(c, {}, 2, clean, later);
  EXPECT_NE(elsewhere.misfire.find("not on entry to call " + std::to_string(later.position + 1)),
            std::string::npos)
      << elsewhere.misfire;
  // Killed later than meant, the run's successor still posts each .tic once.
  EXPECT_EQ(elsewhere.tally.problems, "");
}

}  // namespace
}  // namespace vornak::test
