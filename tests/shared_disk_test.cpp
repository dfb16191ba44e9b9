// Many nodes, one message base on a network file system: the programs run through two mounts of
// one network volume, as two hosts of a BBS run them, each spelling every path (bbsmain, the
// inbound, the done directory, the configuration) through its own mount.
// - Sixteen five-argument runs at once, eight through each node, into one conference: every
//   message arrives once and whole, numbered in turn, and every counter counts every message.
// - Two --done runs at once over one inbound, one through each node, every pair of modes: each
//   .tic posted once, none left, and the two took turns.
// - A --done run on node 1 killed while it posts, then the same run through node 2: each .tic
//   posted once, none left.
//
// scripts/shared-disk-test sets up the volume and its mounts and runs this program; it reads
// them from VORNAK_SHARED_NODE1 and VORNAK_SHARED_NODE2 (the nodes' mounts) and
// VORNAK_SHARED_CHECK (a third mount, for the trees and the checks; node 1's when not given),
// and skips without the first two. VORNAK_SHARED_TRIALS (default 10), VORNAK_SHARED_OVERLAP_TRIALS
// (per case, default 2), VORNAK_SHARED_KILL_TRIALS (default 10) and VORNAK_SHARED_TICS (the .tic
// files of an overlap or kill tree, default 30) set the sizes. The figures of every trial are
// printed whether it passes or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/base_check.hpp"
#include "support/bbs_fixture.hpp"
#include "support/conference_reader.hpp"
#include "support/files.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"
#include "support/sweep_tree.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::max(1, std::atoi(text)) : fallback;
}

std::string environment(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? text : "";
}

// The first count lines of text, and how many more there were.
std::string first_lines(const std::string& text, int count) {
  std::istringstream lines(text);
  std::string first;
  int more = 0;
  for (std::string line; std::getline(lines, line);)
    if (count-- > 0)
      first += line + "\n";
    else
      ++more;
  return more == 0 ? first : first + "(and " + std::to_string(more) + " lines more)\n";
}

// What vornak-base wrote on standard error but its notes: on a shared file system it notes the
// settings the nodes need, which is no finding about the base.
std::string without_notes(const std::string& err) {
  std::istringstream lines(err);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("vornak-base: note: ", 0) != 0) kept += line + "\n";
  return kept;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The checks read what the runs left through the third mount, which no run of a trial uses: none
// of the runs' client state (its write-behind, its page cache) is in it, and the script mounts it
// with the kernel's attribute and entry caches off and direct I/O. What that client cached itself
// when it wrote the tree (the volume's metadata cache and quick-read keep a file's attributes and
// small contents for 1 s by default) is given twice that to lapse before anything is read back.
// Where no third mount is given, the checks read through node 1's, and the same pause covers its
// kernel caches too (1 s by default).
constexpr auto kCachesLapse = std::chrono::seconds(2);

void let_caches_lapse() {
  std::this_thread::sleep_for(kCachesLapse);
}

class SharedDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    node_[0] = environment("VORNAK_SHARED_NODE1");
    node_[1] = environment("VORNAK_SHARED_NODE2");
    if (node_[0].empty() || node_[1].empty())
      GTEST_SKIP() << "VORNAK_SHARED_NODE1 and VORNAK_SHARED_NODE2 name no mounts of a shared "
                      "volume (scripts/shared-disk-test sets them up)";
    check_ = environment("VORNAK_SHARED_CHECK");
    if (check_.empty()) check_ = node_[0];
    settings_ = environment("VORNAK_SHARED_SETTINGS");
    for (const std::string& mount : {node_[0], node_[1], check_})
      ASSERT_TRUE(fs::is_directory(mount)) << mount << " is no directory";
  }

  // path, which is under the check mount, as node (0 or 1) sees it through its own mount.
  std::string through(int node, const std::string& path) const {
    if (path.compare(0, check_.size(), check_) != 0)
      throw std::logic_error(path + " is not under " + check_);
    return node_[node] + path.substr(check_.size());
  }

  std::string profile() const { return settings_.empty() ? "" : " (settings " + settings_ + ")"; }

  std::string node_[2];
  std::string check_;
  std::string settings_;
};

