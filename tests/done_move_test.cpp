// --done inside one process, on a fake platform that watches the run: the .tic files move only
// once every file the postings wrote has been synced and the messages are readable, and not at
// all when a sync fails.
#include "driver/done_move.hpp"

#include "driver/inbound_lock.hpp"
#include "driver/posting_journal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/bbs_fixture.hpp"
#include "support/conference_reader.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"
#include "support/in_process_run.hpp"
#include "support/other_process_lock.hpp"
#include "support/windows_skip.hpp"

namespace vornak {
namespace {

namespace fs = std::filesystem;

class DoneMove : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"A", "B"}) {
      test::write_file(inbound_ + "/" + name + ".TIC",
                       std::string("Area FIDONEWS\r\nFile ") + name + ".ZIP\r\n");
      test::write_file(inbound_ + "/" + name + ".ZIP", name);
    }
  }

  test::InProcessResult run() {
    return test::run_in_process(
        {"--done", done_, "Sysop", "2", base_->root(), inbound_, "FIDONEWS"});
  }

  test::RunTree tree_;
  const std::string& inbound_ = tree_.inbound;
  const std::string& done_ = tree_.done;
  std::optional<test::BbsFixture>& base_ = tree_.base;
  test::FakePlatform fake_;
};

TEST_F(DoneMove, TicFilesMoveOnlyOnceTheirMessagesAreDurableAndReadable) {
  std::vector<std::string> moved;
  std::size_t syncs_before_first_move = 0;
  fake_.before_move = [&](const std::string& source, const std::string&) {
    if (moved.empty()) syncs_before_first_move = fake_.synced().size();
    EXPECT_EQ(test::read_conference(*base_, 2).messages.size(), 2u);
    moved.push_back(fs::path(source).filename().string());
  };

  const test::InProcessResult result = run();
  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(moved, (std::vector<std::string>{"A.TIC", "B.TIC"}));
  EXPECT_EQ(result.err, "");

  const std::string root = base_->root();
  std::vector<std::string> synced(fake_.synced().begin(),
                                  fake_.synced().begin() + syncs_before_first_move);
  std::sort(synced.begin(), synced.end());
  // The copies A.ZIP and B.ZIP with MWORK's file system as a whole.
  std::vector<std::string> expected = {root + "/MWORK",           root + "/MWORK/M0002.IDX",
                                       root + "/MWORK/M0002.PTR", root + "/MWORK/M0002.TXT",
                                       root + "/MWORK/MCONF.DAT", root + "/MWORK/USERS.DAT",
                                       root + "/MWORK/USERS.SUP", root + "/SYSDAT1.DAT"};
  if (test::WINDOWS) {
    // A user may not flush a whole volume on Windows: MWORK's file system is the copies one by
    // one, and then MWORK itself.
    expected.insert(expected.end(),
                    {root + "/MWORK", root + "/MWORK/A.ZIP", root + "/MWORK/B.ZIP"});
    std::sort(expected.begin(), expected.end());
  }
  EXPECT_EQ(synced, expected);
  EXPECT_EQ(fake_.synced().size(), syncs_before_first_move) << "one sync for the whole run";
  EXPECT_TRUE(fs::exists(done_ + "/A.TIC"));
  EXPECT_TRUE(fs::exists(done_ + "/B.TIC"));
}

TEST_F(DoneMove, ASyncThatFailsMovesNothing) {
  fake_.before_sync = [](const std::string& path) {
    return platform::Errno{path.ends_with("M0002.PTR") ? EIO : 0};
  };
  bool any_move = false;
  fake_.before_move = [&](const std::string&, const std::string&) { any_move = true; };

  const test::InProcessResult result = run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_FALSE(any_move);
  EXPECT_EQ(result.err, "vornak: warning: " + base_->root() +
                            "/MWORK/M0002.PTR not made durable: Input/output error; no .tic "
                            "file moved: the journal keeps them, and the next run moves them "
                            "without posting them again\n");
  EXPECT_TRUE(fs::exists(inbound_ + "/A.TIC"));
  EXPECT_TRUE(fs::exists(inbound_ + "/B.TIC"));
  EXPECT_EQ(test::read_conference(*base_, 2).messages.size(), 2u);
}

// The messages stored before a fatal error are whole: their .tic files move. C's message is stored
// too (its header and index entry are written before SYSDAT1.DAT is opened), so it moves as well:
// posting it again would show callers a second copy.
TEST_F(DoneMove, AFatalErrorStillMovesWhatWasStoredBeforeIt) {
  test::write_file(inbound_ + "/C.TIC", "Area FIDONEWS\r\nFile C.ZIP\r\n");
  test::write_file(inbound_ + "/C.ZIP", "C");
  // SYSDAT1.DAT goes missing after B's posting: C's posting fails at its very end.
  int postings = 0;
  fake_.after_copy = [&](const std::string&) {
    if (++postings == 3) fs::remove(base_->path("SYSDAT1.DAT"));
  };

  const test::InProcessResult result = run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(result.out.ends_with("Unable to open: SYSDAT1.DAT")) << result.out;
  EXPECT_TRUE(fs::exists(done_ + "/A.TIC"));
  EXPECT_TRUE(fs::exists(done_ + "/B.TIC"));
  EXPECT_EQ(test::read_conference(*base_, 2).messages.size(), 3u);
  EXPECT_FALSE(fs::exists(inbound_ + "/C.TIC"));
  EXPECT_TRUE(fs::exists(done_ + "/C.TIC"));
}

