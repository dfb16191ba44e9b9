// The hold book of the configuration mode, over the fake's wall clock: when a held .tic file was
// first seen, kept from run to run for the same file and afresh for a new delivery under its name,
// and when its hold expires. The book's lines are golden: FIRST_SEEN DEVICE INODE NAME.
#include "driver/hold_book.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/fake_platform.hpp"
#include "support/files.hpp"

namespace vornak {
namespace {

constexpr std::int64_t HOUR = 3600;
constexpr std::int64_t NOW = 1'766'650'000;  // the fake's wall clock when a test starts
constexpr const char* STEM = ".vornak-1A2B3C4D";

platform::FileStatus delivery(std::uint64_t inode) {
  platform::FileStatus identity;
  identity.kind = platform::EntryKind::regular;
  identity.device = 2049;
  identity.inode = inode;
  return identity;
}

class HoldBookTest : public ::testing::Test {
 protected:
  HoldBookTest() { fake_.set_wall_seconds(NOW); }

  std::string book_path() const { return dir_.path() + "/" + STEM + ".holds"; }

  // The book as a run of hold_hours reads it.
  HoldBook opened(int hold_hours = 48) {
    HoldBook book(hold_hours);
    const platform::Errno error = book.open(dir_.path(), STEM, STEM);
    EXPECT_TRUE(error.ok()) << error.number();
    return book;
  }

  void save(const HoldBook& book) {
    const platform::Errno error = book.save();
    ASSERT_TRUE(error.ok()) << error.number();
  }

