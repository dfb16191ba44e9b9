// vornak --config FILE against small fixture trees: a configured area's .tic files are posted
// exactly as the five-argument runs they replace would post them (the bases compared byte for
// byte, the clock fixed through the platform seam); routing, links and holds as tables of cases
// against the real program.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codec/crc32.hpp"
#include "driver/posting_journal.hpp"
#include "msgbase/records.hpp"
#include "support/bbs_fixture.hpp"
#include "support/conference_reader.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"
#include "support/in_process_run.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"
#include "support/windows_skip.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

// These names are the base's own spelling of the recipients: an area configured with "space fans"
// posts to "Space Fans", and --check-config shows "Sysop" for "sysop".
FixtureOptions users() {
  FixtureOptions options;
  options.users = {{"Sysop", "", 1, 1}, {"Vornak Registered", "", 5, 0}, {"Space Fans", "", 0, 2}};
  return options;
}

// A run tree with a configuration file in its work directory.
class ConfigRun : public ::testing::Test {
 protected:
  // RunTree comes with a base of its own. It is let go before its directory is deleted, and a base
  // with the users above is built in the same place. bad_ is created because a configuration that
  // names a missing bad directory is refused.
  ConfigRun() {
    tree_.base.reset();
    fs::remove_all(tree_.work.path() + "/bbs");
    tree_.base.emplace(tree_.work.path() + "/bbs", users());
    fs::create_directories(bad_);
  }

  void write_inbound(const std::string& name, const std::string& bytes) const {
    write_file(tree_.inbound + "/" + name, bytes);
  }
  std::string config_path() const { return tree_.work.path() + "/vornak.toml"; }
  // Readable by its owner alone, as a file with passwords should be (see PasswordsReadableByOthers
  // for the warning otherwise).
  void write_config(const std::string& rest) const {
    write_file(config_path(),
               "bbsmain = \"bbs\"\ninbound = \"inbound\"\ndone = \"done\"\nbad = \"bad\"\n" + rest);
    fs::permissions(config_path(), fs::perms::owner_read | fs::perms::owner_write);
  }
  // Starts the real program as a child in the work directory, with the real clock and file system;
  // a test that needs a FakePlatform calls run_in_process instead.
  ProcessResult run(std::vector<std::string> options = {}) const {
    std::vector<std::string> argv = {VORNAK_BIN, "--config", config_path()};
    argv.insert(argv.end(), options.begin(), options.end());
    return run_process(argv, {}, tree_.work.path());
  }
  // Gives the messages in the order read_conference returns them, as "SUBJECT to NAME", so one
  // comparison covers which .tic files were posted, in what order and to whom.
  std::vector<std::string> subjects(int conference) const {
    std::vector<std::string> found;
    for (const StoredMessage& m : read_conference(*tree_.base, conference).messages)
      found.push_back(field_text(m.header.subject) + " to " + field_text(m.header.to_name));
    return found;
  }
  bool in_inbound(const std::string& name) const { return fs::exists(tree_.inbound + "/" + name); }

  RunTree tree_;
  const std::string bad_ = tree_.work.path() + "/bad";
};

// A mixed inbound of three areas (one a conference), tags that appear nowhere else in the .tic
// files, names of several lengths (a header's text fields keep the bytes of the last message
// behind their NUL), a .tic of an area that is not configured: the configuration run and the
// three five-argument runs it replaces leave the same bytes in every file of the base.
TEST(ConfigMode, PostsWhatTheFiveArgumentRunsItReplacesPost) {
  // Three .tic files go to ECHOALPHA, two each to ECHOBRAVO and ECHOCHARLIE, and none to NOTOURS,
  // which no area below names; the counts at the end rest on this. The areas are interleaved in
  // name order, so a run over all of them meets the files in another order than a run per area.
  const struct {
    const char* tic;
    const char* area;
    const char* file;
  } tics[] = {
      {"A.TIC", "ECHOALPHA", "ALPHA1.ZIP"},
      {"BB.TIC", "ECHOBRAVO", "B.ZIP"},
      {"CCCCCCCC.TIC", "ECHOALPHA", "A2.ZIP"},
      {"D.TIC", "ECHOCHARLIE", "CHARLIE.ZIP"},
      {"EEEE.TIC", "NOTOURS", "E.ZIP"},
      {"F.TIC", "ECHOBRAVO", "BRAVO-LONG-NAME.ZIP"},
      {"GGGGGGGGGGG.TIC", "ECHOCHARLIE", "G.ZIP"},
      {"H.TIC", "ECHOALPHA", "H.ZIP"},
  };
  const struct {
    const char* tag;
    int conference;
    const char* recipient;
  } areas[] = {
      {"ECHOALPHA", 1, "Sysop"}, {"ECHOBRAVO", 2, "Space Fans"}, {"ECHOCHARLIE", 3, "All"}};

  // Both trees get the same users, .tic files and contents, so that a difference at the end comes
  // from the runs.
  const auto fill = [&](RunTree& tree) {
    tree.base.reset();
    fs::remove_all(tree.work.path() + "/bbs");
    tree.base.emplace(tree.work.path() + "/bbs", users());
    for (const auto& t : tics) {
      write_file(tree.inbound + "/" + t.tic,
                 tic_file({std::string("Area ") + t.area, std::string("File ") + t.file,
                           "Desc the file " + std::string(t.file), "Pw HUBSECRET"}));
      write_file(tree.inbound + "/" + t.file, std::string("contents of ") + t.file);
    }
  };
  RunTree by_config;
  RunTree by_arguments;
  fill(by_config);
  fill(by_arguments);

  FakePlatform fake;
  // A fixed clock gives the messages of both trees the same date and time; with the real one the
  // bases could differ if a minute passed between the runs.
  fake.set_time({2026, 12, 25, 10, 30});
  std::string config = "bbsmain = \"" + by_config.base->root() + "\"\ninbound = \"" +
                       by_config.inbound + "\"\ndone = \"" + by_config.done + "\"\n";
  for (const auto& a : areas)
    config += std::string("[[area]]\ntag = \"") + a.tag +
              "\"\nconference = " + std::to_string(a.conference) + "\nrecipient = \"" +
              a.recipient + "\"\n";
  write_file(by_config.work.path() + "/vornak.toml", config);
  const InProcessResult configured =
      run_in_process({"--config", by_config.work.path() + "/vornak.toml"});
  ASSERT_EQ(configured.exit_status, 0) << configured.out << configured.err;

  for (const auto& a : areas) {
    // --check is passed because a configuration run checks the files by default, and --done
    // because the configuration names a done directory.
    const InProcessResult result = run_in_process(
        {"--check", "--done", by_arguments.done, a.recipient, std::to_string(a.conference),
         by_arguments.base->root(), by_arguments.inbound, a.tag});
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  }
  // After A.TIC the configuration run goes on to BB.TIC in another conference, while the argument
  // run goes on to CCCCCCCC.TIC. Bytes left in a header from an earlier, longer name would differ
  // between those two orders, and the comparison of whole files would show it.
  EXPECT_EQ(first_difference(by_arguments.base->snapshot(), by_config.base->snapshot()), "");
  EXPECT_EQ(read_conference(*by_config.base, 1).messages.size(), 3u);
  EXPECT_EQ(read_conference(*by_config.base, 2).messages.size(), 2u);
  EXPECT_EQ(read_conference(*by_config.base, 3).messages.size(), 2u);
  EXPECT_TRUE(fs::exists(by_config.inbound + "/EEEE.TIC"));
  EXPECT_EQ(after_start_up(configured.out).find("Reading... EEEE.TIC\nReading... F.TIC"),
            after_start_up(configured.out).find("Reading... EEEE.TIC"))
      << "a .tic of another area shows only its Reading line";
}

