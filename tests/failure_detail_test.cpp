// A failure keeps the BBS's own text on standard output, letter for letter, and says beside it,
// on standard error and in the log, which file failed and what the system said about it. The
// run's own judgements ("Invalid conference number!") say all there is and get no such line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/startup.hpp"
#include "msgbase/conference_files.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/message_base.hpp"
#include "msgbase/records.hpp"
#include "support/bbs_fixture.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"
#include "support/in_process_run.hpp"
#include "support/other_process_lock.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"

namespace vornak {
namespace {

namespace fs = std::filesystem;

using test::START_UP;

const std::string PROCESSING = "\nReading... F.TIC\nProcessing File: NAME.ZIP\n ";

class FailureDetail : public test::EndToEndRun {
 protected:
  void SetUp() override {
    test::write_file(tree_.inbound + "/F.TIC", "Area FIDONEWS\r\nFile NAME.ZIP\r\n");
    test::write_file(tree_.inbound + "/NAME.ZIP", "hello");
  }

  std::vector<std::string> arguments(std::vector<std::string> options,
                                     const std::string& conference = "1",
                                     std::optional<std::string> inbound = std::nullopt) {
    for (const std::string& argument : {std::string("Sysop"), conference, root(),
                                        inbound.value_or(tree_.inbound), std::string("FIDONEWS")})
      options.push_back(argument);
    return options;
  }

  // The log's lines without the time and the process that start each.
  std::vector<std::string> logged_events() const {
    std::vector<std::string> events;
    std::istringstream lines(test::read_file(log_));
    for (std::string line; std::getline(lines, line);)
      events.push_back(line.substr(line.find("]: ") + 3));
    return events;
  }

  const std::string& root() const { return tree_.base->root(); }

  std::string log_ = tree_.work.path() + "/vornak.log";
};

TEST_F(FailureDetail, ADirectoryInPlaceOfTheTextFileIsNamedWithItsReason) {
  const std::string txt = root() + "/MWORK/M0001.TXT";
  fs::create_directory(txt);
  const std::string detail = txt + ": Is a directory";

  const test::ProcessResult plain = run(arguments({}));
  EXPECT_EQ(plain.exit_status, 1);
  EXPECT_EQ(plain.out, START_UP + PROCESSING + "Unable to open: Conference TXT file\n");
  EXPECT_EQ(plain.err, "vornak: " + detail + "\n");

  const test::ProcessResult logged = run(arguments({"--log", log_}));
  EXPECT_EQ(logged.out, plain.out);
  EXPECT_EQ(logged.err, plain.err);
  const std::vector<std::string> events = logged_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], "fatal: Unable to open: Conference TXT file (" + detail + ")");
}

TEST_F(FailureDetail, ATicDirectoryThatCannotBeEnteredIsNamedWithItsReason) {
  test::write_file(tree_.work.path() + "/in.txt", "a file, not a directory");
  const test::ProcessResult result = run(arguments({}, "1", "in.txt"));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, START_UP + "Unable to open: in.txt\n");
  // The directory the run started in, as the system gave it, and the name as given.
  EXPECT_EQ(result.err, "vornak: " + test::as_the_system_writes_it(tree_.work.path()) +
                            "/in.txt: Not a directory\n");
}

TEST_F(FailureDetail, AJudgementOfTheRunsOwnGetsNoLine) {
  const test::ProcessResult result = run(arguments({"--log", log_}, "9"));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, START_UP + PROCESSING + "Invalid conference number!\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(logged_events().at(1), "fatal: Invalid conference number!");
}

// A dry run creates nothing: the absent index stands in as the empty file the real run creates,
// and fails as it does, with the same line.
TEST_F(FailureDetail, ADryRunSaysWhatTheRealRunSays) {
  const std::string bbs = root();
  tree_.base.reset();
  fs::remove_all(bbs);
  test::FixtureOptions two_users;
  two_users.users = {{"Sysop", "", 1, 1}, {"Vornak Registered", "", 2, 2}};
  tree_.base.emplace(bbs, two_users);
  fs::remove(root() + "/MWORK/USERS.IDX");
  const test::ProcessResult dry = run(arguments({"--dry-run"}));
  const test::ProcessResult real = run(arguments({}));
  EXPECT_EQ(dry.out, START_UP + "Disk read error: USERS.IDX\n");
  EXPECT_EQ(real.out, dry.out);
  EXPECT_EQ(dry.err, "vornak: " + root() +
                         "/MWORK/USERS.IDX: read 0 of 12 bytes at offset 0: end "
                         "of file\n");
  EXPECT_EQ(real.err, dry.err);
}

// The .tic file that cannot be read: a root run reads every file, so the refusal comes from a
// platform that refuses it.
class RefusedTicFiles : public test::FakePlatform {
 public:
  using FakePlatform::open_file;
  int open_file(const std::string& path, platform::OpenKind kind, std::int64_t* length) override {
    if (path.ends_with(".TIC")) return -EACCES;
    return FakePlatform::open_file(path, kind, length);
  }
};