  test::FakePlatform fake_;
  test::TempDir dir_;
};

// No book yet: the first sight is now, recorded with the file's identity, and a hold of 48 hours
// has not expired at once.
TEST_F(HoldBookTest, AFreshHoldStartsNowAndIsWrittenWithTheFilesIdentity) {
  HoldBook book = opened();
  EXPECT_EQ(book.path(), book_path());
  EXPECT_FALSE(book.held_too_long("NODE.TIC", delivery(131077)));
  save(book);
  EXPECT_EQ(test::read_file(book_path()), "1766650000\t2049\t131077\tNODE.TIC\n");
}

// The same file seen by later runs keeps its first sight, so its hold expires 48 hours after it,
// not after the last run; the hour before that it is still held.
TEST_F(HoldBookTest, TheSameFileKeepsItsFirstSightUntilTheHoldExpires) {
  test::write_file(book_path(), "1766650000\t2049\t131077\tNODE.TIC\n");
  const struct {
    std::int64_t now;
    bool expired;
  } cases[] = {
      {NOW + HOUR, false},
      {NOW + 48 * HOUR - 1, false},
      {NOW + 48 * HOUR, true},
      {NOW + 100 * HOUR, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now - NOW);
    fake_.set_wall_seconds(c.now);
    HoldBook book = opened();
    EXPECT_EQ(book.held_too_long("NODE.TIC", delivery(131077)), c.expired);
    save(book);
    EXPECT_EQ(test::read_file(book_path()), "1766650000\t2049\t131077\tNODE.TIC\n");
  }
}

// A hold of 0 hours expires at the first sight: the .tic is set aside by the run that holds it.
TEST_F(HoldBookTest, AHoldOfNoHoursExpiresAtOnce) {
  HoldBook book = opened(0);
  EXPECT_TRUE(book.held_too_long("NODE.TIC", delivery(131077)));
}

// Another file under the name (a new delivery: another inode, or the same inode on another
// device) is held from now, not from the first sight of the file it replaced.
TEST_F(HoldBookTest, ANewDeliveryUnderTheSameNameIsHeldAfresh) {
  for (const char* line :
       {"1766000000\t2049\t999\tNODE.TIC\n", "1766000000\t77\t131077\tNODE.TIC\n"}) {
    SCOPED_TRACE(line);
    test::write_file(book_path(), line);
    HoldBook book = opened();
    EXPECT_FALSE(book.held_too_long("NODE.TIC", delivery(131077)));
    save(book);
    EXPECT_EQ(test::read_file(book_path()), "1766650000\t2049\t131077\tNODE.TIC\n");
  }
}

// A first sight after now was written under a clock set ahead: it counts as now, so that the .tic
// is held for 48 hours from now and not silently until the clock catches up.
TEST_F(HoldBookTest, AFirstSightInTheFutureCountsAsNow) {
  test::write_file(book_path(), "1767650000\t2049\t131077\tNODE.TIC\n");
  HoldBook book = opened();
  EXPECT_FALSE(book.held_too_long("NODE.TIC", delivery(131077)));
  save(book);
  EXPECT_EQ(test::read_file(book_path()), "1766650000\t2049\t131077\tNODE.TIC\n");

  fake_.set_wall_seconds(NOW + 48 * HOUR);
  EXPECT_TRUE(opened().held_too_long("NODE.TIC", delivery(131077)));
}

// A last line that a kill cut short (no newline), and lines that are not four readable fields,
// are passed over: their .tic files are held afresh, and the whole lines around them still count.
TEST_F(HoldBookTest, TornAndUnreadableLinesArePassedOver) {
  test::write_file(book_path(),
                   "1766000000\t2049\t1\tA.TIC\n"
                   "17660x0000\t2049\t2\tB.TIC\n"
                   "1766000000\t2049\t3\n"
                   "1766000000\t2049\t4\tD.TIC\n"
                   "1766000000\t2049\t5\tE.TIC");
  HoldBook book = opened(1);
  EXPECT_TRUE(book.held_too_long("A.TIC", delivery(1)));
  EXPECT_FALSE(book.held_too_long("B.TIC", delivery(2)));
  EXPECT_TRUE(book.held_too_long("D.TIC", delivery(4)));
  // Without its newline the last line may have lost the end of its name: it does not count.
  EXPECT_FALSE(book.held_too_long("E.TIC", delivery(5)));
}

// The book keeps only what this run holds: a .tic no longer seen, or let go (set aside), is not
// written again; the lines are in the order of the names.
TEST_F(HoldBookTest, TheBookIsWrittenAnewWithWhatThisRunHolds) {
  test::write_file(book_path(), "1766000000\t2049\t1\tGONE.TIC\n1766000000\t2049\t2\tLATE.TIC\n");
  HoldBook book = opened();
  EXPECT_FALSE(book.held_too_long("NEW.TIC", delivery(3)));
  EXPECT_TRUE(book.held_too_long("LATE.TIC", delivery(2)));
  EXPECT_FALSE(book.held_too_long("AGAIN.TIC", delivery(4)));
  book.let_go("AGAIN.TIC");
  save(book);
  EXPECT_EQ(test::read_file(book_path()),
            "1766000000\t2049\t2\tLATE.TIC\n1766650000\t2049\t3\tNEW.TIC\n");
}

// The book of the release before (under the stem of the inbound's path) is read when this one is
// not there, and goes once this one is written.
TEST_F(HoldBookTest, TheBookOfTheReleaseBeforeIsReadOnceAndRemoved) {
  const std::string legacy = dir_.path() + "/.vornak-00C0FFEE.holds";
  test::write_file(legacy, "1766000000\t2049\t1\tA.TIC\n");
  HoldBook book(1);
  ASSERT_TRUE(book.open(dir_.path(), STEM, ".vornak-00C0FFEE").ok());
  EXPECT_TRUE(book.held_too_long("A.TIC", delivery(1)));
  save(book);
  EXPECT_EQ(test::read_file(book_path()), "1766000000\t2049\t1\tA.TIC\n");
  EXPECT_FALSE(test::exists_as_named(legacy));
}

// A book that is no regular file, or larger than any run writes, is not read: the run must not
// go on without it (it would hold every .tic afresh).
TEST_F(HoldBookTest, ABookThatCannotBeReadIsRefused) {
  std::filesystem::create_directory(book_path());
  EXPECT_EQ(HoldBook(48).open(dir_.path(), STEM, STEM).number(), EISDIR);
  std::filesystem::remove(book_path());

  test::write_file(book_path(), "");
  std::filesystem::resize_file(book_path(), HOLDS_MOST_BYTES + 1);
  EXPECT_EQ(HoldBook(48).open(dir_.path(), STEM, STEM).number(), EFBIG);
}

}  // namespace
}  // namespace vornak