// The concurrency trials ---------------------------------------------------------------------

constexpr int kRunsPerNode = 8;
constexpr int kTicsPerRun = 25;
constexpr int kRuns = 2 * kRunsPerNode;
constexpr int kMessages = kRuns * kTicsPerRun;
constexpr int kConference = 2;
constexpr std::uint32_t kHighBefore = 40;
constexpr std::uint16_t kCountBefore = 1000;
constexpr int kRecipientUser = 1;  // "Sysop"
constexpr int kSenderUser = 2;     // "Vornak Registered"

// The lines of .tic number i (of all the runs' .tic files): texts of several lengths, so that
// some blocks are compressed and some stored.
std::vector<std::string> tic_lines(int i) {
  std::vector<std::string> lines = {"Area " + std::string(SweepTree::kArea),
                                    "File " + sweep_file_name(i),
                                    "Desc the file numbered " + std::to_string(i)};
  for (int line = 0; line < i % 3 * 4; ++line)
    lines.push_back("Ldesc line " + std::to_string(line) + " of " + sweep_tic_name(i));
  lines.push_back("From 2:280/464");
  return lines;
}

struct ConcurrencyFigures {
  int failed_runs = 0;
  std::string runs;  // the first failed run's status and output
  int headers = 0;
  int index_entries = 0;
  int lost = 0;         // .tic files in no header
  int duplicated = 0;   // headers beyond the first of a .tic
  int strangers = 0;    // headers of no .tic of the trial
  int misnumbered = 0;  // headers whose number is not the one after the header before
  int reused = 0;       // headers whose number an earlier header has
  int texts_wrong = 0;  // a .tic's one message whose text is not the .tic's, or does not decode
  std::uint32_t high = 0;
  std::uint32_t sent = 0;
  std::uint16_t received = 0;
  std::uint16_t count = 0;
  std::string findings;  // vornak-base check's, empty when clean
  std::string error;
  double run_seconds = 0;  // from the first run's start to the last one's end
  double seconds = 0;      // the whole trial: the tree written, the runs, the checks

  bool exact() const {
    return failed_runs == 0 && error.empty() && headers == kMessages &&
           index_entries == kMessages && lost == 0 && duplicated == 0 && strangers == 0 &&
           misnumbered == 0 && reused == 0 && texts_wrong == 0 && high == kHighBefore + kMessages &&
           sent == kMessages && received == kMessages && count == kCountBefore + kMessages &&
           findings.empty();
  }
};

std::ostream& operator<<(std::ostream& out, const ConcurrencyFigures& f) {
  out << f.headers << " headers, " << f.index_entries << " index entries, " << f.lost << " lost, "
      << f.duplicated << " duplicated, " << f.strangers << " strangers, " << f.misnumbered
      << " misnumbered, " << f.reused << " numbers reused, " << f.texts_wrong
      << " texts wrong; high message number " << f.high << " (" << kHighBefore + kMessages
      << "), sent " << f.sent << " (" << kMessages << "), received " << f.received << " ("
      << kMessages << "), count " << f.count << " (" << kCountBefore + kMessages << "); check: "
      << (f.findings.empty() ? "clean" : f.findings.substr(0, f.findings.find('\n')));
  if (f.failed_runs > 0) out << "; " << f.failed_runs << " runs failed";
  if (!f.error.empty()) out << "; " << f.error;
  out << "; " << std::fixed << std::setprecision(1) << f.run_seconds << " s the runs, " << f.seconds
      << " s the trial";
  return out;
}

