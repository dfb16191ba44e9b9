/*
 * Checks how shared opens, locked transfers and held regions behave when another process is in the
 * way, and what they leave behind on failure. A test makes a file, opens it with share_fopen,
 * tells the fake platform how many locks or opens to refuse and with which error, then compares
 * the result with the attempts, pauses and unlocks the platform recorded. Refusals have to be set
 * before the call they are meant for, and the records cleared where earlier calls would spoil a
 * count. Two tests use real locks and a second process instead, and the last ones follow the
 * failure note and the order of events on a shared file system.
 */
#include "msgbase/share_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "msgbase/other_tools.hpp"
#include "support/failure.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"
#include "support/native_platform.hpp"
#include "support/other_process_lock.hpp"
#include "support/windows_skip.hpp"

namespace vornak {
namespace {

namespace fs = std::filesystem;
using test::FakePlatform;
using test::LockCall;
using test::OtherProcessLock;
using test::read_file;
using test::write_file;

// The share functions are handed no platform, so it is enough that fake_ exists while a test runs.
// Streams are locals of the tests and are gone before these members are.
class ShareFileTest : public ::testing::Test {
 protected:
  // Returns the full path. A file of that name is written anew, which lets a loop start each turn
  // from the same bytes.
  std::string make_file(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    write_file(path, bytes);
    return path;
  }