TEST_F(ConfigRun, EachTicGoesToItsAreaWhateverTheCaseAndOthersStay) {
  // A tag is compared whole, whatever its case and the blanks around it: "[hnet] info" matches,
  // while NASAX and FIDO match neither NASA nor FIDONEWS.
  write_config(
      "[[area]]\ntag = \"FIDONEWS\"\nconference = 1\n"
      "[[area]]\ntag = \"[HNET] INFO\"\nconference = 1\nrecipient = \"Sysop\"\n"
      "[[area]]\ntag = \"NASA\"\nconference = 2\nrecipient = \"space fans\"\n");
  write_inbound("A.TIC", tic_file({"Area fidonews", "File A.ZIP"}));
  write_inbound("B.TIC", tic_file({"File B.ZIP", "AREA   [hnet] info  "}));
  write_inbound("C.TIC", tic_file({"Area NASA", "File C.ZIP"}));
  write_inbound("D.TIC", tic_file({"Area NASAX", "File D.ZIP"}));
  write_inbound("E.TIC", tic_file({"Area FIDO", "File E.ZIP"}));
  // Two Area and two File lines: the first of each counts, so it goes to conference 2 with F.ZIP,
  // and G.ZIP, which is not put in the inbound, does not hold it up.
  write_inbound("F.TIC", tic_file({"Area NASA", "Area FIDONEWS", "File F.ZIP", "File G.ZIP"}));
  for (const char* file : {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP", "F.ZIP"})
    write_inbound(file, file);

  const ProcessResult result = run({"--log", tree_.work.path() + "/log"});
  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(subjects(1), (std::vector<std::string>{"A.TIC to All", "B.TIC to Sysop"}));
  EXPECT_EQ(subjects(2), (std::vector<std::string>{"C.TIC to Space Fans", "F.TIC to Space Fans"}));
  EXPECT_TRUE(in_inbound("D.TIC"));
  EXPECT_TRUE(in_inbound("E.TIC"));
  EXPECT_FALSE(in_inbound("A.TIC"));
  EXPECT_EQ(result.err,
            "vornak: F.TIC: more than one Area line; the first counts\n"
            "vornak: F.TIC: more than one File line; the first counts\n");
  const std::string log = read_file(tree_.work.path() + "/log");
  EXPECT_NE(log.find("passed over D.TIC: area NASAX is not configured here; left for another "
                     "program"),
            std::string::npos)
      << log;
  // Six .tic files: A, B, C and F posted, D and E left. Those two show a Reading line and nothing
  // else, and count as left for other areas and not as failures.
  EXPECT_EQ(after_start_up(result.out),
            "\nReading... A.TIC\nProcessing File: A.ZIP\n Tic Information Inserted into Message "
            "Base!\n\nReading... B.TIC\nProcessing File: B.ZIP\n Tic Information Inserted into "
            "Message Base!\n\nReading... C.TIC\nProcessing File: C.ZIP\n Tic Information Inserted "
            "into Message Base!\n\nReading... D.TIC\nReading... E.TIC\nReading... F.TIC\n"
            "Processing File: F.ZIP\n Tic Information Inserted into Message Base!\n\nNo .tic "
            "files to process!\n"
            "Summary: 4 posted, 0 held, 0 set aside, 2 left for other areas, 0 passed over\n");
}

// Once links are listed, a stranger is set aside unless the file says secure = false.
TEST_F(ConfigRun, ALinksTicMustCarryItsPasswordAndSecureRefusesStrangers) {
  const std::string by_default;
  const std::string secure = "secure = true\n";
  const std::string not_secure = "secure = false\n";
  // The secure setting decides about senders that are not listed and about a missing From line. A
  // listed link is held to its password with secure = false too, and a From line that holds no
  // address is refused even then.
  const struct {
    const char* what;
    std::string secure;              // the line of the file, or none
    std::vector<std::string> lines;  // besides Area and File
    bool posted;
    const char* why;  // of the insecure ones
  } cases[] = {
      {"the right password, in another case, blanks around it",
       by_default,
       {"From 2:280/464.0@fidonet", "Pw   sEcReT  "},
       true,
       ""},
      {"the right password after a name",
       not_secure,
       {"From Ann Other, 2:280/464", "Pw SECRET"},
       true,
       ""},
      {"a wrong password",
       not_secure,
       {"From 2:280/464", "Pw SECRET2"},
       false,
       "link 2:280/464 sent it with a password that is not the link's"},
      {"no Pw line",
       by_default,
       {"From 2:280/464"},
       false,
       "link 2:280/464 sent it without a Pw line"},
      {"a From line without an address",
       not_secure,
       {"From somewhere", "Pw SECRET"},
       false,
       "its From line holds no address"},
      {"a stranger, secure = false", not_secure, {"From 1:1/1", "Pw whatever"}, true, ""},
      {"no From line, secure = false", not_secure, {}, true, ""},
      {"a stranger, secure",
       secure,
       {"From 1:1/1", "Pw whatever"},
       false,
       "1:1/1 is not a listed link"},
      {"a stranger, by default",
       by_default,
       {"From 1:1/1", "Pw whatever"},
       false,
       "1:1/1 is not a listed link"},
      {"no From line, by default",
       by_default,
       {},
       false,
       "it has no From line, and only listed links are accepted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The link is listed as 2:280/464 with "Secret". The first case gives the same address with
    // point 0 and a domain, and the password in another case between blanks; both still match.
    write_config(c.secure +
                 "[[area]]\ntag = \"FIDONEWS\"\nconference = 1\n"
                 "[[link]]\naddress = \"2:280/464\"\npassword = \"Secret\"\n");
    // Size and Crc agree with the 8 bytes of "the file", which ties T.ZIP to this .tic; a refused
    // one then takes its file along to the bad directory.
    std::vector<std::string> lines = {"Area FIDONEWS", "File T.ZIP", "Size 8", "Crc C1421A60"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    write_inbound("T.TIC", tic_file(lines));
    write_inbound("T.ZIP", "the file");
    // Messages pile up in the conference from case to case, so the check is on the growth. The bad
    // directory is emptied, since a T.TIC.sec of an earlier case must not count for this one.
    const std::size_t before = subjects(1).size();
    fs::remove_all(bad_);
    fs::create_directories(bad_);

    const ProcessResult result = run();
    EXPECT_EQ(subjects(1).size(), before + (c.posted ? 1 : 0));
    if (c.posted) {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_FALSE(in_inbound("T.TIC"));
    } else {
      EXPECT_EQ(result.exit_status, 3);
      EXPECT_EQ(result.err, "vornak: set aside T.TIC: insecure: " + std::string(c.why) +
                                "; moved to " + bad_ + "/T.TIC.sec, its file to " + bad_ +
                                "/T.ZIP.sec\n");
      EXPECT_TRUE(fs::exists(bad_ + "/T.TIC.sec"));
      EXPECT_FALSE(in_inbound("T.ZIP"));
      EXPECT_EQ(result.err.find("ecret"), std::string::npos) << "never the password";
    }
    // Nothing may be left for the next case; removing a file that the run has already moved is no
    // error.
    fs::remove(tree_.inbound + "/T.TIC");
    fs::remove(tree_.inbound + "/T.ZIP");
  }
}

// A .tic whose file has not arrived is held from the first run that saw it: past hold_hours it is
// set aside, and what has arrived of its file stays in the inbound (it is not the file announced);
// without a bad directory the .tic stays, and every run says so with its exit status.
TEST_F(ConfigRun, AHeldTicIsSetAsideOnceHeldLongerThanHoldHours) {
  write_config("hold_hours = 2\n[[area]]\ntag = \"FIDONEWS\"\nconference = 1\n");
  // The 10 bytes of H.ZIP fall short of the announced 100, so the transfer counts as unfinished
  // and the .tic waits. Waiting is no failure: the exit status stays 0 and the reason goes to the
  // error output.
  write_inbound("H.TIC", tic_file({"Area FIDONEWS", "File H.ZIP", "Size 100"}));
  write_inbound("H.ZIP", "part of it");
  ProcessResult result = run();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "vornak: held: H.TIC: H.ZIP: size 10, Size line says 100\n");
  // The book of holds lies in the done directory under a name made from the inbound's. Its line
  // starts with the time of the first sight in seconds, then a tab, and ends with the .tic name.
  const std::string holds = tree_.done + "/" + inbound_stem(tree_.inbound) + ".holds";
  const std::string book = read_file(holds);
  ASSERT_TRUE(book.ends_with("\tH.TIC\n")) << book;

  // A second run an hour later (the book says so): still held.
  const auto seen_hours_ago = [&](long hours) {
    const std::string rest = book.substr(book.find('\t'));
    const long first = std::stol(book.substr(0, book.find('\t')));
    write_file(holds, std::to_string(first - hours * 3600) + rest);
  };
  seen_hours_ago(1);
  result = run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(in_inbound("H.TIC"));

  // Three hours exceed the limit of two: the exit status turns to 3 and the entry leaves the book,
  // which is empty afterwards.
  seen_hours_ago(3);
  result = run();
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.err,
            "vornak: set aside H.TIC: held for more than 2 hours: H.ZIP: size 10, Size line "
            "says 100; moved to " +
                bad_ + "/H.TIC.bad; its file stays: H.ZIP: size 10, Size line says 100\n");
  EXPECT_EQ(read_file(tree_.inbound + "/H.ZIP"), "part of it");
  EXPECT_FALSE(in_inbound("H.TIC"));
  EXPECT_EQ(read_file(holds), "");

  // Without a bad directory the .tic stays, and each run ends with 3.
  write_file(config_path(),
             "bbsmain = \"bbs\"\ninbound = \"inbound\"\ndone = \"done\"\n"
             "hold_hours = 0\n[[area]]\ntag = \"FIDONEWS\"\nconference = 1\n");
  write_inbound("J.TIC", tic_file({"Area FIDONEWS", "File J.ZIP"}));
  // With hold_hours = 0 the very run that first sees J.TIC already sets it aside. As there is
  // nowhere to move it, the second run finds it again and must report it in the same words.
  for (int i = 0; i < 2; ++i) {
    result = run();
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(result.err,
              "vornak: set aside J.TIC: held for more than 0 hours: J.ZIP has not arrived; "
              "left in the inbound, since no bad directory is configured\n");
    EXPECT_TRUE(in_inbound("J.TIC"));
  }
}

TEST_F(ConfigRun, ATicWithoutAreaOrFileIsBad) {
  write_config("[[area]]\ntag = \"FIDONEWS\"\nconference = 1\n");
  // N.TIC names a file whose one byte agrees with its Size line, so N.ZIP goes along; O.TIC names
  // none and is moved alone. The ending .bad marks a broken or overdue .tic, and .sec one refused
  // for its sender or password.
  write_inbound("N.TIC", tic_file({"File N.ZIP", "Desc no area", "Size 1"}));
  write_inbound("N.ZIP", "n");
  write_inbound("O.TIC", tic_file({"Area FIDONEWS", "Desc no file"}));
  const ProcessResult result = run();
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.err, "vornak: set aside N.TIC: it has no Area line; moved to " + bad_ +
                            "/N.TIC.bad, its file to " + bad_ +
                            "/N.ZIP.bad\n"
                            "vornak: set aside O.TIC: it has no File line; moved to " +
                            bad_ + "/O.TIC.bad\n");
}

TEST_F(ConfigRun, TheCommandLineAndTheFileAreCheckedBeforeAnythingIsOpened) {
  write_config("chek = true\n");
  const Snapshot before = snapshot_of(tree_.work.path());
  ProcessResult result = run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vornak: " + config_path() + ":5:1: unknown key 'chek'\n");

  // The file still holds the key chek, but the refusal is about the argument: the command line is
  // judged before the file's keys are.
  result = run_process({VORNAK_BIN, "--config", config_path(), "All", "1", "bbs", "in", "TAG"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "vornak: --config takes no other arguments: All is one; the file names "
            "the base and the inbound\n");
  result = run_process({VORNAK_BIN, "--config", tree_.work.path() + "/missing.toml"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "vornak: " + tree_.work.path() +
                            "/missing.toml: cannot read the configuration: No such file or "
                            "directory\n");
  fs::remove_all(bad_);
  write_config("[[area]]\ntag = \"FIDONEWS\"\nconference = 1\n");
  result = run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vornak: " + config_path() + ": bad " + bad_ + ": no such directory\n");
  fs::create_directories(bad_);
  write_file(config_path(), "bbsmain = \"bbs\"\ninbound = \"nowhere\"\ndone = \"done\"\n");
  result = run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "vornak: " + config_path() + ": inbound " + tree_.work.path() +
                            "/nowhere: no such directory\n");
  write_file(config_path(), "bbsmain = \"bbs\"\ninbound = \"inbound\"\ndone = \"nowhere\"\n");
  result = run();
  EXPECT_EQ(result.exit_status, 1);
  // A missing done directory is reported under the name of the option, --done, though the file
  // gave it here.
  EXPECT_EQ(result.err, "vornak: --done " + tree_.work.path() + "/nowhere: no such directory\n");
}

TEST_F(ConfigRun, CheckConfigShowsTheTableOrEveryProblemAndWritesNothing) {
  // The fixture's MCONF.DAT holds conferences 1 to 3, so 3 is the last one accepted and 4 the
  // first refused.
  write_config(
      "[[area]]\ntag = \"FIDONEWS\"\nconference = 3\n"
      "[[area]]\ntag = \"NASA\"\nconference = 4\n"
      "[[link]]\naddress = \"2:280/464\"\npassword = \"Secret\"\n");
  Snapshot before = snapshot_of(tree_.work.path());
  ProcessResult result = run({"--check-config"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "vornak: " + config_path() +
                            ": area NASA: conference 4 is not in MCONF.DAT, which holds 3 "
                            "conferences\n");
  EXPECT_EQ(first_difference(before, snapshot_of(tree_.work.path())), "");
  fs::remove_all(bad_);
  // The area's own after_posting = "keep" must show in the table beside the general "after move",
  // and 2:280/464.0 must come out as 2:280/464.
  write_config(
      "[[area]]\ntag = \"FIDONEWS\"\nconference = 3\nrecipient = \"sysop\"\n"
      "after_posting = \"keep\"\n"
      "[[link]]\naddress = \"2:280/464.0\"\npassword = \"Secret\"\n");
  result = run({"--check-config"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "vornak: " + config_path() + ": bad " + bad_ + ": no such directory\n");
  fs::create_directories(bad_);
  before = snapshot_of(tree_.work.path());
  result = run({"--check-config"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::string work = tree_.work.path();
  // The user it was checked as comes first (CheckConfig.WhatTheRunningUserMayNotDoIsEachALine).
  EXPECT_TRUE(result.out.starts_with("user        ")) << result.out;
  // The first line depends on who runs the test and is cut off. The rest shows the values used
  // where the file is silent: check yes, hold_hours 48, secure yes, keep_days 30, unknown leave.
  EXPECT_EQ(result.out.substr(result.out.find('\n') + 1),
            "bbsmain     " + work + "/bbs\ninbound     " + work + "/inbound\ndone        " + work +
                "/done\nbad         " + bad_ +
                "\ncheck       yes\nhold_hours  48\nsecure      yes\n"
                "after       move\nkeep_days   30\nunknown     leave\n"
                "area        FIDONEWS -> conference 3, recipient Sysop, after keep\n"
                "link        2:280/464 (password set)\n");
  EXPECT_EQ(result.out.find("ecret"), std::string::npos);
  EXPECT_EQ(first_difference(before, snapshot_of(tree_.work.path())), "");
}

}  // namespace
}  // namespace vornak::test

namespace vornak::test {
namespace {

// --check-config shows each area's announcement for a built-in sample .tic, or for the one that
// --sample names (its file beside it gives the size and the date), so that the sysop sees the
// message before callers do.
TEST_F(ConfigRun, CheckConfigShowsEachAnnouncementForASample) {
  // The top-level subject holds for both areas, as neither sets its own. NODEDIFF has a template;
  // PLAIN has none, and its announcement lists the .tic lines, with the password masked. TOML
  // drops the line end right after the opening triple quotes, so the message does not start with
  // an empty line.
  write_config(
      "subject = \"{desc}\"\n"
      "[[area]]\ntag = \"NODEDIFF\"\nconference = 1\n"
      "template = \"\"\"\n{area}: {file}, {size_kb} KB\n{ldesc}\n\"\"\"\n"
      "[[area]]\ntag = \"PLAIN\"\nconference = 2\n");
  ProcessResult result = run({"--check-config"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string shown = result.out.substr(result.out.find("\nannouncement"));
  // The 24 KB are the sample's 24576 bytes divided by 1024, and the empty Ldesc line comes out of
  // {ldesc} as a single blank.
  EXPECT_EQ(shown,
            "\nannouncement of area NODEDIFF\nsubject     Nodelist difference for day 352\n"
            "  | NODEDIFF: NODEDIFF.Z52, 24 KB\n"
            "  | The weekly difference to the nodelist of zone 2.\n"
            "  |  \n"
            "  | Apply it with the nodelist compiler before Friday.\n"
            "\nannouncement of area PLAIN\nsubject     Nodelist difference for day 352\n"
            "  | Area PLAIN\n  | File NODEDIFF.Z52\n  | Desc Nodelist difference for day 352\n"
            "  | Ldesc The weekly difference to the nodelist of zone 2.\n  | Ldesc\n"
            "  | Ldesc Apply it with the nodelist compiler before Friday.\n"
            "  | Origin 2:280/464\n  | From 2:280/464\n  | To Sysop, 2:280/999\n"
            "  | Size 24576\n  | Crc 0A1B2C3D\n  | Replaces NODEDIFF.Z45\n"
            "  | Path 2:280/464 1766650000\n  | Seenby 2:280/464 2:280/999\n"
            "  | Pw ********\n");

  write_inbound("MINE.TIC", tic_file({"Area NODEDIFF", "File MINE.ZIP", "Ldesc only line"}));
  // MINE.TIC has no Size line, so the size comes from the file beside it: 1025 bytes are one more
  // than 1 KB, and {size_kb} rounds up to 2.
  write_inbound("MINE.ZIP", std::string(1025, 'm'));
  result = run({"--check-config", "--sample", tree_.inbound + "/MINE.TIC"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("  | NODEDIFF: MINE.ZIP, 2 KB\n  | only line\n"), std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace vornak::test

namespace vornak::test {
namespace {

// A run killed after an announcement's first write and before its done line: the next run looks
// for the announcement as it was made (its subject and its text), finds it, and moves the .tic
// file without posting it again.
TEST_F(ConfigRun, AKilledRunsAnnouncementIsFoundAndNotPostedAgain) {
  // Subject and text are both built from fields, so the search for the earlier announcement has to
  // build them again from the .tic file and cannot go by its name.
  write_config(
      "[[area]]\ntag = \"FIDONEWS\"\nconference = 1\nsubject = \"{file}: {desc}\"\n"
      "template = \"{area} brings {file}.\\n{ldesc}\\n\"\n");
  write_inbound("A.TIC", tic_file({"Area FIDONEWS", "File A.ZIP", "Desc the A file"}));
  write_inbound("A.ZIP", "a");
  ASSERT_EQ(run({"--no-check"}).exit_status, 0);
  ASSERT_EQ(subjects(1), (std::vector<std::string>{"A.ZIP: the A file to All"}));

  // Back where it was (a rename keeps its identity), with the intent a killed run left for it.
  fs::rename(tree_.done + "/A.TIC", tree_.inbound + "/A.TIC");
  JournalEntry entry;
  entry.tic_name = "A.TIC";
  entry.announced_name = "A.ZIP";
  entry.conference = 1;
  entry.identity = status_of(tree_.inbound + "/A.TIC");
  const std::string bytes = read_file(tree_.inbound + "/A.TIC");
  // The entry carries a checksum of the .tic file's bytes. The cast narrows the length to 16 bits,
  // which holds up to 65535 bytes; this file has a few dozen.
  entry.crc = block_crc32(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
  // Replaces the journal of the first run by the intent alone: what a run leaves behind that died
  // between posting and moving.
  write_file(tree_.done + "/" + inbound_stem(tree_.inbound) + ".journal", intent_line(entry));

  const ProcessResult again = run({"--no-check", "--log", tree_.work.path() + "/log"});
  ASSERT_EQ(again.exit_status, 0) << again.out << again.err;
  EXPECT_EQ(subjects(1).size(), 1u);
  EXPECT_TRUE(fs::exists(tree_.done + "/A.TIC"));
  EXPECT_NE(read_file(tree_.work.path() + "/log")
                .find("journal: A.TIC was posted as message 1 of conference 1 by an earlier run"),
            std::string::npos);
}

}  // namespace
}  // namespace vornak::test

namespace vornak::test {
namespace {

// A configuration whose paths are given whole, beside one area and one link.
class PathsRun : public ConfigRun {
 protected:
  void write_paths(const std::string& done, const std::string& bad, const std::string& rest) const {
    // rest goes in before the tables: in TOML a log line after [[area]] or [[link]] would be a key
    // of that table and not of the file.
    write_file(config_path(), "bbsmain = \"bbs\"\ninbound = \"inbound\"\ndone = \"" + done +
                                  "\"\nbad = \"" + bad + "\"\n" + rest +
                                  "[[area]]\ntag = \"FIDONEWS\"\nconference = 1\n"
                                  "[[link]]\naddress = \"2:280/464\"\npassword = \"Secret\"\n");
    fs::permissions(config_path(), fs::perms::owner_read | fs::perms::owner_write);
  }

  // The run and --check-config refuse it with these lines, and nothing is written.
  void expect_refused(const std::vector<std::string>& options,
                      const std::vector<std::string>& faults, bool by_the_file = true) const {
    // The faults are joined in the order they are expected, one line each, and compared whole, so
    // an extra or misplaced line fails as well.
    std::string lines;
    for (const std::string& fault : faults)
      lines += "vornak: " + config_path() + ": " + fault + "\n";
    const Snapshot before = snapshot_of(tree_.work.path());
    const ProcessResult result = run(options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, lines);
    EXPECT_EQ(first_difference(before, snapshot_of(tree_.work.path())), "");
    // When the fault comes from an option such as --done, the file alone is sound, and
    // --check-config without that option has nothing to refuse.
    if (!by_the_file) return;
    const ProcessResult check = run({"--check-config"});
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_EQ(check.err, lines);
  }
};

// The log, done and bad against the file itself, bbsmain, MWORK and the inbound, compared by
// what they are: another spelling of one of them, or a link to it, is that one.
TEST_F(PathsRun, APathThatIsTheBaseOrTheInboundOrTheFileIsRefusedBeforeAnythingIsOpened) {
  const std::string work = tree_.work.path();
  const std::string mwork = work + "/bbs/MWORK";
  const std::string outside = ": the log belongs outside the base and the inbound";
  const std::string own = ": it must be a directory of its own";
  // A fault shows the path as it was written, joined to the work directory with its dots and
  // trailing slash, and in brackets the place it was found to be: done = "inbound/." keeps its
  // "/." in the message and is still recognised as the inbound.
  const struct {
    std::string done;
    std::string bad;
    std::string rest;
    std::vector<std::string> options;
    std::vector<std::string> faults;
  } cases[] = {
      {"done",
       "bad",
       "log = \"vornak.toml\"\n",
       {},
       {"log " + work + "/vornak.toml is the configuration file itself"}},
      {"done",
       "bad",
       "log = \"./bbs/../bbs/vornak.events\"\n",
       {},
       {"log " + work + "/./bbs/../bbs/vornak.events lies in bbsmain (" + work + "/bbs)" +
        outside}},
      {"done",
       "bad",
       "log = \"bbs/MWORK/vornak.events\"\n",
       {},
       {"log " + mwork + "/vornak.events lies in MWORK (" + mwork + ")" + outside}},
      {"done",
       "bad",
       "log = \"inbound/vornak.events\"\n",
       {},
       {"log " + work + "/inbound/vornak.events lies in the inbound (" + work + "/inbound)" +
        outside}},
      {"bbs/MWORK/", "bad", "", {}, {"done " + mwork + "/ is MWORK (" + mwork + ")" + own}},
      {"inbound/.",
       "bad",
       "",
       {},
       {"done " + work + "/inbound/. is the inbound (" + work + "/inbound)" + own}},
      {"done", "bbs", "", {}, {"bad " + work + "/bbs is bbsmain (" + work + "/bbs)" + own}},
      {"done",
       "./inbound",
       "",
       {},
       {"bad " + work + "/./inbound is the inbound (" + work + "/inbound)" + own}},
      {"bbs",
       "done",
       "log = \"inbound/vornak.events\"\n",
       {},
       {"log " + work + "/inbound/vornak.events lies in the inbound (" + work + "/inbound)" +
            outside,
        "done " + work + "/bbs is bbsmain (" + work + "/bbs)" + own}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults.front());
    write_paths(c.done, c.bad, c.rest);
    // The last case breaks two rules at once, and both are reported: the log first, then done.
    expect_refused(c.options, c.faults);
  }

  // The command line's --done and --log are the run's paths, and are held to the same; they are
  // taken from the directory the run started in, as the system writes it.
  write_paths("done", "bad", "");
  // started_in can differ from work when the temporary directory is reached through a link: the
  // option's path is shown with the first, the base from the file with the second.
  const std::string started_in = as_the_system_writes_it(work);
  expect_refused({"--done", "bbs/MWORK"},
                 {"done " + started_in + "/bbs/MWORK is MWORK (" + mwork + ")" + own}, false);
  expect_refused(
      {"--log", "bbs/SYSDAT1.LOG"},
      {"log " + started_in + "/bbs/SYSDAT1.LOG lies in bbsmain (" + work + "/bbs)" + outside},
      false);
  EXPECT_EQ(run({"--check-config"}).exit_status, 0);

  if (!WINDOWS) {
    // The link spool leads to MWORK. Comparing the text of the paths would miss both faults: the
    // done directory is MWORK itself, and the log would be written into it.
    fs::create_directory_symlink(mwork, work + "/spool");
    write_paths("spool", "bad", "log = \"spool/vornak.events\"\n");
    expect_refused({},
                   {"log " + work + "/spool/vornak.events lies in MWORK (" + mwork + ")" + outside,
                    "done " + work + "/spool is MWORK (" + mwork + ")" + own});
  }

  // MWORK is found whatever the case of its name.
  tree_.base.reset();
  fs::remove_all(work + "/bbs");
  FixtureOptions lower = users();
  lower.lower_case_names = true;
  // With lower_case_names the directory on disk is mwork, and the message below must give that
  // spelling as the place found.
  tree_.base.emplace(work + "/bbs", lower);
  write_paths("bbs/mwork", "bad", "");
  expect_refused({}, {"done " + work + "/bbs/mwork is MWORK (" + work + "/bbs/mwork)" + own});
}

// What a set-aside .tic becomes (NAME.sec, NAME.bad) is never the name of a posted one nor of the
// run's own files, so one directory may serve as both.
TEST_F(PathsRun, DoneAndBadMayBeOneDirectory) {
  write_paths("done", "done", "");
  // One right and one wrong password, so the same directory receives a posted .tic under its own
  // name and a refused one as B.TIC.sec.
  write_inbound("A.TIC", tic_file({"Area FIDONEWS", "File A.ZIP", "From 2:280/464", "Pw Secret"}));
  write_inbound("A.ZIP", "a");
  // Its Crc line proves the file its own, so the file goes with it.
  write_inbound("B.TIC", tic_file({"Area FIDONEWS", "File B.ZIP", "From 2:280/464", "Pw Wrong",
                                   "Size 1", "Crc 71BEEFF9"}));
  write_inbound("B.ZIP", "b");
  ASSERT_EQ(run({"--check-config"}).exit_status, 0);
  ProcessResult result = run();
  EXPECT_EQ(result.exit_status, 3) << result.err;
  EXPECT_EQ(subjects(1), (std::vector<std::string>{"A.TIC to All"}));
  for (const char* name : {"A.TIC", "A.ZIP", "B.TIC.sec", "B.ZIP.sec"})
    EXPECT_TRUE(fs::exists(tree_.done + "/" + name)) << name;
  EXPECT_FALSE(in_inbound("A.ZIP")) << "a posted .tic's file goes with it";
  // The set-aside files lie in the done directory now and the inbound is empty, so the second run
  // has nothing to report and ends with 0.
  result = run();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(subjects(1).size(), 1u);
}

TEST_F(PathsRun, AnEmptyPasswordIsRefused) {
  write_config("[[link]]\naddress = \"2:280/464\"\npassword = \"\"\n");
  const ProcessResult result = run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vornak: " + config_path() +
                            ":7:12: 'password' is empty, which no Pw line can match\n");
}

// A file with passwords that others may read: one warning, on every run and in --check-config.
// The BBS's own group may read it (the README's set-up: root:bbs, 0640).
TEST_F(PathsRun, PasswordsThatOthersMayReadGetAWarning) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::OWNERSHIP);
#if !defined(_WIN32)
  const std::string every_user = "vornak: warning: " + config_path() +
                                 " holds the links' passwords, and every user may read it (mode "
                                 "0644): chmod 0640 with the BBS's group as its group, or chmod "
                                 "0600\n";
  // Without links the file holds no passwords, so even 0644 brings no warning. With links, 0640
  // passes because the group that may read is the one MWORK belongs to.
  const struct {
    bool links;
    fs::perms mode;
    std::string warning;
  } cases[] = {
      {true, fs::perms(0644), every_user},
      {true, fs::perms(0600), ""},
      {true, fs::perms(0640), ""},  // its group is MWORK's: the test made both
      {false, fs::perms(0644), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    if (c.links)
      write_paths("done", "bad", "");
    else
      write_config("[[area]]\ntag = \"FIDONEWS\"\nconference = 1\n");
    // Both write helpers leave the file readable by its owner alone, so the mode under test has to
    // be set after them.
    fs::permissions(config_path(), c.mode);
    for (const char* option : {"--check-config", "--dry-run", "--no-check"}) {
      SCOPED_TRACE(option);
      const ProcessResult result = run({option});
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(result.err, c.warning);
    }
  }
  if (::geteuid() != 0) return;  // giving the file another group needs root
  write_paths("done", "bad", "");
  fs::permissions(config_path(), fs::perms(0640));
  // The group of MWORK is taken for the BBS's. Another number serves as the foreign group, since a
  // file may belong to a group id that has no name.
  const unsigned bbs_group = status_of(tree_.base->path("MWORK")).group;
  const unsigned other_group = bbs_group + 4242;
  ASSERT_EQ(::chown(config_path().c_str(), static_cast<uid_t>(-1), other_group), 0);
  const ProcessResult result = run({"--check-config"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "vornak: warning: " + config_path() +
                            " holds the links' passwords, and the members of its group (" +
                            std::to_string(other_group) +
                            ") may read it, which is not the BBS's group (" +
                            std::to_string(bbs_group) +
                            ", MWORK's; mode 0640): chgrp it to the BBS's group, or chmod 0600\n");
#endif
}

// What toml++ 3.3.0 crashes on, fails an assertion on or reaches undefined behaviour with is
// refused with its line before toml++ reads it.
TEST_F(ConfigRun, AFileThatWouldTripTheTomlReaderIsRefusedWithOneLine) {
  // The positions follow from the limit of 64. In a.a.a... the dots stand on even columns, and the
  // 64th, at 128, would start a 65th level. In "a = [[[..." the key is one level and the brackets
  // start at column 5, so the 64th bracket, at 68, is one too many. The bytes CF 9A are U+03DA in
  // UTF-8.
  const struct {
    std::string text;
    std::string fault;
  } cases[] = {
      {"\xCF\x9A",
       ":1:1: U+03DA outside a string or a comment (TOML allows characters beyond "
       "ASCII only there)"},
      {"[\x01",
       ":1:2: a table header's name must begin with a letter, a digit, '_', '-' or a "
       "quote"},
      {"bbsmain = \"bbs\"\n" + std::string("a") +
           [] {
             std::string keys;
             // A dotted key makes a table for each name before the last, so this asks for some
             // 200000 nested levels in a single line.
             for (int n = 0; n < 200'000; ++n) keys += ".a";
             return keys;
           }() +
           " = 1\n",
       ":2:128: nested deeper than 64 levels of tables, keys, arrays and inline tables"},
      {"a = " + std::string(100'000, '['),
       ":1:68: nested deeper than 64 levels of tables, keys, arrays and inline tables"},
      {"# " + std::string(1 << 20, 'x') + "\n",
       ": larger than 1 MiB, which no configuration comes near"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    write_file(config_path(), c.text);
    const ProcessResult result = run({"--check-config"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vornak: " + config_path() + c.fault + "\n");
  }
}

// A clock set ahead recorded a first sight in the future: it counts as now, so that the .tic is
// held for hold_hours from now and not until the clock catches up.
TEST_F(ConfigRun, AFirstSightInTheFutureCountsAsNow) {
  write_config("hold_hours = 2\n[[area]]\ntag = \"FIDONEWS\"\nconference = 1\n");
  write_inbound("H.TIC", tic_file({"Area FIDONEWS", "File H.ZIP", "Size 100"}));
  write_inbound("H.ZIP", "part of it");
  ASSERT_EQ(run().exit_status, 0);
  const std::string holds = tree_.done + "/" + inbound_stem(tree_.inbound) + ".holds";
  // The book is read afresh at each call, since a run may have rewritten the time at its start.
  const auto first_seen = [&] {
    const std::string book = read_file(holds);
    return std::stoll(book.substr(0, book.find('\t')));
  };
  const auto seen_at = [&](long long when) {
    const std::string book = read_file(holds);
    write_file(holds, std::to_string(when) + book.substr(book.find('\t')));
  };
  constexpr long long TEN_YEARS = 10LL * 365 * 24 * 3600;
  // Taken before the run, as the lower bound of the time the run may write in the book; the upper
  // bound is read after it.
  const long long before = static_cast<long long>(std::time(nullptr));
  // Ten years ahead. Left as it is, this entry would not be two hours old until ten years have
  // gone by.
  seen_at(before + TEN_YEARS);

  ProcessResult result = run();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_GE(first_seen(), before);
  EXPECT_LE(first_seen(), static_cast<long long>(std::time(nullptr)));

  // Counts back from the corrected time: three hours are more than the two allowed, so the hold
  // ends in the normal way.
  seen_at(first_seen() - 3 * 3600);
  result = run();
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_TRUE(fs::exists(bad_ + "/H.TIC.bad"));
}

// {ldesc} and {tic} are lines; in a subject each run of line ends is one blank.
TEST_F(ConfigRun, ASubjectOfSeveralLinesIsPutOnOne) {
  // The empty Ldesc makes two line ends between one and two, which shrink to one blank, and the
  // bar shows that {ldesc} has no line end behind it. {tic} does end with one, hence the two
  // blanks in "B.ZIP  to All": one from it and one from subjects.
  write_config(
      "[[area]]\ntag = \"FIDONEWS\"\nconference = 1\nsubject = \"{ldesc}|\"\n"
      "[[area]]\ntag = \"NASA\"\nconference = 2\nsubject = \"{tic}\"\n");
  write_inbound("A.TIC",
                tic_file({"Area FIDONEWS", "File A.ZIP", "Ldesc one", "Ldesc", "Ldesc two"}));
  write_inbound("A.ZIP", "a");
  write_inbound("B.TIC", tic_file({"Area NASA", "File B.ZIP"}));
  write_inbound("B.ZIP", "b");
  const ProcessResult result = run();
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(subjects(1), (std::vector<std::string>{"one two| to All"}));
  EXPECT_EQ(subjects(2), (std::vector<std::string>{"Area NASA File B.ZIP  to All"}));
}

// A base on a shared file system needs settings that no client can see (the server's among
// them): every run warns once, and --check-config names them, until the file says they are made.
TEST_F(ConfigRun, ABaseOnASharedFileSystemIsWarnedOfUntilTheFileSaysItsSettingsAreMade) {
  FakePlatform fake;
  // The fake platform reports a shared file system within this process and not to a child, so the
  // runs below go through run_in_process.
  fake.act_as_shared("fuse.glusterfs");
  const std::string work = tree_.work.path();
  const std::string settings =
      "the volume's performance.quick-read and performance.stat-prefetch off, and every client "
      "mounted with direct-io-mode=enable, attribute-timeout=0, entry-timeout=0 and "
      "negative-timeout=0";
  const std::string warning = "vornak: warning: " + work +
                              "/bbs is on a shared file system (fuse.glusterfs): the nodes see "
                              "each other's writes whole only with " +
                              settings + ", on every node of the BBS too (docs/multi-node.md)\n";
  const std::string area = "[[area]]\ntag = \"FIDONEWS\"\nconference = 3\n";
  for (const bool made : {false, true}) {
    SCOPED_TRACE(made ? "settings made" : "settings not said to be made");
    write_config(std::string(made ? "shared_settings_made = true\n" : "") + area);
    write_inbound("A.TIC", tic_file({"Area FIDONEWS", "File A.ZIP", "Desc one"}));
    write_inbound("A.ZIP", "zip");
    // The configuration names bbs by a relative path and no directory to start in is passed, so
    // the path is taken from where the file lies.
    const InProcessResult posted = run_in_process({"--config", config_path()});
    EXPECT_EQ(posted.exit_status, 0) << posted.out << posted.err;
    EXPECT_EQ(posted.err, made ? "" : warning);
    // The table names the settings in both turns: the file's word silences the warning but not
    // this line.
    const InProcessResult checked = run_in_process({"--config", config_path(), "--check-config"});
    EXPECT_EQ(checked.exit_status, 0) << checked.err;
    const std::string shown =
        std::string("shared      fuse.glusterfs: ") +
        (made ? "settings made, as the file says" : "the settings are not said to be made") + " (" +
        settings + ")\n";
    EXPECT_NE(checked.out.find(shown), std::string::npos) << checked.out;
  }
  // Both turns posted: the warning holds nothing back.
  EXPECT_EQ(subjects(3).size(), 2u);
}

}  // namespace
}  // namespace vornak::test
