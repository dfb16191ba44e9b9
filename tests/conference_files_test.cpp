/*
 * Exercises the functions that open, count, read, write and search MCONF.DAT and a conference's
 * PTR, IDX and TXT files, on real files in a temporary directory. A test puts bytes in place,
 * opens a stream into base_ and then calls a function that moves one record between the file and
 * its buffer in base_: conference_record, run_header or index_entry. Records count from 1, so
 * record n starts at (n - 1) times the record size: 256 bytes for MCONF.DAT, 239 for PTR, 16 for
 * IDX. The fake platform records the locked ranges, which show what was touched.
 */
#include "msgbase/conference_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/other_tools.hpp"
#include "support/bytes.hpp"
#include "support/failure.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"

namespace vornak {
namespace {

using test::failure_of;
namespace fs = std::filesystem;
using test::FakePlatform;
using test::hex;
using test::le16;
using test::le32;
using test::LockCall;
using test::random_bytes;

// A main directory with an MWORK directory; files are put in place byte for byte.
class ConferenceFilesTest : public ::testing::Test {
 protected:
  // MWORK has to exist before an open: the opens create a missing file but not a missing
  // directory. base_ starts with an empty directory name and gets the temporary one here, before a
  // stream is opened.
  void SetUp() override {
    fs::create_directories(root_ / "MWORK");
    base_.base_directory = root_.string();
  }

  void put(const std::string& relative, const std::string& bytes) {
    test::write_file((root_ / relative).string(), bytes);
  }
  std::string contents(const std::string& relative) const {
    return test::read_file((root_ / relative).string());
  }
  // An index of entries with these message numbers and distinct checksums, as the poster writes.
  void put_index(std::int16_t conference, const std::vector<std::uint32_t>& numbers) {
    std::string bytes;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      // Entry i, counted from 0, gets the checksum 0xA0000000 + i, so a test can tell which of
      // several equal message numbers was read: 0xA0000003 is the fourth entry.
      bytes += le32(0xA0000000U + static_cast<std::uint32_t>(i));
      bytes += le32(0xB0000000U + static_cast<std::uint32_t>(i));
      bytes += le32(numbers[i]) + le32(0);
    }
    put(conference_file_name(conference, "IDX"), bytes);
  }