class SharedDiskConcurrency : public SharedDisk {
 protected:
  ConcurrencyFigures trial() const {
    ConcurrencyFigures f;
    const auto started = Clock::now();
    try {
      const ScratchDirectory work(check_);
      FixtureOptions options;
      options.users = {{"Sysop", ""}, {"Vornak Registered", ""}};
      options.high_message_numbers = {5, kHighBefore, 7};
      options.message_count = kCountBefore;
      const BbsFixture base(work.path() + "/bbs", options);
      std::vector<std::string> inbounds;
      for (int run = 0; run < kRuns; ++run)
        inbounds.push_back(work.path() + "/in" + std::to_string(run));
      // Written side by side: each file is a round trip to the server.
      std::string unwritten;
      std::mutex unwritten_mutex;
      for_each_trial(kRuns, [&](int run) {
        try {
          fs::create_directories(inbounds[run]);
          for (int file = 0; file < kTicsPerRun; ++file) {
            const int i = run * kTicsPerRun + file;
            write_file(inbounds[run] + "/" + sweep_tic_name(i), tic_file(tic_lines(i)));
            write_file(inbounds[run] + "/" + sweep_file_name(i),
                       std::string(static_cast<std::size_t>(100 + i), 'z'));
          }
        } catch (const std::exception& e) {
          const std::lock_guard<std::mutex> hold(unwritten_mutex);
          unwritten = e.what();
        }
      });
      if (!unwritten.empty()) throw std::runtime_error(unwritten);
      // Runs 0-7 through node 1, 8-15 through node 2; their output stays on this host.
      const TempDir logs;
      const auto runs_started = Clock::now();
      std::vector<int> pids;
      for (int run = 0; run < kRuns; ++run) {
        const int node = run / kRunsPerNode;
        pids.push_back(start_process(
            {VORNAK_BIN, SweepTree::kRecipient, std::to_string(kConference),
             through(node, base.root()), through(node, inbounds[run]), SweepTree::kArea},
            logs.path() + "/" + std::to_string(run) + ".out"));
      }
      for (int run = 0; run < kRuns; ++run) {
        const int status = wait_for_process(pids[run]);
        if (status != 0 && f.failed_runs++ == 0)
          f.runs = "run " + std::to_string(run) + ": exit status " + std::to_string(status) + ": " +
                   read_file(logs.path() + "/" + std::to_string(run) + ".out");
      }
      f.run_seconds = seconds_since(runs_started);

      let_caches_lapse();
      const ConferenceContents c = read_conference(base, kConference);
      f.headers = static_cast<int>(c.messages.size());
      f.index_entries = static_cast<int>(c.index.size());
      std::map<std::string, std::vector<const StoredMessage*>> messages_of;
      std::set<std::uint32_t> numbers;
      for (std::size_t h = 0; h < c.messages.size(); ++h) {
        const StoredMessage& m = c.messages[h];
        messages_of[field_text(m.header.attached_file)].push_back(&m);
        if (m.header.message_number.value() != kHighBefore + 1 + h) ++f.misnumbered;
        if (!numbers.insert(m.header.message_number.value()).second) ++f.reused;
      }
      int ours = 0;
      for (int i = 0; i < kMessages; ++i) {
        const auto found = messages_of.find(sweep_file_name(i));
        const std::size_t times = found == messages_of.end() ? 0 : found->second.size();
        ours += static_cast<int>(times);
        if (times == 0) ++f.lost;
        if (times > 1) f.duplicated += static_cast<int>(times) - 1;
        if (times == 1 && (!found->second[0]->problem.empty() ||
                           found->second[0]->text != message_text(tic_lines(i))))
          ++f.texts_wrong;
      }
      f.strangers = f.headers - ours;
      f.high = base.high_message_number(kConference);
      f.sent = base.messages_sent(kSenderUser);
      f.received = base.messages_received(kRecipientUser, kConference);
      f.count = base.message_count();
      const ProcessResult check = check_base_tool(base.root());
      const std::string complaints = without_notes(check.err);
      if (check.exit_status != 0 || !check.out.empty() || !complaints.empty())
        f.findings =
            "exit status " + std::to_string(check.exit_status) + ": " + check.out + complaints;
    } catch (const std::exception& e) {
      f.error = e.what();
    }
    f.seconds = seconds_since(started);
    return f;
  }
};