  FakePlatform fake_;
  // Transfers lock only while sharing is active; one test sets share_active to 0 to see them go
  // without.
  test::ScopedShareActive sharing_{1};
  test::TempDir temp_;
  // Initialised from temp_, so it must stay declared after it.
  fs::path dir_ = temp_.path();
};

TEST_F(ShareFileTest, RecordReadRetriesUntilTheLockIsGranted) {
  const std::string path = make_file("F.DAT", "0123456789ABCDEF");
  auto stream = share_fopen(path, "r+b", SHARE_DENY_NONE);
  ASSERT_NE(stream, nullptr);
  // From here two records of two bytes cover offsets 4 to 7, and the lock is expected on just that
  // range: offset 4, length 4.
  ASSERT_TRUE(stream->seek(4));
  // One refusal fewer than the limit: attempts 1 to 59 fail and the 60th, the last allowed, is
  // granted.
  fake_.refuse_locks(59, EAGAIN);
  char buffer[4] = {};
  EXPECT_EQ(share_fread(buffer, 2, 2, *stream), 2);
  EXPECT_EQ(std::string(buffer, 4), "4567");
  EXPECT_EQ(fake_.lock_attempts().size(), 60u);
  // One pause follows each refusal and none follows the grant.
  EXPECT_EQ(fake_.pauses(), std::vector<unsigned>(59, SHARE_PAUSE_MS));
  EXPECT_EQ(fake_.unlocks(), (std::vector<LockCall>{{stream->fd(), 4, 4}}));
  EXPECT_EQ(fake_.lock_attempts().back(), (LockCall{stream->fd(), 4, 4}));
}

TEST_F(ShareFileTest, RecordTransfersGiveUpAfterSixtyRefusals) {
  // POSIX lets a lock held elsewhere be reported by either error, so both must lead to waiting.
  for (const int error : {EAGAIN, EACCES}) {
    SCOPED_TRACE(error);
    const std::string path = make_file("F.DAT", "0123456789");
    auto stream = share_fopen(path, "r+b", SHARE_DENY_NONE);
    ASSERT_NE(stream, nullptr);
    fake_.clear_records();
    fake_.refuse_locks(60, error);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(share_fread(buffer, 4, 1, *stream), 0);
    // Nothing may be read without the lock, so the caller's buffer keeps its old bytes.
    EXPECT_EQ(std::string(buffer, 4), "xxxx");
    // The 60th refusal is followed by a pause as well, so giving up takes 60 pauses, against 59
    // when the last attempt succeeds.
    EXPECT_EQ(fake_.pauses().size(), 60u);
    // A range that was never granted must not be unlocked.
    EXPECT_TRUE(fake_.unlocks().empty());

    fake_.clear_records();
    fake_.refuse_locks(60, error);
    EXPECT_EQ(share_fwrite("WXYZ", 4, 1, *stream), 0);
    // The write gave up before touching the file, so all ten bytes are the old ones.
    EXPECT_EQ(read_file(path), "0123456789");
    EXPECT_EQ(fake_.pauses().size(), 60u);
    EXPECT_TRUE(fake_.unlocks().empty());
  }
}

TEST_F(ShareFileTest, AHardLockErrorGivesUpAtOnce) {
  auto stream = share_fopen(make_file("F.DAT", "0123"), "r+b", SHARE_DENY_NONE);
  // ENOLCK does not say that someone else holds the range, so waiting is no cure: one attempt, no
  // pause.
  fake_.refuse_locks(1, ENOLCK);
  char buffer[4];
  EXPECT_EQ(share_fread(buffer, 4, 1, *stream), 0);
  EXPECT_EQ(fake_.lock_attempts().size(), 1u);
  EXPECT_TRUE(fake_.pauses().empty());
}

TEST_F(ShareFileTest, NoLockWithoutSharingOrForAnEmptyTransfer) {
  auto stream = share_fopen(make_file("F.DAT", "0123"), "r+b", SHARE_DENY_NONE);
  char buffer[4];
  // Either factor being zero makes an empty transfer. It must not reach the lock call, because a
  // length of zero means "to the end of the file" to fcntl.
  EXPECT_EQ(share_fread(buffer, 0, 3, *stream), 0);
  EXPECT_EQ(share_fwrite(buffer, 3, 0, *stream), 0);
  // From here on transfers go straight to the file.
  share_active = 0;
  EXPECT_EQ(share_fread(buffer, 4, 1, *stream), 1);
  ASSERT_TRUE(stream->seek(0));
  EXPECT_EQ(share_fwrite("abcd", 2, 2, *stream), 2);
  // The write ended at offset 4, the end of the file, so -1 means the end here and not a refused
  // lock.
  EXPECT_EQ(share_fgetc(*stream), -1);
  EXPECT_TRUE(fake_.lock_attempts().empty());
  EXPECT_TRUE(fake_.unlocks().empty());
  EXPECT_TRUE(fake_.pauses().empty());
}

TEST_F(ShareFileTest, OpenOfAMissingFileFailsAtOnce) {
  EXPECT_EQ(share_fopen((dir_ / "NONE.DAT").string(), "r+b", SHARE_DENY_NONE), nullptr);
  // A missing file is no busy file, so there is no second attempt.
  EXPECT_EQ(fake_.open_attempts(), 1);
  EXPECT_TRUE(fake_.pauses().empty());
}

TEST_F(ShareFileTest, OpenRetriesOnlyWhileTheFileIsBusy) {
  const std::string path = make_file("F.DAT", "x");
  // As with locks, the limit is 60 attempts with a pause after each refused one, the last
  // included.
  fake_.refuse_opens(60, EBUSY);
  EXPECT_EQ(share_fopen(path, "r+b", SHARE_DENY_NONE), nullptr);
  EXPECT_EQ(fake_.open_attempts(), 60);
  EXPECT_EQ(fake_.pauses(), std::vector<unsigned>(60, SHARE_PAUSE_MS));

  fake_.clear_records();
  // ETXTBSY counts as busy like EBUSY: three refusals, three pauses, and the fourth attempt opens
  // the file.
  fake_.refuse_opens(3, ETXTBSY);
  EXPECT_NE(share_fopen(path, "r+b", SHARE_DENY_NONE), nullptr);
  EXPECT_EQ(fake_.open_attempts(), 4);
  EXPECT_EQ(fake_.pauses().size(), 3u);

  fake_.clear_records();
  fake_.refuse_opens(1, EACCES);  // a permission error: waiting will not change it
  EXPECT_EQ(share_fopen(path, "r+b", SHARE_DENY_NONE), nullptr);
  EXPECT_EQ(fake_.open_attempts(), 1);
  EXPECT_TRUE(fake_.pauses().empty());
}

// A stop signal ends a wait at once while nothing of a message is written, and only then: the
// waits of a message under way go on through it, so that the message is finished whole.
TEST_F(ShareFileTest, AStopSignalEndsAWaitOnlyWhileNoMessageIsUnderWay) {
  const std::string path = make_file("F.DAT", "0123456789");
  auto stream = share_fopen(path, "r+b", SHARE_DENY_NONE);
  ASSERT_NE(stream, nullptr);
  // Requested only after the open above. The request stays in force to the end of the test, also
  // for the write that must succeed.
  fake_.request_stop();

  fake_.clear_records();
  fake_.refuse_locks(60, EAGAIN);
  char buffer[4] = {};
  // The stop is raised as a failure rather than returned as 0, which would look like a lock given
  // up. One attempt and no pause show that it is noticed after the first refusal, before any
  // waiting.
  EXPECT_EQ(test::failure_of([&] { share_fread(buffer, 4, 1, *stream); }), STOPPED_BY_SIGNAL);
  EXPECT_EQ(fake_.lock_attempts().size(), 1u);
  EXPECT_TRUE(fake_.pauses().empty());

  fake_.clear_records();
  fake_.refuse_locks(60, EAGAIN);
  // A region lock waits by the same rule, so its constructor fails and no lock object comes into
  // being.
  EXPECT_EQ(test::failure_of([&] { RegionLock lock(*stream, 0, 4); }), STOPPED_BY_SIGNAL);
  EXPECT_EQ(fake_.lock_attempts().size(), 1u);

  fake_.clear_records();
  fake_.refuse_opens(60, EBUSY);
  EXPECT_EQ(test::failure_of([&] { share_fopen(path, "r+b", SHARE_DENY_NONE); }),
            STOPPED_BY_SIGNAL);
  EXPECT_EQ(fake_.open_attempts(), 1);

  // A lock granted at the first attempt, or an open that another process does not hold, is no
  // wait: nothing stops it.
  fake_.clear_records();
  // Replaces the refusals still left from the calls above, each of which used up only one.
  fake_.refuse_locks(0, 0);
  EXPECT_EQ(share_fread(buffer, 4, 1, *stream), 1);

  // A message counts as under way while this object lives, here until the test ends.
  const WritesUnderWay under_way;
  fake_.clear_records();
  // With the stop still requested, the write must sit out 59 refusals and go through on the 60th
  // attempt.
  fake_.refuse_locks(59, EAGAIN);
  ASSERT_TRUE(stream->seek(0));
  EXPECT_EQ(share_fwrite("WXYZ", 4, 1, *stream), 1);
  EXPECT_EQ(fake_.lock_attempts().size(), 60u);
  EXPECT_EQ(fake_.pauses().size(), 59u);
  EXPECT_EQ(read_file(path), "WXYZ456789");
}

TEST_F(ShareFileTest, CreateModeNeverTruncates) {
  const std::string path = make_file("F.DAT", "keep");
  // fopen would empty the file in this mode; here it only creates a missing one, so the four bytes
  // of "keep" remain.
  auto stream = share_fopen(path, "w+b", SHARE_DENY_NONE);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->length(), 4);
  auto fresh = share_fopen((dir_ / "NEW.DAT").string(), "w+b", SHARE_DENY_NONE);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->length(), 0);
}