TEST_F(FailureDetail, ATicFileThatCannotBeOpenedIsNamedWithItsReason) {
  RefusedTicFiles refusing;
  const test::InProcessResult result = test::run_in_process(arguments({}));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, START_UP + "\nReading... F.TICUnable to open: F.TIC\n");
  EXPECT_EQ(result.err, "vornak: " + tree_.inbound + "/F.TIC: Permission denied\n");
}

// Another node keeps the conference's record locked past the retries (paused only in name here).
TEST_F(FailureDetail, ALockGivenUpSaysWhoHeldItAndHowLong) {
  const std::string mconf = root() + "/MWORK/MCONF.DAT";
  const test::OtherProcessLock node(mconf, 0, CONFERENCE_RECORD_SIZE, 2000);
  ASSERT_TRUE(node.granted());
  test::FakePlatform fake;
  fake.use_real_locks(true);
  const test::InProcessResult result = test::run_in_process(arguments({}));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, START_UP + PROCESSING + "Disk read error: MCONF.DAT");
  EXPECT_EQ(result.err, mconf +
                            ": bytes 0 to 255 locked by another process; waiting up to 55 s more\n"
                            "vornak: " +
                            mconf + ": bytes 0 to 255 locked by another process for 60 s\n");
}

// A scanner or the mailer holding a .tic or its file open (a sharing violation on Windows): waited
// for from the run's one budget, then left for the next run, and the run goes on with the next.
class BusyInboundFiles : public test::FakePlatform {
 public:
  explicit BusyInboundFiles(std::string busy) : busy_(std::move(busy)) {}
  using FakePlatform::open_file;
  int open_file(const std::string& path, platform::OpenKind kind, std::int64_t* length) override {
    if (path.ends_with(busy_)) return -EBUSY;
    return FakePlatform::open_file(path, kind, length);
  }
  // A target in MWORK that another program holds (a caller downloading the old file), after the
  // copy's own tries.
  platform::Errno copy_file(const std::string& source, const std::string& target) override {
    if (target.ends_with(busy_)) return platform::Errno(EBUSY);
    return FakePlatform::copy_file(source, target);
  }

 private:
  std::string busy_;
};