TEST_F(SharedDiskConcurrency, SixteenRunsThroughTwoNodesIntoOneConferenceLoseNothing) {
  const int trials = setting("VORNAK_SHARED_TRIALS", 10);
  std::cout << "concurrency" << profile() << ": " << kRunsPerNode << " five-argument runs through "
            << node_[0] << " and " << kRunsPerNode << " through " << node_[1] << ", " << kTicsPerRun
            << " .tic each, into conference " << kConference << "\n";
  int exact = 0;
  ConcurrencyFigures all;
  for (int t = 0; t < trials; ++t) {
    const ConcurrencyFigures f = trial();
    std::cout << "  trial " << t + 1 << ": " << f << std::endl;
    exact += f.exact();
    all.headers += f.headers;
    all.lost += f.lost;
    all.duplicated += f.duplicated;
    all.texts_wrong += f.texts_wrong;
    all.misnumbered += f.misnumbered;
    all.reused += f.reused;
    all.run_seconds += f.run_seconds;
    all.seconds += f.seconds;
    EXPECT_TRUE(f.exact()) << "trial " << t + 1 << ": " << f << "\n"
                           << f.runs << first_lines(f.findings, 10);
  }
  std::cout << "  all: " << exact << " of " << trials << " trials exact; " << all.headers
            << " headers of " << trials * kMessages << ", " << all.lost << " lost, "
            << all.duplicated << " duplicated, " << all.misnumbered << " misnumbered, "
            << all.reused << " numbers reused, " << all.texts_wrong << " texts wrong; "
            << std::fixed << std::setprecision(1) << all.run_seconds / trials << " s the runs and "
            << all.seconds / trials << " s the whole of a trial on average" << std::endl;
}

// The overlap trials ------------------------------------------------------------------------

struct OverlapCase {
  Mode first;   // through node 1
  Mode second;  // through node 2
  bool templated;
};

std::string short_name(Mode mode) {
  return mode == Mode::configuration ? "Config" : "FiveArgument";
}

std::string case_name(const OverlapCase& c) {
  return short_name(c.first) + "With" + short_name(c.second) +
         (c.templated ? "Templated" : "Plain");
}

std::vector<OverlapCase> overlap_cases() {
  std::vector<OverlapCase> cases;
  for (const Mode first : {Mode::configuration, Mode::five_argument})
    for (const Mode second : {Mode::configuration, Mode::five_argument})
      for (const bool templated : {false, true}) cases.push_back({first, second, templated});
  return cases;
}

struct TrialResult {
  Tally tally;
  bool waited = false;
  int temporaries = 0;
  std::string runs;  // the runs' exit statuses and output, when one was not 0
  std::string base;
  std::string error;

  std::string what_went_wrong() const {
    return !error.empty() ? error : tally.problems + runs + base;
  }
};

std::string run_failure(const std::string& who, const ProcessResult& run) {
  return run.exit_status == 0 ? ""
                              : who + ": exit status " + std::to_string(run.exit_status) + ": " +
                                    run.out + run.err + "\n";
}