// The length an open found stands only until the stream writes: after that a count or an end
// taken from it would miss our own bytes, so it is no longer offered.
TEST_F(ShareFileTest, TheLengthAtTheOpenIsGoneOnceTheStreamWrites) {
  const std::string path = make_file("F.DAT", "0123456789");
  auto stream = share_fopen(path, "r+b", SHARE_DENY_NONE);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->length_at_open(), 10);
  write_file(path, "0123456789ab");  // another writer: the open's length is what the open saw
  EXPECT_EQ(stream->length_at_open(), 10);
  // length() asks the file and sees the other writer's two bytes, while length_at_open() still
  // gives the 10 of the open.
  EXPECT_EQ(stream->length(), 12);
  char byte = 0;
  ASSERT_TRUE(stream->seek(3));
  ASSERT_EQ(share_fread(&byte, 1, 1, *stream), 1);
  EXPECT_EQ(stream->length_at_open(), 10) << "a read leaves it";
  // The end is now at 12, so the byte written next makes the length 13.
  ASSERT_TRUE(stream->seek_end());
  ASSERT_EQ(share_fwrite("x", 1, 1, *stream), 1);
  // -1 means that no length is offered, which callers must tell apart from an empty file's 0.
  EXPECT_EQ(stream->length_at_open(), -1);
  EXPECT_EQ(stream->length(), 13);
}

