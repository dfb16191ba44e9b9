// Two runs started together over one inbound post each .tic file once, however each of them
// spells the inbound (as it is, with a trailing slash, ./in from the run's working directory, a
// symbolic link to it) and whether they share a done directory or each has its own: every pair
// of modes (configuration and five-argument), plain and templated, with the done directories on
// the inbound's file system and on another one. After both have ended, every .tic file is in
// the conference exactly once, none is left in the inbound, and the base is clean.
//
// A trial in which neither run waited for the other did not overlap, or the two did not take
// turns: the figures tell how many waited. Not in the default suite (label sweep).
// VORNAK_OVERLAP_TRIALS (default 4) sets the trials of each variant, VORNAK_OVERLAP_TICS (default
// 30) the .tic files of a tree, VORNAK_SWEEP_JOBS the trials run at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/sweep_tree.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

int setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::max(1, std::atoi(text)) : fallback;
}

struct OverlapCase {
  Mode first;
  Mode second;
  bool templated;
  bool done_elsewhere;
};

std::string short_name(Mode mode) {
  return mode == Mode::configuration ? "Config" : "FiveArgument";
}

std::string case_name(const OverlapCase& c) {
  return short_name(c.first) + "With" + short_name(c.second) +
         (c.templated ? "Templated" : "Plain") +
         (c.done_elsewhere ? "DoneElsewhere" : "DoneBeside");
}

std::vector<OverlapCase> all_cases() {
  std::vector<OverlapCase> cases;
  for (const Mode first : {Mode::configuration, Mode::five_argument})
    for (const Mode second : {Mode::configuration, Mode::five_argument})
      for (const bool templated : {false, true})
        for (const bool elsewhere : {false, true})
          cases.push_back({first, second, templated, elsewhere});
  return cases;
}

// How the second run names the inbound; the first always names it as the tree does (X/in).
enum class Spelling { same, trailing_slash, dot_relative, symbolic_link };
constexpr Spelling kSpellings[] = {Spelling::same, Spelling::trailing_slash, Spelling::dot_relative,
                                   Spelling::symbolic_link};

std::string spelling_name(Spelling s) {
  switch (s) {
    case Spelling::same:
      return "X/in";
    case Spelling::trailing_slash:
      return "X/in/";
    case Spelling::dot_relative:
      return "./in";
    case Spelling::symbolic_link:
      return "a link to X/in";
  }
  return {};
}

struct Variant {
  Spelling spelling;
  bool two_done_directories;
};

std::string variant_name(const Variant& v) {
  return "second run over " + spelling_name(v.spelling) + ", " +
         (v.two_done_directories ? "a done directory of its own" : "the same done directory");
}

std::vector<Variant> all_variants() {
  std::vector<Variant> variants;
  for (const bool two : {false, true})
    for (const Spelling spelling : kSpellings) variants.push_back({spelling, two});
  return variants;
}

struct TrialResult {
  Tally tally;
  bool waited = false;  // one of the two said that it waited for the other
  std::string runs;     // the runs' exit statuses and output, when either was not 0
  std::string base;
  std::string error;
};

std::mutex summary_mutex;
std::vector<std::string> summary;

class Overlap : public ::testing::TestWithParam<OverlapCase> {
 protected:
  static void SetUpTestSuite() { other_ = new OtherFileSystem; }
  static void TearDownTestSuite() {
    delete other_;
    other_ = nullptr;
    std::cout << "\noverlap trials, per case:\n";
    for (const std::string& line : summary) std::cout << line << "\n";
  }