TEST_F(FailureDetail, BusyInboundFilesAreWaitedForThenLeftForTheNextRun) {
  test::write_file(tree_.inbound + "/G.TIC", "Area FIDONEWS\r\nFile BUSY.ZIP\r\n");
  test::write_file(tree_.inbound + "/BUSY.ZIP", "held");
  test::write_file(tree_.inbound + "/H.TIC", "Area FIDONEWS\r\nFile NAME.ZIP\r\n");
  const struct {
    const char* busy;
    const char* out;
    const char* err;
  } cases[] = {
      // Every .tic is held: F.TIC waits out the whole budget, G and H find none left and are
      // held at once, and nothing is posted.
      {".TIC",
       "\nReading... F.TIC\nReading... G.TIC\nReading... H.TIC\nNo .tic files to process!\n",
       "/F.TIC: held by another program; waiting up to 60 s\n"},
      // G's file is held: F and H are posted, G waits then is held with its copy's warning.
      {"BUSY.ZIP", nullptr, "BUSY.ZIP: held by another program; waiting up to 60 s\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.busy);
    BusyInboundFiles busy(c.busy);
    const std::uint32_t before = tree_.base->high_message_number(1);
    const test::InProcessResult result = test::run_in_process(arguments({}));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("held by another program; given up after 60 s\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(busy.pauses(), std::vector<unsigned>(SHARE_ATTEMPTS, SHARE_PAUSE_MS));
    if (c.out != nullptr) {
      EXPECT_EQ(result.out, START_UP + c.out);
      EXPECT_NE(result.err.find("G.TIC: held by another program; this run has no waiting time "
                                "left\n"),
                std::string::npos)
          << result.err;
      EXPECT_NE(result.err.find("warning: H.TIC: held by another program, left for the next run"),
                std::string::npos);
      EXPECT_EQ(tree_.base->high_message_number(1), before);
    } else {
      EXPECT_NE(
          result.out.find("\nReading... G.TIC\nProcessing File: BUSY.ZIP\n \nReading... H.TIC"),
          std::string::npos)
          << result.out;
      EXPECT_FALSE(fs::exists(root() + "/MWORK/BUSY.ZIP"));
      EXPECT_EQ(tree_.base->high_message_number(1), before + 2);
    }
  }

  // A busy target is no busy announced file: no wait of the run's, the copy's warning, and every
  // .tic posted all the same.
  BusyInboundFiles busy_target("MWORK/NAME.ZIP");
  const std::uint32_t before = tree_.base->high_message_number(1);
  const test::InProcessResult result = test::run_in_process(arguments({}));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(busy_target.pauses().empty());
  EXPECT_NE(result.err.find("NAME.ZIP not copied to "), std::string::npos) << result.err;
  EXPECT_EQ(tree_.base->high_message_number(1), before + 3);
}

// A .tic whose name the code page cannot spell ("Ł" is in no OEM code page of the BBS's) is
// passed over as one whose name holds a control byte is, and the run goes on; on Linux a name is
// its bytes, which every run spells.
TEST_F(FailureDetail, ATicNameTheCodePageCannotSpellIsPassedOverWithAWarning) {
#if defined(_WIN32)
  std::filesystem::path unspellable = fs::path(tree_.inbound) / L"\u0141\u00f3d\u017a01.TIC";
  std::ofstream(unspellable, std::ios::binary) << "Area FIDONEWS\r\nFile NAME.ZIP\r\n";
  ASSERT_TRUE(fs::exists(unspellable));
#else
  GTEST_SKIP() << "a Linux name is its bytes: there is no code page that cannot spell one";
#endif
  const std::uint32_t before = tree_.base->high_message_number(1);
  const test::InProcessResult result = test::run_in_process(arguments({}));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.err.find("01.TIC: its name cannot be spelled in the code page, passed over\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(tree_.base->high_message_number(1), before + 1);  // F.TIC's
}

// A base and an inbound given in Windows' verbatim form ("\\?\C:\BBS"), where the system takes
// no "/" for a separator: the run joins its names to them all the same.
TEST_F(FailureDetail, VerbatimPathsAreJoinedAsOthersAre) {
#if defined(_WIN32)
  const auto verbatim = [](std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "\\\\?\\" + path;
  };
  const std::uint32_t before = tree_.base->high_message_number(1);
  std::vector<std::string> run = arguments({}, "1", verbatim(tree_.inbound));
  run[2] = verbatim(root());
  const test::InProcessResult result = test::run_in_process(run);
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, START_UP + PROCESSING +
                            "Tic Information Inserted into Message Base!\n\nNo .tic files to "
                            "process!\n");
  EXPECT_EQ(tree_.base->high_message_number(1), before + 1);
  EXPECT_TRUE(fs::exists(root() + "/MWORK/NAME.ZIP"));
#else
  GTEST_SKIP() << "a verbatim path is Windows' own form";
#endif
}

// Names are judged alike on both systems: a trailing dot is part of the name (Windows would drop
// it and find NODELIST), the case-blind match is of the letters A to Z alone (Windows would match
// "é" with "É"), and a device's name is refused (Windows would open the device).
TEST_F(FailureDetail, AnnouncedNamesAreJudgedAlikeOnBothSystems) {
  const struct {
    const char* announced;  // in the .tic, in the code page's bytes
    const char* present;    // the file in the inbound, UTF-8
    bool device;
  } cases[] = {
      {"NODELIST.", "NODELIST", false},
      {"NODELIST ..", "NODELIST", false},
      {"r\x82sum\x82.txt", "R\xc3\x89SUM\xc3\x89.TXT", false},
      {"COM1", "COM1", true},
      {"con.txt", "con.txt", true},
      {"Lpt9.zip", "Lpt9.zip", true},
      {"NUL", "NUL", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced);
    const fs::path present =
        fs::path(tree_.inbound) / std::u8string(reinterpret_cast<const char8_t*>(c.present));
    const fs::path copy =
        fs::path(root()) / "MWORK" / std::u8string(reinterpret_cast<const char8_t*>(c.present));
#if defined(_WIN32)
    // A device's name cannot be a file on Windows: only the announcement is there.
    if (!c.device)
#endif
    {
      std::ofstream(present, std::ios::binary) << "the file";
    }
    test::write_file(tree_.inbound + "/G.TIC",
                     std::string("Area FIDONEWS\r\nFile ") + c.announced + "\r\n");
    const std::uint32_t before = tree_.base->high_message_number(1);
    const test::InProcessResult result = test::run_in_process(arguments({}));
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_FALSE(fs::exists(copy));
    if (c.device) {
      EXPECT_NE(result.err.find(std::string("G.TIC: ") + c.announced +
                                " is the name of a device, passed over\n"),
                std::string::npos)
          << result.err;
      EXPECT_EQ(tree_.base->high_message_number(1), before + 1);  // F.TIC's alone
    } else {
      EXPECT_NE(result.err.find(" not copied to "), std::string::npos) << result.err;
      EXPECT_EQ(tree_.base->high_message_number(1), before + 2);
    }
    std::error_code ignored;
    fs::remove(present, ignored);
    fs::remove(copy, ignored);
  }
}

// The first message of a conference finds none of its files, which is no failure: a failure that
// follows and is no file's own carries nothing of those opens.
TEST(FailureNote, TheConferenceFilesThatAreNotThereYetLeaveNoNote) {
  const test::ScopedShareActive sharing(0);
  const test::BbsFixture fixture;
  MessageBase base(fixture.root());
  base_open(base);
  conference_files_open(base, 2);
  EXPECT_FALSE(base.txt_stream);
  EXPECT_FALSE(take_failure().has_value());
}

}  // namespace
}  // namespace vornak
