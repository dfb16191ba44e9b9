// A run killed outright (a power cut, a sysop's kill -9, an out-of-memory kill) at a random
// moment must leave a base that the BBS and the companion tool can still read: every header's
// text block whole, the index at most one entry behind the headers and in step with them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "support/base_check.hpp"
#include "support/bbs_fixture.hpp"
#include "support/conference_reader.hpp"
#include "support/process.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

constexpr int kTics = 60;
// Kills that must land before a run has posted its last message; more attempts are made when
// a kill comes too late (the machine was faster than the first run measured).
constexpr int kKillsMidRun = 50;
constexpr int kMostAttempts = 300;
constexpr int kConference = 1;

void write_inbound(const std::string& dir) {
  fs::create_directories(dir);
  for (int file = 0; file < kTics; ++file) {
    // Appended rather than "K" + std::to_string(file): GCC 12 at -O3 warns falsely
    // (-Wrestrict) on a one-letter literal put before a temporary string.
    std::string name = "K";
    name += std::to_string(file);
    std::ofstream tic(dir + "/" + name + ".TIC", std::ios::binary);
    tic << "Area KILLTEST\r\nFile " << name << ".ZIP\r\n";
    for (int line = 0; line < file % 7 * 9; ++line)
      tic << "Desc line " << line << " of " << name << "\r\n";
    std::ofstream(dir + "/" + name + ".ZIP")
        << std::string(static_cast<std::size_t>(file) * 500, 'z');
  }
}

// The base's invariants; an empty string when they hold.
std::string check_base(const BbsFixture& fixture) {
  const ConferenceContents c = read_conference(fixture, kConference);
  for (std::size_t i = 0; i < c.messages.size(); ++i) {
    if (!c.messages[i].problem.empty())
      return "header " + std::to_string(i + 1) + ": " + c.messages[i].problem;
  }
  if (c.index.size() > c.messages.size() || c.index.size() + 1 < c.messages.size())
    return std::to_string(c.index.size()) + " index entries for " +
           std::to_string(c.messages.size()) + " headers";
  for (std::size_t i = 0; i < c.index.size(); ++i) {
    if (static_cast<std::uint32_t>(c.index[i].message_number.value()) !=
        c.messages[i].header.message_number.value())
      return "index entry " + std::to_string(i + 1) + " is not its header's";
  }
  const ProcessResult list =
      run_process({VORNAK_BASE_BIN, "list", fixture.root(), std::to_string(kConference)});
  if (list.exit_status != 0) return "list fails: " + list.err;
  if (!c.index.empty()) {
    const std::string last = std::to_string(c.index.back().message_number.value());
    const ProcessResult read =
        run_process({VORNAK_BASE_BIN, "read", fixture.root(), std::to_string(kConference), last});
    if (read.exit_status != 0) return "read of " + last + " fails: " + read.err;
  }
  // The companion tool's check finds the base clean or the index one entry behind. A kill in the
  // middle of a copy may also leave the copy's hidden temporary file, which nothing refers to.
  const ProcessResult check = check_base_tool(fixture.root());
  std::string findings;
  std::istringstream lines(check.out);
  for (std::string line; std::getline(lines, line);)
    if (line.find(": a hidden temporary file left by an interrupted copy of ") == std::string::npos)
      findings += line + "\n";
  const std::string behind = c.index.size() + 1 == c.messages.size()
                                 ? index_one_behind_line(fixture, kConference, c.index.size())
                                 : "";
  if (findings != behind || check.exit_status != (check.out.empty() ? 0 : 1))
    return "check finds (status " + std::to_string(check.exit_status) + "):\n" + check.out +
           check.err;
  return {};
}

// A base with the sender and one recipient, and an inbound directory of kTics .tic files.
class Kill : public ::testing::Test {
 protected:
  Kill() { write_inbound(inbound.path()); }

  static FixtureOptions options() {
    FixtureOptions o;
    o.users = {{"Sysop", ""}, {"Vornak Registered", ""}};
    return o;
  }

  BbsFixture fixture{options()};
  TempDir inbound;
  const std::vector<std::string> args = {
      VORNAK_BIN, "Sysop", std::to_string(kConference), fixture.root(), inbound.path(), "KILLTEST"};
};

TEST_F(Kill, ARunKilledAtAnyMomentLeavesAReadableBase) {
  // One whole run tells how long the window for the kills is.
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(run_process(args).exit_status, 0);
  const auto run_time = std::chrono::steady_clock::now() - before;
  ASSERT_EQ(check_base(fixture), "");

  const char* seed = std::getenv("VORNAK_KILL_SEED");
  std::mt19937 random(seed != nullptr ? static_cast<std::uint32_t>(std::stoul(seed)) : 20261222u);
  std::uniform_int_distribution<long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(run_time).count());
  int killed_mid_run = 0;
  int index_behind = 0;
  int attempts = 0;
  for (; killed_mid_run < kKillsMidRun && attempts < kMostAttempts; ++attempts) {
    const std::size_t headers_before = read_conference(fixture, kConference).messages.size();
    const int run = start_process(args, "/dev/null");
    ASSERT_GT(run, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill_process(run);
    const int status = wait_for_process(run);
    ASSERT_NE(status, -1);
    const ConferenceContents after = read_conference(fixture, kConference);
    if (status == KILLED_STATUS && after.messages.size() - headers_before < kTics) ++killed_mid_run;
    if (after.index.size() < after.messages.size()) ++index_behind;
    const std::string problem = check_base(fixture);
    ASSERT_EQ(problem, "") << "after kill " << attempts + 1;
  }
  std::cout << "killed " << attempts << " runs, " << killed_mid_run
            << " of them before their last message; the index was one entry behind after "
            << index_behind << "\n";
  EXPECT_EQ(killed_mid_run, kKillsMidRun);
}

// The state a kill between a header's write and its index entry's leaves behind, made on purpose:
// the next run fills the missing entry from its header instead of leaving a hole in the index.
TEST_F(Kill, TheNextRunCompletesAnIndexLeftOneEntryBehind) {
  ASSERT_EQ(run_process(args).exit_status, 0);
  const std::string idx = fixture.path(fixture.conference_file(kConference, "IDX"));
  const std::string complete = fixture.file_bytes(fixture.conference_file(kConference, "IDX"));
  std::filesystem::resize_file(idx, complete.size() - sizeof(MessageIndexEntry));

  ASSERT_EQ(run_process(args).exit_status, 0);
  const ConferenceContents c = read_conference(fixture, kConference);
  ASSERT_EQ(c.messages.size(), std::size_t{2 * kTics});
  ASSERT_EQ(c.index.size(), c.messages.size());
  EXPECT_EQ(
      fixture.file_bytes(fixture.conference_file(kConference, "IDX")).substr(0, complete.size()),
      complete);
  EXPECT_EQ(check_base(fixture), "");
}

}  // namespace
}  // namespace vornak::test
