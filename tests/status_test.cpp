// vornak --config FILE --status and --release NAME against a site that has something of each kind
// to show: a held .tic, a set-aside one, a posting the journal still holds, a .tic of an area not
// configured here, the last run's end. The ages come from the fake's wall clock, in process; the
// listing writes nothing and waits for no run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/inbound_lock.hpp"
#include "driver/posting_journal.hpp"
#include "driver/run_log.hpp"
#include "driver/run_report.hpp"
#include "support/bbs_fixture.hpp"
#include "support/conference_reader.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"
#include "support/in_process_run.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t T0 = 1'800'000'000;
constexpr std::int64_t MINUTE = 60;
constexpr std::int64_t HOUR = 3600;

class StatusRun : public ::testing::Test {
 protected:
  StatusRun() {
    fs::create_directories(bad_);
    write_config("Secret");
    write_inbound("H.TIC",
                  tic_file({"Area ONE", "File H.ZIP", "Size 100", "From 2:280/464", "Pw Secret"}));
    write_inbound("H.ZIP", "part of it");
    write_inbound("I.TIC",
                  tic_file({"Area ONE", "File I.ZIP", "Size 6", "From 2:280/464", "Pw Wrong"}));
    write_inbound("I.ZIP", "i file");
    write_inbound("U.TIC", tic_file({"Area ELSEWHERE", "File U.ZIP", "From 2:280/464"}));
  }

