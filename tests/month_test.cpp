// A month of a site that runs itself, on the fake's wall clock: three areas, two links, 200
// deliveries a simulated day (5% insecure, 5% whose file comes late, 5% of an area that is not
// configured here, one file name delivered anew every day), eight runs a day in process, and a
// sysop who once a day asks --status and releases what was set aside only because its file was
// late. After every run each exit status 3 is explained on standard error; at the end of every
// day the inbound holds only what waits, the done directory only what keep_days keep, and
// --status lists exactly what the inbound and the bad directory hold. Prints its figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/posting_journal.hpp"
#include "support/bbs_fixture.hpp"
#include "support/conference_reader.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"
#include "support/in_process_run.hpp"
#include "support/poster_run.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t HOUR = 3600;
constexpr std::int64_t DAY = 24 * HOUR;
constexpr std::int64_t START = 1'800'000'000;
constexpr int DAYS = 30;
constexpr int DELIVERIES_A_DAY = 200;
constexpr int RUNS_A_DAY = 8;
constexpr int KEEP_DAYS = 7;
constexpr int HOLD_HOURS = 6;

enum class Kind { good, insecure, late, unknown };

struct Delivery {
  std::string tic;
  std::string file;
  Kind kind = Kind::good;
  std::int64_t file_arrives = 0;  // late ones
  std::string bytes;
};

std::set<std::string> names_in(const std::string& directory, bool tic_only = false) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".") || (tic_only && !name.ends_with(".TIC"))) continue;
    names.insert(name);
  }
  return names;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The word after prefix up to the first of the stop characters.
std::string word_after(const std::string& line, const std::string& prefix, const char* stop) {
  const std::string rest = line.substr(prefix.size());
  return rest.substr(0, rest.find_first_of(stop));
}

class Site {
 public:
  Site() {
    tree_.base.reset();
    fs::remove_all(tree_.work.path() + "/bbs");
    tree_.base.emplace(tree_.work.path() + "/bbs", FixtureOptions{});
    fs::create_directories(bad_);
    write_file(config_, "bbsmain = \"" + tree_.base->root() + "\"\ninbound = \"" + tree_.inbound +
                            "\"\ndone = \"" + tree_.done + "\"\nbad = \"" + bad_ +
                            "\"\nhold_hours = " + std::to_string(HOLD_HOURS) +
                            "\nkeep_days = " + std::to_string(KEEP_DAYS) +
                            "\n"
                            "[[area]]\ntag = \"ALPHA\"\nconference = 1\n"
                            "[[area]]\ntag = \"BRAVO\"\nconference = 2\n"
                            "[[area]]\ntag = \"CHARLIE\"\nconference = 3\n"
                            "[[link]]\naddress = \"2:280/464\"\npassword = \"First\"\n"
                            "[[link]]\naddress = \"2:280/465\"\npassword = \"Second\"\n");
    fs::permissions(config_, fs::perms::owner_read | fs::perms::owner_write);
  }

  void deliver(const Delivery& d, bool file_whole) const {
    static const char* const areas[] = {"ALPHA", "BRAVO", "CHARLIE"};
    const bool first_link = d.bytes.size() % 2 == 0;
    const std::string area = d.kind == Kind::unknown ? "ELSEWHERE" : areas[d.bytes.size() % 3];
    const std::string password = d.kind == Kind::insecure ? "Guessed"
                                 : first_link             ? "First"
                                                          : "Second";
    write_file(tree_.inbound + "/" + d.tic,
               tic_file({"Area " + area, "File " + d.file, "Desc " + d.file,
                         "From 2:280/" + std::string(first_link ? "464" : "465"), "Pw " + password,
                         "Size " + std::to_string(d.bytes.size())}));
    write_file(tree_.inbound + "/" + d.file,
               file_whole ? d.bytes : d.bytes.substr(0, d.bytes.size() / 2));
  }

  InProcessResult run(std::int64_t when, const std::vector<std::string>& options = {}) {
    fake_.set_wall_seconds(when);
    std::vector<std::string> arguments = {"--config", config_};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return run_in_process(arguments);
  }

