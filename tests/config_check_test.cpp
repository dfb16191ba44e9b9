// --check-config checks what the run will need, as the user who runs it, and tells every problem
// in one pass, one line each: the file's unknown keys among them. --sample outside it is refused,
// so that a run meant only to show an announcement never posts. Against the real program.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "support/bbs_fixture.hpp"
#include "support/files.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"
#include "support/windows_skip.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

class CheckConfig : public EndToEndRun {
 protected:
  std::string config_path() const { return tree_.work.path() + "/vornak.toml"; }
  void write_config(const std::string& text) const {
    write_file(config_path(), text);
    fs::permissions(config_path(), fs::perms::owner_read | fs::perms::owner_write);
  }
  ProcessResult check(const std::string& program = VORNAK_BIN, ChildLimits limits = {}) const {
    return run_process({program, "--config", config_path(), "--check-config"}, {},
                       tree_.work.path(), limits);
  }
  std::string work() const { return tree_.work.path(); }
};

// Every problem of the file and of the places it names, in one pass: each unknown key (at the
// top and in a table), a done directory that is not there, a log whose directory is not there
// (the run would stop there), a conference the base lacks.
TEST_F(CheckConfig, EveryProblemInOnePass) {
  write_config(
      "bbsmain = \"bbs\"\ninbound = \"inbound\"\ndone = \"nowhere\"\nlog = \"logs/vornak.events\"\n"
      "hold_hour = 4\n"
      "[[area]]\ntag = \"FIDONEWS\"\nconference = 9\nrecipent = \"Sysop\"\n"
      "[[link]]\naddress = \"2:280/464\"\npassword = \"SECRET\"\npasword = \"x\"\n");
  const Snapshot before = snapshot_of(work());
  const ProcessResult result = check();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  const std::string file = "vornak: " + config_path();
  EXPECT_EQ(result.err, file + ":5:1: unknown key 'hold_hour'\n" + file +
                            ":9:1: unknown key 'recipent' in [[area]]\n" + file +
                            ":13:1: unknown key 'pasword' in [[link]]\n" + file + ": done " +
                            work() + "/nowhere: no such directory\n" + file + ": log " + work() +
                            "/logs/vornak.events: its directory " + work() +
                            "/logs does not exist\n" + file +
                            ": area FIDONEWS: conference 9 is not in MCONF.DAT, which holds 3 "
                            "conferences\n");
  EXPECT_EQ(first_difference(before, snapshot_of(work())), "");

  // The run itself refuses every unknown key too, one line each, and reads no further.
  const ProcessResult run = run_process({VORNAK_BIN, "--config", config_path()}, {}, work());
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, file + ":5:1: unknown key 'hold_hour'\n" + file +
                         ":9:1: unknown key 'recipent' in [[area]]\n" + file +
                         ":13:1: unknown key 'pasword' in [[link]]\n");
}

// Checked as the user who will run it: an inbound that is the mailer's (0755), a done directory
// and a log of root's, a base file that may not be written, MWORK that may not be written in;
// the table, when all is well, names the user. Each problem names the user and what it may not
// do, as the system judges it.
TEST_F(CheckConfig, WhatTheRunningUserMayNotDoIsEachALine) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::OWNERSHIP);
#if !defined(_WIN32)
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  constexpr unsigned NOBODY = 65534;
  const passwd* nobody = ::getpwuid(NOBODY);
  ASSERT_NE(nobody, nullptr);
  const std::string user = std::string(nobody->pw_name) + " (uid 65534)";
  const ProgramsForAnyUser programs;
  ASSERT_EQ(why_user_cannot_run(programs.vornak(), NOBODY), "");
  ChildLimits as_nobody;
  as_nobody.user_id = NOBODY;

  fs::create_directories(work() + "/logs");
  write_file(work() + "/logs/vornak.events", "");
  write_config(
      "bbsmain = \"bbs\"\ninbound = \"inbound\"\ndone = \"done\"\nlog = \"logs/vornak.events\"\n"
      "[[area]]\ntag = \"FIDONEWS\"\nconference = 1\n");
  // Everything may be read and written by anyone but what each case takes away; the files of the
  // tree are root's.
  for (const auto& entry : fs::recursive_directory_iterator(work()))
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
  ASSERT_EQ(::chmod(work().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(config_path().c_str(), 0644), 0);
  const std::string mwork = tree_.base->root() + "/MWORK";
  const std::string users = mwork + "/USERS.DAT";
  ASSERT_TRUE(fs::exists(users));

  ProcessResult result = check(programs.vornak(), as_nobody);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("user        " + user + "\nbbsmain     ")) << result.out;
  EXPECT_EQ(check().out.substr(0, 25), "user        root (uid 0)\n");

  ASSERT_EQ(::chmod(tree_.inbound.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(tree_.done.c_str(), 0700), 0);
  ASSERT_EQ(::chmod((work() + "/logs/vornak.events").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(users.c_str(), 0444), 0);
  result = check(programs.vornak(), as_nobody);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  const std::string file = "vornak: " + config_path();
  EXPECT_EQ(result.err, file + ": inbound " + tree_.inbound + ": " + user +
                            " may not write in it: Permission denied\n" + file + ": done " +
                            tree_.done + ": " + user +
                            " may not list, write in or enter it: Permission denied\n" + file +
                            ": log " + work() + "/logs/vornak.events: " + user +
                            " may not write it: Permission denied\n" + file + ": the base's " +
                            users + ": " + user + " may not write it: Permission denied\n");

  // A log that is missing is created: its directory must take it.
  fs::remove(work() + "/logs/vornak.events");
  ASSERT_EQ(::chmod((work() + "/logs").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(mwork.c_str(), 0755), 0);
  for (const std::string& path : {tree_.inbound, tree_.done})
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(users.c_str(), 0666), 0);
  result = check(programs.vornak(), as_nobody);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, file + ": MWORK " + mwork + ": " + user +
                            " may not write in it: Permission denied\n" + file + ": log " + work() +
                            "/logs/vornak.events: missing, and " + user + " may not create it in " +
                            work() + "/logs: Permission denied\n");
#endif
}

// --sample shows an announcement; without --check-config it would post for real, and is
// refused before anything is read, as --no-check is without --config.
TEST_F(CheckConfig, SampleOutsideCheckConfigIsRefused) {
  write_config(
      "bbsmain = \"bbs\"\ninbound = \"inbound\"\ndone = \"done\"\n"
      "[[area]]\ntag = \"FIDONEWS\"\nconference = 1\n");
  write_inbound("A.TIC", tic_file({"Area FIDONEWS", "File A.ZIP"}));
  write_inbound("A.ZIP", "a");
  const Snapshot before = snapshot_of(work());
  const struct {
    std::vector<std::string> arguments;
    std::string refusal;
  } cases[] = {
      {{"--config", config_path(), "--sample", tree_.inbound + "/A.TIC"},
       "vornak: --sample goes with --check-config\n"},
      {{"--sample", tree_.inbound + "/A.TIC", "All", "1", "bbs", "inbound", "FIDONEWS"},
       "vornak: --sample goes with --config FILE\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    std::vector<std::string> argv = {VORNAK_BIN};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult result = run_process(argv, {}, work());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.refusal);
  }
  EXPECT_EQ(first_difference(before, snapshot_of(work())), "");
}

}  // namespace
}  // namespace vornak::test