TEST_F(ShareFileTest, WholeFileTransfersLockTheLengthAtTheMomentOfTheCall) {
  const std::string empty = make_file("E.DAT", "");
  auto stream = share_fopen(empty, "r+b", SHARE_DENY_NONE);
  // The lock covers the length before the write. An empty file has none, so no lock is attempted.
  EXPECT_EQ(share_fputc('A', *stream), 'A');
  EXPECT_TRUE(fake_.lock_attempts().empty());

  const std::string hundred = make_file("H.DAT", std::string(100, '.'));
  auto other = share_fopen(hundred, "r+b", SHARE_DENY_NONE);
  ASSERT_TRUE(other->seek_end());
  EXPECT_GE(share_fputs("tail", *other), 0);
  // 100 is the length before "tail" is added; the four new bytes at 100 to 103 lie outside the
  // locked range.
  EXPECT_EQ(fake_.lock_attempts(), (std::vector<LockCall>{{other->fd(), 0, 100}}));
  EXPECT_EQ(fake_.unlocks(), (std::vector<LockCall>{{other->fd(), 0, 100}}));
  EXPECT_EQ(read_file(hundred), std::string(100, '.') + "tail");

  fake_.clear_records();
  fake_.refuse_locks(60, EAGAIN);
  EXPECT_EQ(share_fgetc(*other), -1);
  // The first call used up all 60 refusals, so they are set again for the second; together they
  // make the 120 pauses below.
  fake_.refuse_locks(60, EAGAIN);
  char line[8] = "x";
  EXPECT_EQ(share_fgets(line, 8, *other), nullptr);
  EXPECT_EQ(fake_.pauses().size(), 120u);
  EXPECT_TRUE(fake_.unlocks().empty());
}

TEST_F(ShareFileTest, GetsReadsOneLineAndLeavesThePositionBehindIt) {
  auto stream = share_fopen(make_file("T.TXT", "one\ntwo and more\n"), "r+b", SHARE_DENY_NONE);
  char line[8];
  ASSERT_NE(share_fgets(line, 8, *stream), nullptr);
  EXPECT_STREQ(line, "one\n");
  ASSERT_NE(share_fgets(line, 8, *stream), nullptr);
  // A limit of 8 leaves room for seven characters and the closing zero, so the line is cut after
  // "two and" and the next call goes on with its rest.
  EXPECT_STREQ(line, "two and");
  ASSERT_NE(share_fgets(line, 8, *stream), nullptr);
  EXPECT_STREQ(line, " more\n");
  EXPECT_EQ(share_fgets(line, 8, *stream), nullptr);
}

TEST_F(ShareFileTest, GetzStopsAtAZeroAtTheLimitOrAtTheEnd) {
  // The length is given because the zero inside the literal would otherwise end the string after
  // "AB".
  auto stream = share_fopen(make_file("Z.DAT", std::string("AB\0E", 4)), "r+b", SHARE_DENY_NONE);
  char buffer[16];
  // The result points at the closing zero, so result minus buffer is the length: 2 for "AB". The
  // zero in the file is consumed, which is why the next byte read is 'E'.
  EXPECT_EQ(share_fgetz(buffer, 10, *stream), buffer + 2);
  EXPECT_STREQ(buffer, "AB");
  EXPECT_EQ(share_fgetc(*stream), 'E');

  auto limited = share_fopen(make_file("L.DAT", "ABEF"), "r+b", SHARE_DENY_NONE);
  // The limit counts characters without the closing zero: three are stored and the zero goes to
  // buffer[3], so a buffer needs one byte more than the limit.
  EXPECT_EQ(share_fgetz(buffer, 3, *limited), buffer + 3);
  EXPECT_STREQ(buffer, "ABE");

  auto short_file = share_fopen(make_file("S.DAT", "AB"), "r+b", SHARE_DENY_NONE);
  EXPECT_EQ(share_fgetz(buffer, 10, *short_file), buffer + 2);
  EXPECT_STREQ(buffer, "AB");

  fake_.refuse_locks(60, EAGAIN);
  ASSERT_TRUE(stream->seek(0));
  // A lock given up yields an empty string, not a null pointer; the result alone does not tell it
  // from an empty field.
  EXPECT_EQ(share_fgetz(buffer, 10, *stream), buffer);
  EXPECT_STREQ(buffer, "");
}