class SharedDiskOverlap : public SharedDisk, public ::testing::WithParamInterface<OverlapCase> {
 protected:
  TrialResult trial() const {
    TrialResult result;
    try {
      const OverlapCase& c = GetParam();
      const SweepTree t(tics_, c.templated, {}, check_);
      const std::vector<std::string> commands[2] = {
          t.command_under(c.first, through(0, t.root()), "node1.toml"),
          t.command_under(c.second, through(1, t.root()), "node2.toml")};
      ProcessResult runs[2];
      std::string start_failed;
      std::atomic<int> ready{0};
      std::thread second([&] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        try {
          runs[1] = run_process(commands[1]);
        } catch (const std::exception& e) {
          start_failed = e.what();
        }
      });
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      try {
        runs[0] = run_process(commands[0]);
      } catch (const std::exception&) {
        second.join();
        throw;
      }
      second.join();
      if (!start_failed.empty()) throw std::runtime_error(start_failed);
      for (const ProcessResult& run : runs)
        result.waited = result.waited || run.err.find("waiting for") != std::string::npos;
      result.runs = run_failure("node 1", runs[0]) + run_failure("node 2", runs[1]);
      let_caches_lapse();
      result.tally = t.tally();
      result.base = t.base_findings({t.done()}, result.temporaries);
      if (result.temporaries > 0)
        result.base +=
            std::to_string(result.temporaries) + " temporaries left by runs not killed\n";
    } catch (const std::exception& e) {
      result.error = e.what();
    }
    return result;
  }

  const int tics_ = setting("VORNAK_SHARED_TICS", 30);
  const int trials_ = setting("VORNAK_SHARED_OVERLAP_TRIALS", 2);
};

TEST_P(SharedDiskOverlap, TwoNodesOverOneInboundPostEachTicOnce) {
  const OverlapCase& c = GetParam();
  const auto started = Clock::now();
  std::vector<TrialResult> results(static_cast<std::size_t>(trials_));
  for_each_trial(trials_, [&](int i) { results[static_cast<std::size_t>(i)] = trial(); });
  Tally all;
  int waited = 0;
  for (int i = 0; i < trials_; ++i) {
    const TrialResult& r = results[static_cast<std::size_t>(i)];
    all += r.tally;
    waited += r.waited;
    const std::string what = first_lines(r.what_went_wrong(), 10);
    EXPECT_EQ(what, "") << case_name(c) << ", trial " << i + 1;
  }
  std::cout << "overlap " << case_name(c) << profile() << ": " << all.trials << " trials, "
            << all.tics << " .tic, " << all.messages << " messages, " << all.duplicates
            << " duplicates, " << all.lost << " lost, " << all.left << " left in the inbound; "
            << waited << " waited for the other; " << std::fixed << std::setprecision(1)
            << seconds_since(started) << " s" << std::endl;
  // Runs that never waited for each other either never overlapped, and the trials prove nothing,
  // or did not take turns.
  EXPECT_GT(waited, 0) << case_name(c) << ": in no trial did a run wait for the other";
}

INSTANTIATE_TEST_SUITE_P(EveryPair, SharedDiskOverlap, ::testing::ValuesIn(overlap_cases()),
                         [](const ::testing::TestParamInfo<OverlapCase>& param) {
                           return case_name(param.param);
                         });

// The kill trials ---------------------------------------------------------------------------

class SharedDiskKill : public SharedDisk {
 protected:
  // How long a run of mode over a fresh tree takes through node 1 to its end: the window in
  // which the kills are placed.
  double clean_run_seconds(Mode mode) const {
    const SweepTree t(tics_, false, {}, check_);
    const auto started = Clock::now();
    const ProcessResult run =
        run_process(t.command_under(mode, through(0, t.root()), "node1.toml"));
    const double seconds = seconds_since(started);
    EXPECT_EQ(run.exit_status, 0) << "the clean run: " << run.out << run.err;
    return seconds;
  }

  const int tics_ = setting("VORNAK_SHARED_TICS", 30);
};