  // Order matters here: root_ takes its value from temp_, which must stay above it, and base_
  // comes last so that it is destroyed first, while the platform and the directory object still
  // exist.
  FakePlatform fake_;
  test::ScopedShareActive sharing_{1};
  test::TempDir temp_;
  fs::path root_ = temp_.path();
  MessageBase base_{""};
};

TEST_F(ConferenceFilesTest, PathsHoldTheConferenceWithAtLeastFourDigits) {
  EXPECT_EQ(conference_file_name(7, "PTR"), "MWORK/M0007.PTR");
  EXPECT_EQ(conference_file_name(7, "IDX"), "MWORK/M0007.IDX");
  EXPECT_EQ(conference_file_name(7, "TXT"), "MWORK/M0007.TXT");
  EXPECT_EQ(conference_file_name(12345, "PTR"), "MWORK/M12345.PTR");
}

TEST_F(ConferenceFilesTest, OpeningAMissingFileCreatesItEmptyAndAnExistingOneIsKept) {
  mconf_open(base_);
  ptr_open(base_, 7);
  idx_open(base_, 7);
  txt_open(base_, 7);
  for (const char* name : {"MCONF.DAT", "M0007.PTR", "M0007.IDX", "M0007.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::exists(root_ / "MWORK" / name));
    EXPECT_EQ(fs::file_size(root_ / "MWORK" / name), 0u);
  }
  EXPECT_EQ(mconf_count(base_), 0);
  EXPECT_EQ(ptr_count(base_), 0);
  EXPECT_EQ(idx_count(base_), 0);

  base_.mconf_stream.reset();
  base_.ptr_stream.reset();
  base_.idx_stream.reset();
  base_.txt_stream.reset();
  const std::string mconf = random_bytes(300, 1);
  const std::string text = random_bytes(77, 2);
  put("MWORK/MCONF.DAT", mconf);
  put("MWORK/M0007.TXT", text);
  mconf_open(base_);
  txt_open(base_, 7);
  // 300 bytes hold one record of 256 and 44 bytes over, so the count is 1.
  EXPECT_EQ(mconf_count(base_), 1);
  EXPECT_EQ(contents("MWORK/MCONF.DAT"), mconf);
  EXPECT_EQ(contents("MWORK/M0007.TXT"), text);
}

TEST_F(ConferenceFilesTest, ALowerCaseBaseIsFoundAndCreatedFilesGetCapitals) {
  fs::remove_all(root_ / "MWORK");
  fs::create_directories(root_ / "mwork");
  const std::string mconf = random_bytes(512, 3);
  put("mwork/mconf.dat", mconf);

  mconf_open(base_);
  EXPECT_EQ(base_.mconf_stream->path(), (root_ / "mwork" / "mconf.dat").generic_string());
  EXPECT_EQ(mconf_count(base_), 2);
  ptr_open(base_, 7);
  EXPECT_EQ(base_.ptr_stream->path(), (root_ / "mwork" / "M0007.PTR").generic_string());
  EXPECT_TRUE(test::exists_as_named((root_ / "mwork" / "M0007.PTR").string()));
  // exists_as_named looks at the spelling on disk; on a file system that ignores case, fs::exists
  // would find mwork under this name too.
  EXPECT_FALSE(test::exists_as_named((root_ / "MWORK").string()));
}

TEST_F(ConferenceFilesTest, AnOpenThatCannotCreateReportsTheFile) {
  fs::remove_all(root_ / "MWORK");
  struct Case {
    std::function<void()> open;
    const char* message;
  };
  const Case cases[] = {
      {[&] { mconf_open(base_); }, "Unable to open: MCONF.DAT"},
      {[&] { ptr_open(base_, 1); }, "Unable to open: Conference PTR file"},
      {[&] { idx_open(base_, 1); }, "Unable to open: Conference IDX file"},
      {[&] { txt_open(base_, 1); }, "Unable to open: Conference TXT file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(failure_of(c.open), c.message);
  }
  EXPECT_FALSE(test::exists_as_named((root_ / "MWORK").string()));
}

TEST_F(ConferenceFilesTest, CountsLeaveOutATrailingPartialRecord) {
  // 767 is 2 * 256 + 255, 500 is 2 * 239 + 22 and 47 is 2 * 16 + 15: two whole records in each
  // file, and a rest that must not count as a third.
  put("MWORK/MCONF.DAT", std::string(767, 'c'));
  put("MWORK/M0001.PTR", std::string(500, 'p'));
  put("MWORK/M0001.IDX", std::string(47, 'i'));
  mconf_open(base_);
  ptr_open(base_, 1);
  idx_open(base_, 1);
  EXPECT_EQ(mconf_count(base_), 2);
  EXPECT_EQ(ptr_count(base_), 2);
  EXPECT_EQ(idx_count(base_), 2);
}

TEST_F(ConferenceFilesTest, AReadBeyondTheLastRecordGivesTheSecondReadMessage) {
  put("MWORK/MCONF.DAT", std::string(256, 'c'));
  put("MWORK/M0001.PTR", std::string(239 + 100, 'p'));
  put("MWORK/M0001.IDX", std::string(16, 'i'));
  mconf_open(base_);
  ptr_open(base_, 1);
  idx_open(base_, 1);
  EXPECT_EQ(failure_of([&] { mconf_read(base_, 2); }), "Disk read error: MCONF.DAT");
  // This text differs by one letter from the one for a refused record number, and the comparison
  // is exact: it shows that the read was tried and came up short, here after 100 of 239 bytes.
  EXPECT_EQ(failure_of([&] { ptr_read(base_, 2); }), "Disk read error: Conferece PTR file");
  EXPECT_EQ(failure_of([&] { idx_read(base_, 2); }), "Disk read error: Conference IDX file");
  EXPECT_EQ(failure_of([&] { idx_read(base_, 1); }), "");
}

TEST_F(ConferenceFilesTest, RecordNumbersOutsideTheSixteenBitRangeAreRefused) {
  put("MWORK/MCONF.DAT", random_bytes(256 * 2, 4));
  put("MWORK/M0001.PTR", random_bytes(239 * 2, 5));
  put("MWORK/M0001.IDX", random_bytes(16 * 2, 6));
  mconf_open(base_);
  ptr_open(base_, 1);
  idx_open(base_, 1);
  // 65537 cut to 16 bits would be 1, a record that exists, so the number must be judged before it
  // is narrowed. 32768 is the first value past the range, and records begin at 1, which rules out
  // 0 and the negative ones.
  for (const std::int32_t n : {0, -1, -32768, 32768, 65537}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(failure_of([&] { mconf_read(base_, n); }), "Disk read error: MCONF.DAT");
    EXPECT_EQ(failure_of([&] { ptr_read(base_, n); }), "Disk read error: Conference PTR file");
    EXPECT_EQ(failure_of([&] { idx_read(base_, n); }), "Disk read error: Conference IDX file");
    EXPECT_EQ(failure_of([&] { mconf_write(base_, n); }), "Disk write error: MCONF.DAT");
    EXPECT_EQ(failure_of([&] { ptr_write(base_, n); }), "Disk write error: Conference PTR file");
    EXPECT_EQ(failure_of([&] { idx_write(base_, n); }), "Disk write error: Conference IDX file");
  }
  // Refusal comes before a lock is tried, and the files keep their bytes; random_bytes gives the
  // same bytes again for the same seed.
  EXPECT_TRUE(fake_.lock_attempts().empty());
  EXPECT_EQ(contents("MWORK/MCONF.DAT"), random_bytes(256 * 2, 4));
  EXPECT_EQ(contents("MWORK/M0001.PTR"), random_bytes(239 * 2, 5));
  EXPECT_EQ(contents("MWORK/M0001.IDX"), random_bytes(16 * 2, 6));
}

TEST_F(ConferenceFilesTest, AHeaderFileHoldingTheLastRecordTakesNoFurtherHeader) {
  const std::string first = random_bytes(239, 7);
  put("MWORK/M0001.PTR", first);
  fs::resize_file(root_ / "MWORK" / "M0001.PTR", 32767u * 239u);
  ptr_open(base_, 1);
  ASSERT_EQ(ptr_count(base_), 32767);

  copy_text(base_.run_header.subject, "NEW.TIC");
  // The sum is made in int, so 32768 reaches ptr_write as it is and does not wrap to -32768.
  EXPECT_EQ(failure_of([&] { ptr_write(base_, ptr_count(base_) + 1); }),
            "Disk write error: Conference PTR file");
  EXPECT_EQ(fs::file_size(root_ / "MWORK" / "M0001.PTR"), 32767u * 239u);
  EXPECT_EQ(contents("MWORK/M0001.PTR").substr(0, 239), first);

  EXPECT_EQ(failure_of([&] { ptr_write(base_, 32767); }), "");
  // One lock in the whole test: the refused write took none, and record 32767 starts at 32766 *
  // 239.
  EXPECT_EQ(fake_.lock_attempts(),
            (std::vector<LockCall>{{base_.ptr_stream->fd(), 32766 * 239, 239}}));
}

// Writes that the file system cuts short (a full disk, a file-size limit) or refuses.
class FailingWritePlatform : public FakePlatform {
 public:
  explicit FailingWritePlatform(long result) : result_(result) {}
  // A negative result_ is returned as the error itself; otherwise it caps how many bytes are
  // passed on, so with 10 at most the first 10 bytes of a record go to the file.
  long write_at(int fd, const void* buffer, std::size_t size, std::int64_t offset) override {
    if (result_ < 0) return result_;
    return FakePlatform::write_at(fd, buffer, std::min(size, static_cast<std::size_t>(result_)),
                                  offset);
  }

 private:
  long result_;
};

TEST_F(ConferenceFilesTest, AFailedOrShortRecordWriteIsReported) {
  mconf_open(base_);
  ptr_open(base_, 1);
  idx_open(base_, 1);
  for (const long result : {long{-ENOSPC}, long{0}, long{10}}) {
    SCOPED_TRACE(result);
    // The streams were opened before this platform existed; their writes still go through it until
    // the end of this turn.
    FailingWritePlatform failing(result);
    EXPECT_EQ(failure_of([&] { mconf_write(base_, 1); }), "Disk write error: MCONF.DAT");
    EXPECT_EQ(failure_of([&] { ptr_write(base_, 1); }), "Disk write error: Conference PTR file");
    EXPECT_EQ(failure_of([&] { idx_write(base_, 1); }), "Disk write error: Conference IDX file");
  }
}

TEST_F(ConferenceFilesTest, AHeaderLandsAtItsRecordByteForByte) {
  const std::string before = random_bytes(239 * 3, 8);
  put("MWORK/M0001.PTR", before);
  ptr_open(base_, 1);
  MessageHeader& header = base_.run_header;
  copy_text(header.date_time, "03/05/24 09:07");
  copy_text(header.from_name, "Vornak Registered");
  copy_text(header.to_name, "John Doe");
  copy_text(header.subject, "NODELIST.TIC");
  header.conference_word = 0x1234;
  header.text_offset = 0x00012345;
  header.message_number = 0x89ABCDEF;
  copy_text(header.attached_file, "NODELIST.Z34");

  ptr_write(base_, 2);

  // Built from byte offsets and not from MessageHeader, so a field that moved would show. Bytes
  // not named stay zero, among them the NUL behind the date, which takes 0 to 13 while the next
  // field starts at 15.
  std::string expected(239, '\0');
  expected.replace(0, 14, "03/05/24 09:07");
  expected.replace(15, 17, "Vornak Registered");
  expected.replace(46, 8, "John Doe");
  expected.replace(77, 12, "NODELIST.TIC");
  expected.replace(118, 2, le16(0x1234));
  expected.replace(146, 4, le32(0x00012345));
  expected.replace(150, 4, le32(0x89ABCDEF));
  expected.replace(158, 12, "NODELIST.Z34");
  const std::string after = contents("MWORK/M0001.PTR");
  EXPECT_EQ(hex(after.substr(239, 239)), hex(expected));
  EXPECT_EQ(after.substr(0, 239), before.substr(0, 239));
  EXPECT_EQ(after.substr(478), before.substr(478));
  EXPECT_EQ(fake_.lock_attempts(), (std::vector<LockCall>{{base_.ptr_stream->fd(), 239, 239}}));
  EXPECT_EQ(fake_.unlocks(), fake_.lock_attempts());
}

TEST_F(ConferenceFilesTest, AConferenceRecordReadAndWrittenBackKeepsItsOpaqueBytes) {
  const std::string before = random_bytes(256 * 3, 9);
  put("MWORK/MCONF.DAT", before);
  mconf_open(base_);
  mconf_read(base_, 2);
  // The number lies at offset 102 of the record, lowest byte first. The casts to unsigned char
  // keep a byte such as 0xFF from being added as -1 where char is signed.
  EXPECT_EQ(base_.conference_record.high_message_number.value(),
            0x01000000U * static_cast<unsigned char>(before[256 + 105]) +
                0x10000U * static_cast<unsigned char>(before[256 + 104]) +
                0x100U * static_cast<unsigned char>(before[256 + 103]) +
                static_cast<unsigned char>(before[256 + 102]));
  mconf_write(base_, 2);
  EXPECT_EQ(contents("MWORK/MCONF.DAT"), before);
  const int fd = base_.mconf_stream->fd();
  EXPECT_EQ(fake_.lock_attempts(), (std::vector<LockCall>{{fd, 256, 256}, {fd, 256, 256}}));

  base_.conference_record.high_message_number = 0x01020304;
  mconf_write(base_, 2);
  std::string expected = before;
  expected.replace(256 + 102, 4, "\x04\x03\x02\x01");
  EXPECT_EQ(contents("MWORK/MCONF.DAT"), expected);
}

TEST_F(ConferenceFilesTest, SearchesOfAnEmptyIndexReadNothing) {
  idx_open(base_, 1);
  fake_.clear_records();
  EXPECT_EQ(idx_find(base_, 10), RECORD_NOT_FOUND);
  EXPECT_EQ(idx_find_at_or_after(base_, 10), RECORD_NOT_FOUND);
  EXPECT_TRUE(fake_.lock_attempts().empty());
}

TEST_F(ConferenceFilesTest, SearchesOfAnIndexInAscendingOrder) {
  put_index(1, {10, 20, 30});
  idx_open(base_, 1);
  struct Case {
    std::int32_t key;
    std::int16_t exact;
    std::int16_t at_or_after;
  };
  // -1 stands for RECORD_NOT_FOUND. Key 25 lies between entries 2 and 3, so there is no exact
  // match and entry 3 is the first at or after it; 35 lies past the end and both searches fail.
  const Case cases[] = {{5, -1, 1},  {10, 1, 1}, {15, -1, 2}, {20, 2, 2},
                        {25, -1, 3}, {30, 3, 3}, {35, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(idx_find(base_, c.key), c.exact);
    EXPECT_EQ(idx_find_at_or_after(base_, c.key), c.at_or_after);
  }
}

// Each probe locks exactly its own 16 bytes; the order of the probes shows the search's path.
TEST_F(ConferenceFilesTest, SearchesProbeOneEntryAtATime) {
  put_index(1, {10, 20, 30, 40, 50, 60, 70});
  idx_open(base_, 1);
  const int fd = base_.idx_stream->fd();
  fake_.clear_records();
  EXPECT_EQ(idx_find(base_, 65), RECORD_NOT_FOUND);
  // Halving the range 1 to 7: entry 4 holds 40, entry 6 holds 60, entry 7 holds 70, and then
  // nothing is left. Entry n is locked at (n - 1) * 16.
  EXPECT_EQ(fake_.lock_attempts(),
            (std::vector<LockCall>{{fd, 3 * 16, 16}, {fd, 5 * 16, 16}, {fd, 6 * 16, 16}}));

  fake_.clear_records();
  // The same three probes, then entry 7 once more: the entry returned is read again at the end, so
  // that index_entry holds it.
  EXPECT_EQ(idx_find_at_or_after(base_, 65), 7);
  EXPECT_EQ(fake_.lock_attempts(),
            (std::vector<LockCall>{
                {fd, 3 * 16, 16}, {fd, 5 * 16, 16}, {fd, 6 * 16, 16}, {fd, 6 * 16, 16}}));
  EXPECT_EQ(base_.index_entry.message_number.value(), 70);
}

TEST_F(ConferenceFilesTest, MessageNumbersCompareAsSigned) {
  // Read as unsigned, 0x80000000 would be the largest number here and the index out of order. As
  // signed the entries are INT32_MIN, -1, 0 and 5, so a search for 1 stops at entry 4.
  put_index(1, {0x80000000U, 0xFFFFFFFFU, 0, 5});
  idx_open(base_, 1);
  EXPECT_EQ(idx_find(base_, INT32_MIN), 1);
  EXPECT_EQ(idx_find(base_, -1), 2);
  EXPECT_EQ(idx_find(base_, 0), 3);
  EXPECT_EQ(idx_find_at_or_after(base_, -100), 2);
  EXPECT_EQ(idx_find_at_or_after(base_, 1), 4);
}

// With repeated numbers the probes decide which equal entry is found: here the first probe
// meets the fourth entry, while a search for the lowest equal entry would give the second.
TEST_F(ConferenceFilesTest, OfSeveralEqualEntriesTheFirstProbedIsFound) {
  put_index(1, {10, 20, 20, 20, 20, 20, 30});
  idx_open(base_, 1);
  EXPECT_EQ(idx_find(base_, 20), 4);
  EXPECT_EQ(base_.index_entry.from_checksum.value(), 0xA0000003U);
  EXPECT_EQ(idx_find_at_or_after(base_, 20), 4);
  // The probes meet entry 4 (20), entry 2 (20) and entry 1 (10), so the last one probed is not the
  // answer; index_entry must still end up with entry 2, whose checksum is 0xA0000001.
  EXPECT_EQ(idx_find_at_or_after(base_, 15), 2);
  EXPECT_EQ(base_.index_entry.from_checksum.value(), 0xA0000001U);
}

TEST_F(ConferenceFilesTest, ASearchEndsWithNotFoundWhenAnEntryCannotBeRead) {
  put_index(1, {10, 20, 30});
  idx_open(base_, 1);
  // SHARE_ATTEMPTS refusals use up the tries for one lock, so the first probe fails; it would have
  // met entry 2, which holds 20. The first search spends them, so they are set again for the
  // second.
  fake_.refuse_locks(SHARE_ATTEMPTS, EAGAIN);
  EXPECT_EQ(idx_find(base_, 20), RECORD_NOT_FOUND);
  fake_.refuse_locks(SHARE_ATTEMPTS, EAGAIN);
  EXPECT_EQ(idx_find_at_or_after(base_, 20), RECORD_NOT_FOUND);
}

}  // namespace
}  // namespace vornak