TEST_F(ShareFileTest, LogPrintfWritesAtThePositionWithoutALock) {
  const std::string path = make_file("LOG.TXT", "");
  auto stream = share_fopen(path, "r+b", SHARE_DENY_NONE);
  // "done 50%" and the line end make the nine bytes returned.
  EXPECT_EQ(log_printf(*stream, "%s %d%%\n", "done", 50), 9);
  EXPECT_EQ(read_file(path), "done 50%\n");
  EXPECT_TRUE(fake_.lock_attempts().empty());
}

// --- regions held across several transfers --------------------------------------------------

TEST_F(ShareFileTest, ATransferInsideAHeldRegionNeitherLocksNorUnlocks) {
  auto stream = share_fopen(make_file("R.DAT", std::string(512, 'r')), "r+b", SHARE_DENY_NONE);
  {
    // Holds bytes 256 to 511 until the end of the block; the stream has to outlive it.
    RegionLock lock(*stream, 256, 256);
    ASSERT_TRUE(lock.held());
    ASSERT_TRUE(stream->seek(256 + 100));
    char buffer[4];
    EXPECT_EQ(share_fread(buffer, 4, 1, *stream), 1);
    ASSERT_TRUE(stream->seek(256 + 100));
    EXPECT_EQ(share_fwrite("WXYZ", 4, 1, *stream), 1);
    // The region's own lock is the only attempt so far: bytes 356 to 359 lie wholly inside it.
    EXPECT_EQ(fake_.lock_attempts(), (std::vector<LockCall>{{stream->fd(), 256, 256}}));
    EXPECT_TRUE(fake_.unlocks().empty());

    // A transfer that reaches past the held region locks only the part outside it.
    ASSERT_TRUE(stream->seek(250));
    char wide[20];
    // Reads 250 to 269. Bytes from 256 on are held already, so only 250 to 255, six bytes, are
    // locked and let go again.
    EXPECT_EQ(share_fread(wide, 20, 1, *stream), 1);
    EXPECT_EQ(fake_.lock_attempts().back(), (LockCall{stream->fd(), 250, 6}));
    EXPECT_EQ(fake_.unlocks(), (std::vector<LockCall>{{stream->fd(), 250, 6}}));
  }
  EXPECT_EQ(fake_.unlocks().back(), (LockCall{stream->fd(), 256, 256}));
}

TEST_F(ShareFileTest, ARegionLockGivesUpAsATransferDoes) {
  auto stream = share_fopen(make_file("R.DAT", "0123"), "r+b", SHARE_DENY_NONE);
  fake_.refuse_locks(60, EAGAIN);
  {
    RegionLock lock(*stream, 0, 4);
    // Giving up does not throw, so a caller has to ask held() before relying on the region.
    EXPECT_FALSE(lock.held());
  }
  EXPECT_EQ(fake_.pauses().size(), 60u);
  // The destructor of a lock that was never held releases nothing.
  EXPECT_TRUE(fake_.unlocks().empty());
}

// The pitfall the held region exists for: with real OFD locks, locking and unlocking a record
// again on the same open description would release the outer lock.
TEST_F(ShareFileTest, TheOuterLockSurvivesTransfersInsideIt) {
  fake_.use_real_locks(true);
  const std::string path = make_file("R.DAT", std::string(512, 'r'));
  auto stream = share_fopen(path, "r+b", SHARE_DENY_NONE);
  RegionLock lock(*stream, 256, 256);
  ASSERT_TRUE(lock.held());
  ASSERT_TRUE(stream->seek(256));
  char buffer[256];
  ASSERT_EQ(share_fread(buffer, 256, 1, *stream), 1);
  ASSERT_TRUE(stream->seek(256));
  ASSERT_EQ(share_fwrite(buffer, 256, 1, *stream), 1);
  // The question is put from another process, because a lock does not conflict with others taken
  // on its own open description.
  EXPECT_FALSE(OtherProcessLock(path, 256, 256).granted());
  // Bytes 0 to 255 are free, so the lock reaches no further than its region.
  EXPECT_TRUE(OtherProcessLock(path, 0, 256).granted());
}

