// Each .tic file posted exactly once when posted .tic files leave the inbound (--done), whatever
// runs overlap or die: several real runs started together on one inbound, runs killed outright at
// random moments and followed by a clean run, and the jobs of two areas sharing an inbound. Each
// trial counts the messages of each .tic file in the base and the .tic files left in the inbound.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "driver/posting_journal.hpp"
#include "msgbase/records.hpp"
#include "platform/platform.hpp"
#include "support/bbs_fixture.hpp"
#include "support/conference_reader.hpp"
#include "support/files.hpp"
#include "support/other_process_lock.hpp"
#include "support/process.hpp"
#include "support/windows_skip.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

constexpr int kConference = 1;

// How many trials a test makes: its default, or VORNAK_EXACTLY_ONCE_TRIALS for a longer
// measurement.
int trials(int default_trials) {
  const char* text = std::getenv("VORNAK_EXACTLY_ONCE_TRIALS");
  return text != nullptr ? std::atoi(text) : default_trials;
}

std::string tic_stem(int file) {
  std::string stem = "T";
  stem += std::to_string(1000 + file);
  return stem;
}

// A base, an inbound of `tics` .tic files of one area (each announcing a file of its own) and a
// done directory, all fresh for each trial.
struct Trial {
  explicit Trial(int tics, const std::string& area = "ONCE") { add_tics(tics, area, 0); }

  void add_tics(int tics, const std::string& area, int first) {
    for (int file = first; file < first + tics; ++file) {
      const std::string stem = tic_stem(file);
      std::string text = "Area " + area + "\r\nFile " + stem + ".ZIP\r\n";
      for (int line = 0; line < file % 5 * 6; ++line)
        text += "Desc line " + std::to_string(line) + " of " + stem + "\r\n";
      write_file(tree.inbound + "/" + stem + ".TIC", text);
      write_file(tree.inbound + "/" + stem + ".ZIP", std::string(100 + file * 37, 'z'));
    }
  }

  std::vector<std::string> job(const std::string& area = "ONCE", int conference = kConference,
                               std::vector<std::string> options = {"--check"}) const {
    std::vector<std::string> argv = {VORNAK_BIN};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const std::string& word :
         {std::string("--done"), tree.done, std::string("Sysop"), std::to_string(conference),
          tree.base->root(), tree.inbound, area})
      argv.push_back(word);
    return argv;
  }

  // Messages of each subject in the conference.
  std::map<std::string, int> messages_by_subject(int conference = kConference) const {
    std::map<std::string, int> count;
    for (const StoredMessage& message : read_conference(*tree.base, conference).messages)
      ++count[field_text(message.header.subject)];
    return count;
  }

  int tics_left_in_inbound() const {
    int left = 0;
    for (const auto& entry : fs::directory_iterator(tree.inbound))
      left += entry.path().extension() == ".TIC";
    return left;
  }

  // Empty when each of the first `tics` .tic files is in the conference exactly once and none is
  // left in the inbound; otherwise what is wrong.
  std::string exactly_once(int tics, int first = 0, int conference = kConference) const {
    const std::map<std::string, int> count = messages_by_subject(conference);
    std::string problems;
    for (int file = first; file < first + tics; ++file) {
      const std::string subject = tic_stem(file) + ".TIC";
      const auto found = count.find(subject);
      const int times = found == count.end() ? 0 : found->second;
      if (times != 1) problems += subject + " posted " + std::to_string(times) + " times; ";
    }
    if (count.size() != static_cast<std::size_t>(tics))
      problems += std::to_string(count.size()) + " subjects in the conference; ";
    for (int file = first; file < first + tics; ++file)
      if (fs::exists(tree.inbound + "/" + tic_stem(file) + ".TIC"))
        problems += tic_stem(file) + ".TIC left in the inbound; ";
    return problems;
  }

  RunTree tree;
};

// Several jobs started together on one inbound (a mailer's hook and a cron job): one posts, the
// others wait for its lock and then find nothing left to post.
TEST(ExactlyOnce, OverlappingRunsPostEachTicOnce) {
  constexpr int kTics = 40;
  constexpr int kRunsAtOnce = 3;
  const int count = trials(10);
  for (int trial = 0; trial < count; ++trial) {
    SCOPED_TRACE(trial);
    Trial t(kTics);
    std::vector<int> runs;
    for (int run = 0; run < kRunsAtOnce; ++run)
      runs.push_back(
          start_process(t.job(), t.tree.work.path() + "/run" + std::to_string(run) + ".out"));
    for (std::size_t run = 0; run < runs.size(); ++run)
      EXPECT_EQ(wait_for_process(runs[run]), 0)
          << read_file(t.tree.work.path() + "/run" + std::to_string(run) + ".out");
    ASSERT_EQ(t.exactly_once(kTics), "");
  }
}