TEST_F(SharedDiskKill, ARunKilledOnOneNodeIsSettledThroughTheOther) {
  const int trials = setting("VORNAK_SHARED_KILL_TRIALS", 10);
  const double window[2] = {clean_run_seconds(Mode::five_argument),
                            clean_run_seconds(Mode::configuration)};
  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  std::cout << "kill" << profile() << ": a --done run through " << node_[0]
            << " killed at a random moment (seed " << seed << ") within its clean run's "
            << std::fixed << std::setprecision(2) << window[0] << " s (five-argument) or "
            << window[1] << " s (configuration), then the same run through " << node_[1] << "\n";
  Tally all;
  int mid_posting = 0;
  int before_first = 0;
  int after_last = 0;  // killed once all was posted: while it synced or moved
  int not_killed = 0;
  int from_journal = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const Mode mode = trial % 2 == 0 ? Mode::five_argument : Mode::configuration;
    const bool templated = trial % 4 >= 2;
    const std::string what = std::string(mode_name(mode)) + (templated ? ", templated" : "");
    const auto started = Clock::now();
    std::ostringstream line;
    line << "  trial " << trial + 1 << " (" << what << "): ";
    try {
      const SweepTree t(tics_, templated, {}, check_);
      // Anywhere from a twentieth of the clean run to its end: past the start-up, as a rule.
      const auto window_us = static_cast<long>(window[trial % 2] * 1e6);
      std::uniform_int_distribution<long> moment(window_us / 20, std::max(window_us, 1L));
      const long after_us = moment(random);
      const TempDir logs;
      const int pid = start_process(t.command_under(mode, through(0, t.root()), "node1.toml"),
                                    logs.path() + "/killed.out");
      std::this_thread::sleep_for(std::chrono::microseconds(after_us));
      kill_process(pid);
      const int status = wait_for_process(pid);
      let_caches_lapse();
      const int posted =
          static_cast<int>(read_conference(t.base(), SweepTree::kConference).messages.size());
      line << "killed after " << std::fixed << std::setprecision(1) << after_us / 1000.0 << " ms, ";
      if (status != KILLED_STATUS) {
        ++not_killed;
        line << "but it had ended (exit status " << status << "), ";
      } else if (posted == 0) {
        ++before_first;
      } else if (posted < tics_) {
        ++mid_posting;
      } else {
        ++after_last;
      }
      line << posted << " messages by then; ";

      std::vector<std::string> successor =
          t.command_under(mode, through(1, t.root()), "node2.toml");
      const std::string log = logs.path() + "/successor.log";
      successor.insert(successor.begin() + 1, {"--log", log});
      const ProcessResult next = run_process(successor);
      if (fs::exists(log) &&
          read_file(log).find("it is moved, not posted again") != std::string::npos)
        ++from_journal;
      let_caches_lapse();
      const Tally tally = t.tally();
      all += tally;
      int temporaries = 0;
      const std::string base = t.base_findings({t.done()}, temporaries);
      line << "then node 2: " << tally.messages << " messages, " << tally.duplicates
           << " duplicates, " << tally.lost << " lost, " << tally.left << " left, " << temporaries
           << " temporaries; " << std::fixed << std::setprecision(1) << seconds_since(started)
           << " s";
      if (next.exit_status != 0) line << "; node 2's exit status " << next.exit_status;
      EXPECT_EQ(first_lines(run_failure("node 2", next) + tally.problems + base, 10), "")
          << "trial " << trial + 1 << " (" << what << ")";
    } catch (const std::exception& e) {
      line << e.what();
      ADD_FAILURE() << "trial " << trial + 1 << ": " << e.what();
    }
    std::cout << line.str() << std::endl;
  }
  std::cout << "  all: " << all.trials << " trials, " << all.tics << " .tic, " << all.messages
            << " messages, " << all.duplicates << " duplicates, " << all.lost << " lost, "
            << all.left << " left in the inbound; killed while posting " << mid_posting
            << ", before the first message " << before_first << ", after the last " << after_last
            << ", not killed (ended first) " << not_killed << "; settled from the journal "
            << from_journal << std::endl;
  // Kills that never landed while a run posted prove nothing about the settling.
  EXPECT_GT(mid_posting, 0) << "no kill landed while the run posted";
}

}  // namespace
}  // namespace vornak::test