  // The link's password as given.
  void write_config(const std::string& password) const {
    write_file(config_path(), "bbsmain = \"" + tree_.base->root() + "\"\ninbound = \"" +
                                  tree_.inbound + "\"\ndone = \"" + tree_.done + "\"\nbad = \"" +
                                  bad_ + "\"\nlog = \"" + log_path() +
                                  "\"\nhold_hours = 2\n"
                                  "[[area]]\ntag = \"ONE\"\nconference = 1\n"
                                  "[[link]]\naddress = \"2:280/464\"\npassword = \"" +
                                  password + "\"\n");
    fs::permissions(config_path(), fs::perms::owner_read | fs::perms::owner_write);
  }
  void write_inbound(const std::string& name, const std::string& bytes) const {
    write_file(tree_.inbound + "/" + name, bytes);
  }
  std::string config_path() const { return tree_.work.path() + "/vornak.toml"; }
  std::string log_path() const { return tree_.work.path() + "/vornak.events"; }
  std::string journal_path() const {
    return tree_.done + "/" + inbound_stem(tree_.inbound) + ".journal";
  }
  InProcessResult at(std::int64_t when, const std::vector<std::string>& options) {
    fake_.set_wall_seconds(when);
    std::vector<std::string> arguments = {"--config", config_path()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return run_in_process(arguments);
  }
  // "last run: 2027-01-15 08:00: " for a run at when, in the local time the program shows.
  std::string last_run_at(std::int64_t when) const {
    const platform::LocalTime t = platform::current().local_time_at(when);
    char text[64];
    std::snprintf(text, sizeof text, "last run: %04d-%02d-%02d %02d:%02d: ", t.year, t.month, t.day,
                  t.hour, t.minute);
    return text;
  }

  RunTree tree_;
  const std::string bad_ = tree_.work.path() + "/bad";
  FakePlatform fake_;
};

TEST_F(StatusRun, ListsWhatWaitsAndWhyAndWritesNothing) {
  ASSERT_EQ(at(T0, {}).exit_status, 3);
  // A posting whose move is still to be made, as a run that could not move its .tic leaves it.
  JournalEntry posted;
  posted.tic_name = "J.TIC";
  posted.announced_name = "J.ZIP";
  posted.conference = 1;
  posted.message_number = 7;
  write_file(journal_path(), done_line(posted));

  const Snapshot before = snapshot_of(tree_.work.path());
  InProcessResult status = at(T0 + 30 * MINUTE, {"--status"});
  EXPECT_EQ(status.exit_status, 3) << status.err;
  EXPECT_EQ(status.err, "");
  EXPECT_EQ(status.out,
            "held: H.TIC for 30m, 1h 30m left\n"
            "set aside: I.TIC.sec (its file I.ZIP.sec), 30m ago: insecure: link 2:280/464 sent "
            "it with a password that is not the link's\n"
            "journal: J.TIC was posted as message 7 of conference 1 and is still to be moved\n"
            "unconfigured: U.TIC: area ELSEWHERE\n" +
                last_run_at(T0) +
                "exit status 3; 0 posted, 1 held, 1 passed over, 1 set aside; of unconfigured "
                "areas: 1\n"
                "3 thing(s) need the sysop\n");
  EXPECT_EQ(first_difference(before, snapshot_of(tree_.work.path())), "");

  fs::remove(journal_path());
  status = at(T0 + 3 * HOUR, {"--status"});
  EXPECT_NE(status.out.find("held: H.TIC for 3h 0m, its hold is over: the next run sets it "
                            "aside\n"),
            std::string::npos)
      << status.out;
  EXPECT_TRUE(status.out.ends_with("3 thing(s) need the sysop\n")) << status.out;
}

// A released .tic comes back with its file; an insecure one is set aside again until the link's
// password is mended. A name that is not set aside, or whose name the inbound already holds, is
// refused, and nothing moves.
TEST_F(StatusRun, AReleasedTicIsTakenAgainByTheNextRun) {
  ASSERT_EQ(at(T0, {}).exit_status, 3);
  InProcessResult released = at(T0 + HOUR, {"--release", "I.TIC.sec"});
  EXPECT_EQ(released.exit_status, 0) << released.err;
  const std::string line = "released " + bad_ + "/I.TIC.sec to " + tree_.inbound +
                           "/I.TIC, its file " + bad_ + "/I.ZIP.sec to " + tree_.inbound + "/I.ZIP";
  EXPECT_EQ(released.out, line + "\n");
  EXPECT_NE(read_file(log_path()).find(line + "\n"), std::string::npos);
  EXPECT_EQ(read_file(tree_.inbound + "/I.ZIP"), "i file");

  ASSERT_EQ(at(T0 + HOUR, {}).exit_status, 3) << "the password is still wrong";
  ASSERT_TRUE(fs::exists(bad_ + "/I.TIC.sec"));
  // The inbound holds a .tic of its name: refused, and its file goes back into the bad directory.
  write_inbound("I.TIC", "another");
  released = at(T0 + HOUR, {"--release", "I.TIC"});
  EXPECT_EQ(released.exit_status, 1);
  EXPECT_EQ(released.err, "vornak: --release I.TIC: " + bad_ + "/I.TIC.sec not moved to " +
                              tree_.inbound + "/I.TIC: File exists\n");
  EXPECT_TRUE(fs::exists(bad_ + "/I.ZIP.sec"));
  EXPECT_FALSE(fs::exists(tree_.inbound + "/I.ZIP"));
  fs::remove(tree_.inbound + "/I.TIC");
  released = at(T0 + HOUR, {"--release", "NOPE.TIC"});
  EXPECT_EQ(released.exit_status, 1);
  EXPECT_EQ(released.err,
            "vornak: --release NOPE.TIC: no .tic set aside under this name in " + bad_ + "\n");

  // The link's password mended (and the held .tic, which carries the old one, taken away).
  fs::remove(tree_.inbound + "/H.TIC");
  write_config("Wrong");
  ASSERT_EQ(at(T0 + HOUR, {"--release", "I.TIC"}).exit_status, 0) << "by its inbound name";
  const InProcessResult run = at(T0 + HOUR, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  ASSERT_EQ(read_conference(*tree_.base, 1).messages.size(), 1u);
  EXPECT_EQ(field_text(read_conference(*tree_.base, 1).messages[0].header.subject), "I.TIC");
  const InProcessResult status = at(T0 + HOUR, {"--status"});
  EXPECT_EQ(status.exit_status, 0) << status.out;
  EXPECT_EQ(status.out, "unconfigured: U.TIC: area ELSEWHERE\n" + last_run_at(T0 + HOUR) +
                            "exit status 0; 1 posted, 0 held, 1 passed over; of unconfigured "
                            "areas: 1\nnothing needs the sysop\n");
}

// Without a bad directory what a run sets aside stays in the inbound, and the listing says so.
TEST_F(StatusRun, ASetAsideTicLeftInTheInboundIsListed) {
  write_file(config_path(), "bbsmain = \"" + tree_.base->root() + "\"\ninbound = \"" +
                                tree_.inbound + "\"\ndone = \"" + tree_.done +
                                "\"\n[[area]]\ntag = \"ONE\"\nconference = 1\n"
                                "[[link]]\naddress = \"2:280/464\"\npassword = \"Secret\"\n");
  fs::permissions(config_path(), fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(tree_.inbound + "/H.TIC");
  write_inbound("N.TIC", tic_file({"File N.ZIP"}));
  ASSERT_EQ(at(T0, {}).exit_status, 3);
  const InProcessResult status = at(T0, {"--status"});
  EXPECT_EQ(status.exit_status, 3);
  EXPECT_EQ(status.out,
            "set aside: I.TIC, left in the inbound (no bad directory): insecure: link "
            "2:280/464 sent it with a password that is not the link's\n"
            "set aside: N.TIC, left in the inbound (no bad directory): it has no Area line\n"
            "unconfigured: U.TIC: area ELSEWHERE\n" +
                last_run_at(T0) +
                "exit status 3; 0 posted, 0 held, 1 passed over, 2 set aside; of unconfigured "
                "areas: 1\n"
                "3 thing(s) need the sysop\n");
}

// The listing takes no turn of the inbound: it answers while a run holds it.
TEST_F(StatusRun, TheListingDoesNotWaitForARun) {
  RunLog log;
  RunReport report(log);
  InboundLock lock;
  ASSERT_TRUE(lock.take(tree_.done, tree_.inbound, inbound_stem(tree_.inbound), report).ok());
  const ProcessResult status = run_process({VORNAK_BIN, "--config", config_path(), "--status"});
  EXPECT_EQ(status.exit_status, 0) << status.err;
  EXPECT_EQ(status.out,
            "unconfigured: U.TIC: area ELSEWHERE\nlast run: none recorded\n"
            "nothing needs the sysop\n");

  const ProcessResult alone = run_process({VORNAK_BIN, "--status"});
  EXPECT_EQ(alone.exit_status, 1);
  EXPECT_EQ(alone.err, "vornak: --status goes with --config FILE\n");
}

}  // namespace
}  // namespace vornak::test