TEST_F(ShareFileTest, ALockedReadWaitsForAnotherProcessToLetGo) {
  const std::string path = make_file("BUSY.DAT", "0123456789ABCDEF");
  // Holds bytes 4 to 11 for 1500 ms, which overlaps the read of 6 to 9 below.
  const OtherProcessLock holder(path, 4, 8, 1500);
  ASSERT_TRUE(holder.granted());
  // Both switches are needed: the refusal must come from the system, and the pauses must really
  // pass for the holder to let go.
  fake_.use_real_locks(true);
  fake_.use_real_pauses(true);
  auto stream = share_fopen(path, "r+b", SHARE_DENY_NONE);
  ASSERT_TRUE(stream->seek(6));
  char buffer[4] = {};
  EXPECT_EQ(share_fread(buffer, 4, 1, *stream), 1);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_GE(fake_.pauses().size(), 1u);
  // With pauses of a second, attempts at about 0 and 1 s are refused and the one at 2 s is
  // granted, which makes two pauses; the bounds leave one either way for timing.
  EXPECT_LE(fake_.pauses().size(), 3u);
  EXPECT_EQ(fake_.unlocks().size(), 1u);
}

// What the fatal report says beside the BBS's own text: the file and the system's reason, noted by
// the operation that failed and by nothing that succeeds after it.
class NearlyFullDisk : public FakePlatform {
 public:
  // Takes at most two bytes a call and really writes them, so a write of four comes out short.
  long write_at(int fd, const void* buffer, std::size_t size, std::int64_t offset) override {
    return FakePlatform::write_at(fd, buffer, std::min<std::size_t>(size, 2), offset);
  }
  // A short write returns a count and sets no errno, so the reason has to be asked for separately.
  platform::Errno error_after_short_write() override { return platform::Errno{ENOSPC}; }
};

TEST_F(ShareFileTest, AFailedOperationNotesItsFileAndWhy) {
  const std::string path = make_file("F.DAT", "0123456789");
  fs::create_directory(dir_ / "DIR.DAT");
  // Shared by the cases below, which therefore set their own position before each transfer.
  auto stream = share_fopen(path, "r+b", SHARE_DENY_NONE);
  ASSERT_NE(stream, nullptr);
  char buffer[8] = {};
  const struct {
    const char* what;
    std::function<void()> action;
    std::string path;
    const char* reason;
  } cases[] = {
      {"a missing file", [&] { share_fopen((dir_ / "NONE.DAT").string(), "r+b", 0); },
       (dir_ / "NONE.DAT").string(), "No such file or directory"},
      {"a directory", [&] { share_fopen((dir_ / "DIR.DAT").string(), "r+b", 0); },
       (dir_ / "DIR.DAT").string(), "Is a directory"},
      {"an open kept busy",
       [&] {
         fake_.refuse_opens(SHARE_ATTEMPTS, EBUSY);
         share_fopen(path, "r+b", 0);
       },
       path, "kept busy by another process for 60 s (Device or resource busy)"},
      {"a record lock given up",
       [&] {
         fake_.refuse_locks(SHARE_ATTEMPTS, EAGAIN);
         stream->seek(4);
         share_fread(buffer, 4, 1, *stream);
       },
       path, "bytes 4 to 7 locked by another process for 60 s"},
      {"a lock refused for good",
       [&] {
         fake_.refuse_locks(1, ENOLCK);
         RegionLock lock(*stream, 4, 4);
       },
       path, "lock of bytes 4 to 7: No locks available"},
      {"a region lock given up",
       [&] {
         // The last byte named is offset plus length minus one: 0 + 256 - 1 = 255.
         fake_.refuse_locks(SHARE_ATTEMPTS, EACCES);
         RegionLock lock(*stream, 0, 256);
       },
       path, "bytes 0 to 255 locked by another process for 60 s"},
      {"a read past the end",
       [&] {
         // The file has ten bytes, so from offset 4 only 6 of the 8 are there.
         stream->seek(4);
         share_fread(buffer, 8, 1, *stream);
       },
       path, "read 6 of 8 bytes at offset 4: end of file"},
      {"a write on a full disk",
       [&] {
         // Takes over from fake_ until the action ends. The two bytes that get through land at
         // offsets 8 and 9, so the file keeps its length of ten.
         NearlyFullDisk disk;
         stream->seek(8);
         share_fwrite("wxyz", 4, 1, *stream);
       },
       path, "wrote 2 of 4 bytes at offset 8: No space left on device"},
  };
  for (const auto& c : cases) {
    // A second platform cannot write through the first one's descriptors on Windows, where they
    // index the Win32 seam's own table.
    if (test::WINDOWS && std::string_view(c.what) == "a write on a full disk") continue;
    SCOPED_TRACE(c.what);
    c.action();
    // Taking the note also removes it, so a second call finds none.
    const std::optional<FailureDetail> note = take_failure();
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->path, c.path);
    EXPECT_EQ(note->reason, c.reason);
    EXPECT_FALSE(take_failure().has_value());  // taken once

    // Run again to leave a fresh note behind, which the successful read below has to clear.
    c.action();
    // Without this a refusal left over could make that read fail and leave a note of its own.
    fake_.refuse_locks(0, 0);
    fake_.refuse_opens(0, 0);
    stream->seek(0);
    EXPECT_EQ(share_fread(buffer, 4, 1, *stream), 1);
    EXPECT_FALSE(take_failure().has_value()) << "a transfer that went through forgets the note";
  }
}