  std::size_t posted() const {
    std::size_t count = 0;
    for (int conference = 1; conference <= 3; ++conference)
      count += read_conference(*tree_.base, conference).messages.size();
    return count;
  }

  RunTree tree_;
  const std::string bad_ = tree_.work.path() + "/bad";
  const std::string config_ = tree_.work.path() + "/vornak.toml";
  FakePlatform fake_;
};

TEST(Month, ASiteThatRunsItselfKeepsOnlyWhatWaits) {
  const auto started = std::chrono::steady_clock::now();
  Site site;
  std::mt19937 random(33);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<std::int64_t> lateness(1 * HOUR, 10 * HOUR);
  std::uniform_int_distribution<int> length(20, 400);
  std::map<std::string, Delivery> by_tic;
  std::vector<Delivery> late_to_come;
  struct {
    int runs = 0, exit_3 = 0, insecure = 0, late = 0, unknown = 0, released = 0;
    std::size_t most_in_done = 0, most_in_inbound = 0;
  } seen;

  for (int day = 0; day < DAYS; ++day) {
    for (int slot = 0; slot < RUNS_A_DAY; ++slot) {
      const std::int64_t now = START + day * DAY + slot * (DAY / RUNS_A_DAY);
      // What the mailer brought since the last run.
      for (int n = 0; n < DELIVERIES_A_DAY / RUNS_A_DAY; ++n) {
        Delivery d;
        const int index = slot * (DELIVERIES_A_DAY / RUNS_A_DAY) + n;
        char name[16];
        std::snprintf(name, sizeof name, "D%02dN%03d", day, index);
        d.tic = std::string(name) + ".TIC";
        // One name that comes anew every day, as a nodelist's difference does.
        d.file = index == 0 ? std::string("NODEDIFF.ZIP") : std::string(name) + ".ZIP";
        d.bytes = std::string(static_cast<std::size_t>(length(random)), 'a' + static_cast<char>(n));
        const int roll = percent(random);
        d.kind = roll < 5    ? Kind::insecure
                 : roll < 10 ? Kind::late
                 : roll < 15 ? Kind::unknown
                             : Kind::good;
        if (index == 0) d.kind = Kind::good;
        seen.insecure += d.kind == Kind::insecure;
        seen.unknown += d.kind == Kind::unknown;
        if (d.kind == Kind::late) {
          ++seen.late;
          d.file_arrives = now + lateness(random);
          late_to_come.push_back(d);
        }
        site.deliver(d, d.kind != Kind::late);
        by_tic[d.tic] = d;
      }
      // The rest of the late files that have come by now.
      std::erase_if(late_to_come, [&](const Delivery& d) {
        if (d.file_arrives > now) return false;
        write_file(site.tree_.inbound + "/" + d.file, d.bytes);
        return true;
      });

      const InProcessResult result = site.run(now);
      ++seen.runs;
      ASSERT_NE(result.exit_status, 1) << "day " << day << ": " << result.out << result.err;
      const bool told = result.err.find("vornak: set aside ") != std::string::npos;
      EXPECT_EQ(result.exit_status == 3, told) << "day " << day << ": " << result.err;
      seen.exit_3 += result.exit_status == 3;
    }

    // The day's end: what --status lists is what the inbound and the bad directory hold.
    const std::int64_t evening = START + day * DAY + DAY - HOUR;
    const InProcessResult status = site.run(evening, {"--status"});
    std::set<std::string> held, unconfigured, set_aside_tics, stayed_files;
    std::vector<std::string> late_ones;  // set aside because their files came late
    for (const std::string& line : lines_of(status.out)) {
      if (line.starts_with("held: ")) held.insert(word_after(line, "held: ", " "));
      if (line.starts_with("unconfigured: "))
        unconfigured.insert(word_after(line, "unconfigured: ", ":"));
      if (line.starts_with("set aside: ")) {
        const std::string target = word_after(line, "set aside: ", " ,:");
        set_aside_tics.insert(target);
        const std::string tic = target.substr(0, target.find(".TIC") + 4);
        if (line.find("(its file ") == std::string::npos) stayed_files.insert(by_tic[tic].file);
        if (line.find("held for more than") != std::string::npos) late_ones.push_back(target);
      }
    }
    EXPECT_EQ(held.size() + unconfigured.size(), names_in(site.tree_.inbound, true).size());
    for (const std::string& tic : names_in(site.tree_.inbound, true)) {
      SCOPED_TRACE(tic);
      EXPECT_TRUE(held.contains(tic) || unconfigured.contains(tic)) << status.out;
      const Kind kind = by_tic[tic].kind;
      EXPECT_EQ(kind, held.contains(tic) ? Kind::late : Kind::unknown);
    }
    // No file stays in the inbound that nothing waiting there or set aside names.
    std::set<std::string> named;
    for (const std::string& tic : names_in(site.tree_.inbound, true))
      named.insert(by_tic[tic].file);
    for (const std::string& name : names_in(site.tree_.inbound)) {
      if (name.ends_with(".TIC")) continue;
      EXPECT_TRUE(named.contains(name) || stayed_files.contains(name))
          << "day " << day << ": " << name;
    }
    std::set<std::string> bad_tics;
    for (const std::string& name : names_in(site.bad_))
      if (name.find(".TIC.") != std::string::npos) bad_tics.insert(name);
    EXPECT_EQ(set_aside_tics, bad_tics);
    EXPECT_EQ(status.exit_status, bad_tics.empty() ? 0 : 3) << status.out;

    // The done directory: only what was moved there in the last keep_days (and the day the
    // once-a-day look may lag).
    const std::string record =
        read_file(site.tree_.done + "/" + inbound_stem(site.tree_.inbound) + ".moved");
    std::set<std::string> recorded;
    for (const std::string& line : lines_of(record)) {
      const std::int64_t when = std::stoll(line.substr(0, line.find('\t')));
      EXPECT_GE(when, evening - (KEEP_DAYS + 1) * DAY);
      recorded.insert(line.substr(line.rfind('\t') + 1));
    }
    const std::set<std::string> in_done = names_in(site.tree_.done);
    for (const std::string& name : in_done) EXPECT_TRUE(recorded.contains(name)) << name;
    seen.most_in_done = std::max(seen.most_in_done, in_done.size());
    seen.most_in_inbound = std::max(seen.most_in_inbound, names_in(site.tree_.inbound).size());

    // The sysop releases what was set aside only because its file came late; the insecure ones
    // wait for a mended password.
    for (const std::string& target : late_ones) {
      const InProcessResult released = site.run(evening, {"--release", target});
      EXPECT_EQ(released.exit_status, 0) << released.err;
      ++seen.released;
    }
  }

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "month: %d days, %d deliveries (%d insecure, %d late, %d of no area), %d runs, %d with exit "
      "status 3; %zu posted; %d released after a late file; at most %zu files in the done "
      "directory, %zu in the inbound; at the end %zu in the inbound, %zu in the bad directory; "
      "%.1f s\n",
      DAYS, DAYS * DELIVERIES_A_DAY, seen.insecure, seen.late, seen.unknown, seen.runs, seen.exit_3,
      site.posted(), seen.released, seen.most_in_done, seen.most_in_inbound,
      names_in(site.tree_.inbound).size(), names_in(site.bad_).size(), seconds);
  // Everything of a configured area from a listed link with its password was posted, once: all
  // but what still waits in the inbound (held, or released this evening).
  std::size_t waiting = 0;
  for (const std::string& tic : names_in(site.tree_.inbound, true))
    waiting += by_tic[tic].kind != Kind::unknown;
  EXPECT_EQ(
      site.posted(),
      static_cast<std::size_t>(DAYS * DELIVERIES_A_DAY - seen.insecure - seen.unknown) - waiting);
}

}  // namespace
}  // namespace vornak::test