// A run killed outright (kill -9, the out-of-memory killer) at a random moment: during its
// postings, its syncs or its moves, or while it settles what an earlier killed run left. One to
// three killed runs in a row, then a clean one: every .tic file is in the base once, none is left.
TEST(ExactlyOnce, KilledRunsAndTheirSuccessorsPostEachTicOnce) {
  constexpr int kTics = 30;
  // One whole run tells how long the window for the kills is; one without --done how long its
  // postings take, which its syncs outlast: half the kills are aimed at the postings.
  const auto time_of = [](const std::vector<std::string>& argv) {
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(run_process(argv).exit_status, 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 before);
  };
  std::chrono::microseconds run_time{};
  std::chrono::microseconds posting_time{};
  {
    Trial t(kTics);
    run_time = time_of(t.job());
    ASSERT_EQ(t.exactly_once(kTics), "");
    Trial u(kTics);
    std::vector<std::string> without_done = u.job();
    without_done.erase(without_done.begin() + 2, without_done.begin() + 4);
    posting_time = time_of(without_done);
  }
  const char* seed = std::getenv("VORNAK_KILL_SEED");
  std::mt19937 random(seed != nullptr ? static_cast<std::uint32_t>(std::stoul(seed)) : 20261225u);
  std::uniform_int_distribution<long> any_moment(0, run_time.count());
  std::uniform_int_distribution<long> posting_moment(0, posting_time.count());
  std::bernoulli_distribution aim_at_postings(0.5);
  std::uniform_int_distribution<int> kills_in_a_row(1, 3);
  const int count = trials(30);
  int killed = 0;
  int settled_by_journal = 0;
  // Where the kills landed, told by what they left: a run killed before its last message, between
  // its last message and its first move (its syncs), or among its moves.
  int in_postings = 0;
  int before_moves = 0;
  int in_moves = 0;
  for (int trial = 0; trial < count; ++trial) {
    SCOPED_TRACE(trial);
    Trial t(kTics);
    for (int kill = kills_in_a_row(random); kill > 0; --kill) {
      const int run = start_process(t.job({"ONCE"}), "/dev/null");
      ASSERT_GT(run, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(
          aim_at_postings(random) ? posting_moment(random) : any_moment(random)));
      kill_process(run);
      if (wait_for_process(run) != KILLED_STATUS) continue;
      ++killed;
      const std::size_t messages = t.messages_by_subject().size();
      const int left = t.tics_left_in_inbound();
      if (messages < kTics)
        ++in_postings;
      else if (left == kTics)
        ++before_moves;
      else if (left > 0)
        ++in_moves;
    }
    const std::string log = t.tree.work.path() + "/clean.log";
    const ProcessResult clean = run_process(t.job("ONCE", kConference, {"--check", "--log", log}));
    ASSERT_EQ(clean.exit_status, 0) << clean.out << clean.err;
    if (read_file(log).find("by an earlier run; it is moved, not posted again") !=
        std::string::npos)
      ++settled_by_journal;
    ASSERT_EQ(t.exactly_once(kTics), "") << read_file(log);
  }
  std::cout << count << " trials, " << killed << " runs killed (" << in_postings
            << " among their postings, " << before_moves << " after them and before any move, "
            << in_moves << " among their moves); the clean run moved what an earlier run had "
            << "posted in " << settled_by_journal << " trials\n";
}

// Two areas' jobs over one inbound, started together: they take turns at the inbound's lock, and
// neither meets the other's .tic files gone from under it.
TEST(ExactlyOnce, TwoAreasSharingAnInboundEachPostTheirOwn) {
  constexpr int kTics = 20;
  for (int trial = 0; trial < trials(5); ++trial) {
    SCOPED_TRACE(trial);
    Trial t(kTics, "FIRST");
    t.add_tics(kTics, "SECOND", kTics);
    const int first = start_process(t.job("FIRST", 1), t.tree.work.path() + "/first.out");
    const int second = start_process(t.job("SECOND", 2), t.tree.work.path() + "/second.out");
    EXPECT_EQ(wait_for_process(first), 0) << read_file(t.tree.work.path() + "/first.out");
    EXPECT_EQ(wait_for_process(second), 0) << read_file(t.tree.work.path() + "/second.out");
    EXPECT_EQ(t.exactly_once(kTics, 0, 1), "");
    EXPECT_EQ(t.exactly_once(kTics, kTics, 2), "");
  }
}

// A run finds the inbound's lock held (here by a process of the test, as by a run still at work):
// it says on standard error that it waits and for what, waits, and posts once the lock is free.
TEST(ExactlyOnce, ARunWaitsForTheInboundsLockAndSaysSo) {
  Trial t(2);
  const std::string lock = t.tree.done + "/" + inbound_stem(t.tree.inbound) + ".lock";
  write_file(lock, "pid 4711      \ninbound " + t.tree.inbound + "\n");
  ProcessResult result;
  {
    // Long enough for the run to start and meet it; under wine a start takes longer.
    const OtherProcessLock holder(lock, 0, 0, WINDOWS ? 5000 : 1500);
    ASSERT_TRUE(holder.granted());
    result = run_process(t.job());
  }
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "vornak: waiting for the run with pid 4711, which holds " + lock + "\n");
  EXPECT_EQ(t.exactly_once(2), "");
  EXPECT_TRUE(read_file(lock).starts_with("pid ")) << read_file(lock);
}