// On a shared file system a lock alone does not show another host's writes nor put ours on the
// server: each granted lock drops the client's copy of its bytes before the transfer under it,
// and each write is flushed before its lock is let go; a flush that fails fails the write.
TEST_F(ShareFileTest,
       OnASharedFileSystemALockAsksTheServerAfreshAndAWriteReachesItBeforeTheUnlock) {
  const std::string path = make_file("F.DAT", std::string(64, '.'));
  fake_.act_as_shared("fuse.glusterfs");
  auto stream = share_fopen(path, "r+b", SHARE_DENY_NONE);
  ASSERT_NE(stream, nullptr);
  char buffer[16] = {};

  stream->seek(32);
  ASSERT_EQ(share_fwrite("0123456789abcdef", 16, 1, *stream), 1);
  stream->seek(8);
  ASSERT_EQ(share_fread(buffer, 8, 1, *stream), 1);
  {
    // A region held across a read and a write: refreshed once, when it is taken.
    RegionLock held(*stream, 0, 16);
    ASSERT_TRUE(held.held());
    stream->seek(0);
    ASSERT_EQ(share_fread(buffer, 4, 1, *stream), 1);
    stream->seek(0);
    ASSERT_EQ(share_fwrite("WXYZ", 4, 1, *stream), 1);
  }
  // The two transfers inside the region add no lock or refresh of their own, and the read there
  // leaves no event at all. The flush follows each write directly, and a range that was only read
  // is unlocked without one.
  const std::vector<std::string> expected = {
      "lock 32+16", "refresh 32+16", "write 32+16", "flush",     "unlock 32+16",
      "lock 8+8",   "refresh 8+8",   "unlock 8+8",  "lock 0+16", "refresh 0+16",
      "write 0+4",  "flush",         "unlock 0+16"};
  EXPECT_EQ(fake_.shared_events(), expected);
  EXPECT_EQ(read_file(path).substr(0, 4), "WXYZ");

  // The server refuses what the client had taken: the write fails with the server's reason.
  fake_.flush_error = EIO;
  stream->seek(40);
  // The result is 0 although the bytes were handed over: a failed flush means none of them can be
  // counted as written, and the note says 0 of 4 likewise.
  EXPECT_EQ(share_fwrite("!!!!", 4, 1, *stream), 0);
  const std::optional<FailureDetail> note = take_failure();
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->reason, "wrote 0 of 4 bytes at offset 40: Input/output error");
}

}  // namespace
}  // namespace vornak
