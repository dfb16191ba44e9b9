// The inbound's lock of the runs that move .tic files away: taken and let go, waited for while
// another holds it (the wait counted in the fake's pauses, never slept), given up after
// LOCK_WAIT_MS with the holder named, and ended at once by a stop signal.
#include "driver/inbound_lock.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/run_log.hpp"
#include "driver/run_report.hpp"
#include "msgbase/share_file.hpp"
#include "support/failure.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"
#include "support/windows_skip.hpp"

namespace vornak {
namespace {

namespace fs = std::filesystem;

constexpr const char* STEM = ".vornak-1A2B3C4D";

// The fake, whose real locks make two holders in one process conflict as two runs do; it asks for
// a stop once it has been asked for stop_after pauses.
class StoppingPlatform : public test::FakePlatform {
 public:
  void pause_ms(unsigned milliseconds) override {
    FakePlatform::pause_ms(milliseconds);
    if (stop_after && pauses().size() >= *stop_after) request_stop();
  }
  std::optional<std::size_t> stop_after;
};

class InboundLockTest : public ::testing::Test {
 protected:
  InboundLockTest() {
    fake_.use_real_locks(true);
    fs::create_directories(done_);
    fs::create_directories(inbound_);
  }

  Status take(InboundLock& lock, const std::string& done_directory) {
    return lock.take(done_directory, inbound_, STEM, report_);
  }

  std::string lock_path() const { return done_ + "/" + STEM + ".lock"; }

  // What the holder writes: its pid in a field of ten, and the inbound.
  std::string holder_text() const {
    char pid[16];
    std::snprintf(pid, sizeof pid, "%-10d", platform::current().process_id());
    return std::string("pid ") + pid + "\ninbound " + inbound_ + "\n";
  }

  StoppingPlatform fake_;
  test::TempDir dir_;
  const std::string done_ = dir_.path() + "/done";
  const std::string inbound_ = dir_.path() + "/inbound";
  RunLog log_;
  RunReport report_{log_};
};

TEST_F(InboundLockTest, TheLockIsTakenAtOnceAndHoldsItsHoldersPid) {
  ::testing::internal::CaptureStderr();
  {
    InboundLock lock;
    const Status taken = take(lock, done_);
    ASSERT_TRUE(taken.ok()) << taken.reason();
    EXPECT_EQ(lock.path(), lock_path());
    EXPECT_EQ(test::read_file(lock_path()), holder_text());
  }
  // Let go with the holder: the next taker has it at once.
  InboundLock next;
  EXPECT_TRUE(take(next, done_).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fake_.pauses().empty());
}

// A second taker waits, says once whom it waits for, looks again every LOCK_POLL_MS and gives up
// after LOCK_WAIT_MS, naming the holder: by the pid its file holds, as another run when the file
// tells none, or as a run over the inbound itself when that run has another done directory.
TEST_F(InboundLockTest, ASecondTakerWaitsForTheHolderAndGivesUpAfterTheWait) {
  struct Case {
    const char* holder;
    std::function<std::unique_ptr<InboundLock>()> hold;  // the holder, for the time of the take
    std::string waits_for;
  };
  std::vector<Case> cases = {
      {"a run with the same done directory",
       [&] {
         auto lock = std::make_unique<InboundLock>();
         EXPECT_TRUE(take(*lock, done_).ok());
         return lock;
       },
       "the run with pid " + std::to_string(platform::current().process_id()) + ", which holds " +
           lock_path()},
      {"a lock whose file tells no pid",
       [&] {
         test::write_file(lock_path(), "held\n");
         fake_.refuse_locks(1'000'000, EAGAIN);
         return nullptr;
       },
       "another run, which holds " + lock_path()},
  };
  // Windows has no lock of a directory itself: there the done directory's lock is the only turn.
  if (!test::WINDOWS)
    cases.push_back({"a run with another done directory",
                     [&] {
                       fs::create_directories(dir_.path() + "/other-done");
                       auto lock = std::make_unique<InboundLock>();
                       EXPECT_TRUE(take(*lock, dir_.path() + "/other-done").ok());
                       return lock;
                     },
                     "another run over " + inbound_ + " (one with another done directory)"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    fs::remove(lock_path());
    const std::unique_ptr<InboundLock> holder = c.hold();
    fake_.clear_records();
    ::testing::internal::CaptureStderr();
    InboundLock waiting;
    const Status taken = take(waiting, done_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vornak: waiting for " + c.waits_for + "\n");
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.reason(), "gave up after 10 minutes waiting for " + c.waits_for);
    EXPECT_EQ(fake_.pauses(), std::vector<unsigned>(LOCK_WAIT_MS / LOCK_POLL_MS, LOCK_POLL_MS));
    fake_.refuse_locks(0, 0);
  }
}

// A stop signal ends the wait through error_hook, before the first pause or after the one it came
// in, the last one too: a run that went on waiting would take the lock once its holder let go,
// and post.
TEST_F(InboundLockTest, AStopSignalEndsTheWaitAtOnce) {
  for (const std::size_t stop_after :
       {std::size_t{0}, std::size_t{3}, std::size_t{LOCK_WAIT_MS / LOCK_POLL_MS}}) {
    SCOPED_TRACE(stop_after);
    StoppingPlatform fake;
    fake.use_real_locks(true);
    InboundLock holder;
    ASSERT_TRUE(take(holder, done_).ok());
    if (stop_after == 0)
      fake.request_stop();
    else
      fake.stop_after = stop_after;
    ::testing::internal::CaptureStderr();
    InboundLock waiting;
    EXPECT_EQ(test::failure_of([&] { (void)take(waiting, done_); }), STOPPED_BY_SIGNAL);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vornak: waiting for the run with pid " +
                  std::to_string(platform::current().process_id()) + ", which holds " +
                  lock_path() + "\n");
    EXPECT_EQ(fake.pauses().size(), stop_after);
  }
}

// A lock file that cannot be opened (a directory in its place) is no wait: the reason at once.
TEST_F(InboundLockTest, ALockFileThatCannotBeOpenedIsRefusedAtOnce) {
  fs::create_directory(lock_path());
  InboundLock lock;
  const Status taken = take(lock, done_);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.reason(), lock_path() + ": cannot open the inbound's lock: " +
                                platform::state_error_text(EISDIR));
  EXPECT_TRUE(fake_.pauses().empty());
}

}  // namespace
}  // namespace vornak