  TrialResult trial(const Variant& variant) const {
    TrialResult result;
    try {
      const OverlapCase& c = GetParam();
      const SweepTree t(tics_, c.templated, c.done_elsewhere ? other_->path() : std::string());
      std::string inbound = t.inbound();
      switch (variant.spelling) {
        case Spelling::same:
          break;
        case Spelling::trailing_slash:
          inbound += "/";
          break;
        case Spelling::dot_relative:
          inbound = "./" + fs::path(t.inbound()).filename().string();
          break;
        case Spelling::symbolic_link:
          inbound = t.root() + "/inbound-link";
          fs::create_directory_symlink(t.inbound(), inbound);
          break;
      }
      std::string done = t.done();
      if (variant.two_done_directories) {
        done += "2";
        fs::create_directories(done);
      }
      const std::vector<std::string> commands[2] = {
          t.command(c.first, t.inbound(), t.done(), "first.toml"),
          t.command(c.second, inbound, done, "second.toml")};
      // Both started at once, from the tree's directory (where ./in is the inbound).
      ProcessResult runs[2];
      std::string start_failed;
      std::atomic<int> ready{0};
      std::thread second([&] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        try {
          runs[1] = run_process(commands[1], {}, t.root());
        } catch (const std::exception& e) {
          start_failed = e.what();
        }
      });
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      try {
        runs[0] = run_process(commands[0], {}, t.root());
      } catch (const std::exception&) {
        second.join();
        throw;
      }
      second.join();
      if (!start_failed.empty()) throw std::runtime_error(start_failed);
      for (const ProcessResult& run : runs) {
        result.waited = result.waited || run.err.find("waiting for") != std::string::npos;
        if (run.exit_status != 0)
          result.runs +=
              "exit status " + std::to_string(run.exit_status) + ": " + run.out + run.err + "\n";
      }
      result.tally = t.tally();
      int temporaries = 0;
      result.base =
          t.base_findings(variant.two_done_directories ? std::vector<std::string>{t.done(), done}
                                                       : std::vector<std::string>{t.done()},
                          temporaries);
      if (temporaries > 0)
        result.base += std::to_string(temporaries) + " temporaries left by runs not killed\n";
    } catch (const std::exception& e) {
      result.error = e.what();
    }
    return result;
  }

  static OtherFileSystem* other_;
  const int tics_ = setting("VORNAK_OVERLAP_TICS", 30);
  const int trials_ = setting("VORNAK_OVERLAP_TRIALS", 4);
};

OtherFileSystem* Overlap::other_ = nullptr;

TEST_P(Overlap, TwoRunsStartedTogetherPostEachTicOnce) {
  const OverlapCase& c = GetParam();
  if (c.done_elsewhere && other_->path().empty()) GTEST_SKIP() << other_->why_not();
  const auto started = std::chrono::steady_clock::now();
  const std::vector<Variant> variants = all_variants();
  const int count = static_cast<int>(variants.size()) * trials_;
  std::vector<TrialResult> results(static_cast<std::size_t>(count));
  for_each_trial(count, [&](int i) {
    results[static_cast<std::size_t>(i)] = trial(variants[static_cast<std::size_t>(i / trials_)]);
  });

  std::ostringstream figures;
  figures << case_name(c) << ":\n";
  Tally all;
  int all_waited = 0;
  for (std::size_t v = 0; v < variants.size(); ++v) {
    Tally total;
    int waited = 0;
    std::string failures;
    int failed = 0;
    for (int i = 0; i < trials_; ++i) {
      const TrialResult& r = results[v * static_cast<std::size_t>(trials_) + i];
      const std::string what = !r.error.empty() ? r.error : r.tally.problems + r.runs + r.base;
      if (!what.empty() && ++failed <= 2)
        failures += "  trial " + std::to_string(i + 1) + ": " + what + "\n";
      total += r.tally;
      waited += r.waited;
    }
    all += total;
    all_waited += waited;
    figures << "  " << std::left << std::setw(68) << variant_name(variants[v]) << " "
            << total.trials << " trials, " << total.tics << " .tic, " << total.messages
            << " messages, " << total.duplicates << " duplicates, " << total.lost << " lost, "
            << total.left << " left in the inbound; " << waited << " waited for the other\n";
    EXPECT_EQ(failed, 0) << case_name(c) << ", " << variant_name(variants[v]) << ":\n" << failures;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  figures << "  all: " << all.trials << " trials, " << all.tics << " .tic, " << all.messages
          << " messages, " << all.duplicates << " duplicates, " << all.lost << " lost; "
          << std::fixed << std::setprecision(1) << seconds << " s";
  std::cout << figures.str() << "\n";
  {
    const std::lock_guard<std::mutex> hold(summary_mutex);
    summary.push_back(figures.str());
  }
  // Runs that never waited for each other either never overlapped, and the trials prove nothing,
  // or did not take turns.
  EXPECT_GT(all_waited, 0) << case_name(c) << ": in no trial did a run wait for the other";
}

INSTANTIATE_TEST_SUITE_P(EveryPair, Overlap, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<OverlapCase>& param) {
                           return case_name(param.param);
                         });

}  // namespace
}  // namespace vornak::test