// A lock given up after a message is stored (another node kept SYSDAT1.DAT's record locked for the
// whole minute of retries) ends the run, but the message is in the base: its .tic file moves, and
// the next run posts nothing again.
TEST_F(DoneMove, AMessageStoredBeforeALockIsGivenUpIsNotPostedAgain) {
  fake_.use_real_locks(true);
  std::optional<test::OtherProcessLock> other_node;
  fake_.after_copy = [&](const std::string&) {
    if (!other_node) other_node.emplace(base_->path("SYSDAT1.DAT"), 0, 256, 1000);
  };
  const test::InProcessResult result = run();
  other_node.reset();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(result.out.ends_with("Disk read error: SYSDAT1.DAT")) << result.out;
  EXPECT_EQ(test::read_conference(*base_, 2).messages.size(), 1u);
  EXPECT_TRUE(fs::exists(done_ + "/A.TIC"));

  fake_.after_copy = nullptr;
  const test::InProcessResult again = run();
  EXPECT_EQ(again.exit_status, 0) << again.out << again.err;
  EXPECT_EQ(test::read_conference(*base_, 2).messages.size(), 2u) << "A once, B once";
  EXPECT_TRUE(fs::exists(done_ + "/B.TIC"));
}

// A .tic file delivered again under its name after its posting (a new file at the name) is not
// the one that was posted: it stays in the inbound, and the next run posts it.
TEST_F(DoneMove, ATicReplacedAfterItsPostingStaysForTheNextRun) {
  fake_.before_sync = [&](const std::string&) {
    if (!fs::exists(inbound_ + "/A.NEW")) {
      test::write_file(inbound_ + "/A.NEW", "Area FIDONEWS\r\nFile A.ZIP\r\nDesc again\r\n");
      fs::rename(inbound_ + "/A.NEW", inbound_ + "/A.TIC");
    }
    return platform::Errno{};
  };
  const test::InProcessResult result = run();
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_FALSE(fs::exists(done_ + "/A.TIC"));
  EXPECT_TRUE(fs::exists(done_ + "/B.TIC"));
  EXPECT_EQ(test::read_file(inbound_ + "/A.TIC"), "Area FIDONEWS\r\nFile A.ZIP\r\nDesc again\r\n");

  fake_.before_sync = nullptr;
  const test::InProcessResult again = run();
  EXPECT_EQ(again.exit_status, 0) << again.out << again.err;
  const test::ConferenceContents c = test::read_conference(*base_, 2);
  ASSERT_EQ(c.messages.size(), 3u);
  EXPECT_NE(c.messages[2].text.find("Desc again"), std::string::npos);
  EXPECT_TRUE(fs::exists(done_ + "/A.TIC"));
}

// Another run that keeps the inbound's lock for ten minutes: the run gives up, says so, and reads
// nothing of the base. The pauses are counted, not slept.
TEST_F(DoneMove, ARunGivesUpWaitingForTheInboundAfterTenMinutes) {
  fake_.refuse_locks(1'000'000, EAGAIN);
  const test::InProcessResult result = run();
  EXPECT_EQ(result.exit_status, 1);
  const std::string lock = done_ + "/" + inbound_stem(inbound_) + ".lock";
  EXPECT_EQ(result.err, "vornak: waiting for another run, which holds " + lock +
                            "\nvornak: gave up after 10 minutes waiting for another run, which "
                            "holds " +
                            lock + "\n");
  EXPECT_EQ(fake_.pauses(), std::vector<unsigned>(LOCK_WAIT_MS / LOCK_POLL_MS, LOCK_POLL_MS));
  EXPECT_EQ(test::read_conference(*base_, 2).messages.size(), 0u);
  EXPECT_TRUE(fs::exists(inbound_ + "/A.TIC"));
}

// A stop signal ends the run between two .tic files; what was posted before it moves.
TEST_F(DoneMove, ARunStoppedByASignalMovesWhatItPosted) {
  fake_.after_copy = [&](const std::string&) { fake_.request_stop(); };
  const test::InProcessResult result = run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(result.out.ends_with("Stopped by signal before the next .tic file\n")) << result.out;
  EXPECT_EQ(test::read_conference(*base_, 2).messages.size(), 1u);
  EXPECT_TRUE(fs::exists(done_ + "/A.TIC"));
  EXPECT_TRUE(fs::exists(inbound_ + "/B.TIC"));
}

}  // namespace
}  // namespace vornak