// A stop signal ends the wait for the inbound's lock at once, as it ends a wait for a busy record:
// a run that went on waiting would take the lock when its holder lets go and post.
TEST(ExactlyOnce, AStopSignalEndsTheWaitForTheInboundAtOnce) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::SIGNALS);
#if !defined(_WIN32)
  Trial t(1);
  const std::string lock = t.tree.done + "/" + inbound_stem(t.tree.inbound) + ".lock";
  write_file(lock, "");
  const std::string output = t.tree.work.path() + "/run.out";
  int status = -1;
  {
    const OtherProcessLock holder(lock, 0, 0, 3000);
    ASSERT_TRUE(holder.granted());
    const int run = start_process(t.job(), output);
    // Until the run has said that it waits.
    for (int i = 0; i < 250 && read_file(output).find("waiting for") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(read_file(output).find("waiting for"), std::string::npos) << read_file(output);
    ::kill(run, SIGTERM);
    status = wait_for_process(run);
  }
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(read_file(output).ends_with("Stopped by signal before the next .tic file\n"))
      << read_file(output);
  EXPECT_EQ(t.messages_by_subject().size(), 0u);
#endif
}

// Past NAME.TIC.999 in the done directory a posted .tic file still leaves the inbound, under a
// name no other run takes, so that it is never posted again.
TEST(ExactlyOnce, APostedTicMovesPastTheLastNumberedName) {
  Trial t(1);
  const std::string name = tic_stem(0) + ".TIC";
  write_file(t.tree.done + "/" + name, "older");
  for (int suffix = 1; suffix <= 999; ++suffix)
    write_file(t.tree.done + "/" + name + "." + std::to_string(suffix), "older");
  const ProcessResult result = run_process(t.job());
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(t.exactly_once(1), "");
  int moved = 0;
  for (const auto& entry : fs::directory_iterator(t.tree.done)) {
    const std::string file = entry.path().filename().string();
    if (read_file(entry.path().string()) == "older" || file.starts_with(".")) continue;
    ++moved;
    // NAME.TIC.<time>.<pid>
    EXPECT_TRUE(file.starts_with(name + ".2")) << file;
  }
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(run_process(t.job()).exit_status, 0);
  EXPECT_EQ(t.exactly_once(1), "");
}

// One inbound, one turn and one journal, however its path is written: with a trailing slash,
// relative to the run's directory, through a symbolic link. Each spelling's run finds the lock
// and journal the others use, and a .tic file that arrives between them is posted once.
TEST(ExactlyOnce, EverySpellingOfTheInboundSharesOneLockAndJournal) {
  Trial t(1);
  std::vector<std::string> spellings = {t.tree.inbound, t.tree.inbound + "/", "./inbound",
                                        "inbound/../inbound"};
  if (!WINDOWS) {
    fs::create_directory_symlink(t.tree.inbound, t.tree.work.path() + "/in-link");
    spellings.push_back(t.tree.work.path() + "/in-link");
  }
  int file = 1;
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    std::vector<std::string> argv = t.job();
    argv[argv.size() - 2] = spelling;
    const ProcessResult result = run_process(argv, {}, t.tree.work.path());
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    t.add_tics(1, "ONCE", file++);
  }
  ASSERT_EQ(run_process(t.job()).exit_status, 0);
  EXPECT_EQ(t.exactly_once(file), "");
  std::vector<std::string> state;
  for (const auto& entry : fs::directory_iterator(t.tree.done))
    if (entry.path().filename().string().starts_with(".vornak-"))
      state.push_back(entry.path().filename().string());
  std::sort(state.begin(), state.end());
  const std::string stem = inbound_stem(t.tree.inbound);
  EXPECT_EQ(state, (std::vector<std::string>{stem + ".journal", stem + ".lock"}));
}

// Runs with different done directories over one inbound take turns too: the inbound itself is
// locked (flock on its directory, which writes nothing into it). Held here by the test, a run
// waits, says for what, and posts once it is let go.
TEST(ExactlyOnce, ARunWithAnotherDoneDirectoryWaitsForTheInbound) {
  VORNAK_SKIP_ON_WINDOWS(
      "a lock on the inbound directory itself; on Windows the done directory's lock is the turn");
  Trial t(2);
  const std::string output = t.tree.work.path() + "/run.out";
  int status = -1;
  {
    const int held = platform::current().lock_directory(t.tree.inbound);
    ASSERT_GE(held, 0) << platform::error_text(-held);
    const int run = start_process(t.job(), output);
    for (int i = 0; i < 250 && read_file(output).find("waiting for") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(t.messages_by_subject().size(), 0u);
    platform::current().close_file(held);
    status = wait_for_process(run);
  }
  EXPECT_EQ(status, 0) << read_file(output);
  EXPECT_NE(read_file(output).find("vornak: waiting for another run over " + t.tree.inbound +
                                   " (one with another done directory)\n"),
            std::string::npos)
      << read_file(output);
  EXPECT_EQ(t.exactly_once(2), "");
}

}  // namespace
}  // namespace vornak::test
