/*
 * Checks how the system files of a bulletin board's message base are read, written, counted and
 * locked, how a user is found by name checksum, and how a message is credited to sender and
 * recipient. Several tests take a snapshot of the base, run an operation and compare it with a
 * second one, so that a byte written in the wrong place shows as well as a missing one.
 * FakePlatform records locks, opens and pauses, and refuses locks or opens on demand, which makes
 * a busy file repeatable. Failures are compared by their exact message text.
 */
#include "msgbase/system_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec/crc32.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/message_base.hpp"
#include "msgbase/other_tools.hpp"
#include "msgbase/records.hpp"
#include "support/bbs_fixture.hpp"
#include "support/bytes.hpp"
#include "support/failure.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"

namespace vornak {
namespace {

using test::failure_of;
namespace fs = std::filesystem;
using test::BbsFixture;
using test::bytes_of;
using test::FakePlatform;
using test::first_difference;
using test::FixtureOptions;
using test::hex;
using test::LockCall;
using test::patched;
using test::random_bytes;
using test::write_file;

UserIndexEntry index_entry(std::uint32_t checksum, std::int16_t user) {
  UserIndexEntry entry{};
  entry.name_checksum = checksum;
  entry.user_number = user;
  return entry;
}

// Three users, the first with an alias, in a base of 3 conferences and 2 file areas: a user's
// supplement is 34 bytes, its conference k entry at (k - 1) * 10 and the file areas at 30.
FixtureOptions three_users() {
  FixtureOptions options;
  options.conferences = 3;
  options.file_areas = 2;
  options.alias_enable = true;
  // The last two numbers are the starting counters that crediting raises: messages sent, 32 bits
  // in USERS.DAT, and messages received, 16 bits in each conference entry of USERS.SUP. Bob's are
  // at their maximum, so one more message must take both to zero.
  options.users = {{"Ann Archer", "Annie", 0x01020304, 0x0506},
                   {"Bob Baker", "", 0xFFFFFFFF, 0xFFFF},
                   {"Cy Carter", "", 7, 9}};
  return options;
}

class SystemFilesTest : public ::testing::Test {
 protected:
  // Replaces the base of an earlier call, so a reference from that call is no longer valid. The
  // records are cleared after opening, so that a test counts the locks of its own calls and not
  // those of base_open.
  MessageBase& open(const BbsFixture& bbs) {
    base_.emplace(bbs.root());
    base_open(*base_);
    fake_.clear_records();
    return *base_;
  }

  // Members are destroyed in reverse order, so the fake platform, declared first, outlives the
  // base and is still there while the base closes its files.
  FakePlatform fake_;
  test::ScopedShareActive sharing_{0};
  std::optional<MessageBase> base_;
};

// --- search ---------------------------------------------------------------------------------

TEST(UserIndexSearch, ProbesAsTheBinarySearchDoes) {
  const std::vector<UserIndexEntry> ten_twenty_thirty = {index_entry(10, 7), index_entry(20, 8),
                                                         index_entry(30, 9)};
  // As unsigned numbers a checksum with its top bit set sorts above all others.
  const std::vector<UserIndexEntry> high_bits = {index_entry(10, 1), index_entry(0x7FFFFFFF, 2),
                                                 index_entry(0x80000000, 3),
                                                 index_entry(0xFFFFFFFF, 4)};
  // Of equal checksums the first entry that a probe meets wins: here the middle one.
  const std::vector<UserIndexEntry> equal = {index_entry(5, 1), index_entry(5, 2),
                                             index_entry(5, 3)};
  // The number of probes is checked along with the result because it pins down which middle is
  // taken: of four entries the second is met first, so 0x7FFFFFFF takes one probe, 0x80000000 two
  // and 0xFFFFFFFF three. With equal checksums that choice decides which user is found.
  struct Case {
    const std::vector<UserIndexEntry>* index;
    std::uint32_t key;
    std::int16_t user;
    int probes;
  };
  // A signed comparison would fail on the high_bits rows: after the first probe, at 0x7FFFFFFF,
  // the key 0x80000000 would count as negative, send the search to the left and miss user 3. The
  // key 25 falls between two entries and must end as a miss after probing 20 and 30.
  const Case cases[] = {
      {&ten_twenty_thirty, 20, 8, 1}, {&ten_twenty_thirty, 30, 9, 2},
      {&ten_twenty_thirty, 10, 7, 2}, {&ten_twenty_thirty, 25, -1, 2},
      {&ten_twenty_thirty, 5, -1, 2}, {&ten_twenty_thirty, 31, -1, 2},
      {&high_bits, 0x80000000, 3, 2}, {&high_bits, 0xFFFFFFFF, 4, 3},
      {&high_bits, 0x7FFFFFFF, 2, 1}, {&equal, 5, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Starts at a value no search can report, so a search that leaves the count unset fails the
    // test.
    int probes = -1;
    EXPECT_EQ(user_index_search(*c.index, c.key, &probes), c.user);
    EXPECT_EQ(probes, c.probes);
  }
}

TEST(UserIndexSearch, AnEmptyIndexIsNotRead) {
  int probes = -1;
  EXPECT_EQ(user_index_search({}, 20, &probes), USER_NOT_FOUND);
  EXPECT_EQ(probes, 0);
}

TEST(UserFind, NameFirstThenAliasOnlyWhenEnabledAndLoaded) {
  // Nothing is opened here: user_find works on the indexes in memory, which the test fills by
  // hand. Checksum 100 is in both, so user 1 shows that the name index goes first; 200 is an alias
  // alone.
  MessageBase base("/nonexistent");
  base.name_index = {index_entry(100, 1)};
  base.alias_index = {index_entry(100, 2), index_entry(200, 3)};
  base.alias_index_loaded = true;
  base.sysdat1.alias_enable = 1;
  EXPECT_EQ(user_find(base, 100), 1);
  EXPECT_EQ(user_find(base, 200), 3);
  EXPECT_EQ(user_find(base, 300), USER_NOT_FOUND);

  base.sysdat1.alias_enable = 0;
  EXPECT_EQ(user_find(base, 200), USER_NOT_FOUND);

  base.sysdat1.alias_enable = 1;
  // The alias entries are still in memory, but without the loaded flag they must not be consulted,
  // even with aliases enabled.
  base.alias_index_loaded = false;
  EXPECT_EQ(user_find(base, 200), USER_NOT_FOUND);
}

// --- crediting ------------------------------------------------------------------------------

TEST_F(SystemFilesTest, CreditChangesExactlyTheCountersOfTheUsersFound) {
  // Stands in for a null name in the cases below: a checksum that matches no user, for which no
  // counter may change.
  const std::uint32_t nobody = name_crc32("Nobody At All");
  struct Case {
    const char* sender;
    const char* recipient;
    std::int16_t conference;
    // offset and new bytes in USERS.DAT and USERS.SUP; a negative offset: no change
    long sent_at;
    const char* sent;
    long received_at;
    const char* received;
  };
  // Offsets are record start plus field. Cy is user 3, so the sent counter is at 2 * 256 + 181 in
  // USERS.DAT; for conference 2 the received counter is at 2 * 34 + 10 + 8 in USERS.SUP. The bytes
  // are little-endian: 0x01020304 plus one is 05 03 02 01.
  const Case cases[] = {
      {nullptr, nullptr, 1, -1, "", -1, ""},
      {"Cy Carter", nullptr, 1, 2 * 256 + 181, "08 00 00 00", -1, ""},
      {nullptr, "Cy Carter", 2, -1, "", 2 * 34 + 10 + 8, "0a 00"},
      {"Ann Archer", "Ann Archer", 3, 181, "05 03 02 01", 20 + 8, "07 05"},
      {"Annie", "Annie", 1, 181, "05 03 02 01", 8, "07 05"},                          // the alias
      {"Bob Baker", "Bob Baker", 3, 256 + 181, "00 00 00 00", 34 + 20 + 8, "00 00"},  // wraps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sender ? c.sender : "-") + " to " +
                 (c.recipient ? c.recipient : "-"));
    BbsFixture bbs(three_users());
    MessageBase& base = open(bbs);
    // The expected state is the whole base as it was, patched at the counters due to change. Any
    // other altered byte, in these files or another, makes the comparison fail.
    test::Snapshot expected = bbs.snapshot();
    if (c.sent_at >= 0) {
      std::string& users = expected[bbs.bbs_file("MWORK/USERS.DAT")];
      users = patched(users, static_cast<std::size_t>(c.sent_at), c.sent);
    }
    if (c.received_at >= 0) {
      std::string& sup = expected[bbs.bbs_file("MWORK/USERS.SUP")];
      sup = patched(sup, static_cast<std::size_t>(c.received_at), c.received);
    }

    credit_message(base, c.sender ? name_crc32(c.sender) : nobody,
                   c.recipient ? name_crc32(c.recipient) : nobody, c.conference);
    // The base is destroyed before the second snapshot, so that whatever closing it does to the
    // files is compared too.
    base_.reset();
    EXPECT_EQ(first_difference(expected, bbs.snapshot()), "");
  }
}

TEST_F(SystemFilesTest, CreditRefusesAConferenceOutsideTheBase) {
  BbsFixture bbs(three_users());
  MessageBase& base = open(bbs);
  const test::Snapshot before = bbs.snapshot();
  // Conferences count from 1 and this base has 3, so 0 and 4 are the nearest numbers outside. Both
  // users exist, so the unchanged snapshot shows that the refusal comes before either counter is
  // written.
  for (const std::int16_t conference : {0, 4, -1}) {
    SCOPED_TRACE(conference);
    EXPECT_EQ(failure_of([&] {
                credit_message(base, name_crc32("Ann Archer"), name_crc32("Bob Baker"), conference);
              }),
              "Invalid conference number!\n");
  }
  EXPECT_EQ(first_difference(before, bbs.snapshot()), "");
}

// --- record layouts -------------------------------------------------------------------------

// A read fills the buffer with exactly the record's bytes, and writing it back leaves every file
// as it was: the opaque ranges are carried, and nothing lands at another record's place.
TEST_F(SystemFilesTest, ReadsTakeTheRecordsBytesAndWritesCarryThemBack) {
  BbsFixture bbs(three_users());
  const std::string node_directory = bbs.path("NODE1");
  fs::create_directory(node_directory);
  // These files are longer than the 256-byte record, so the final snapshot also shows that a write
  // leaves the 44 bytes behind it alone. The same arguments to random_bytes give the same bytes
  // again for the checks below.
  for (const char* name : {"SYSDAT2.DAT", "NODE.DAT", "DOORS.TMP"})
    write_file(node_directory + "/" + name, random_bytes(300, 9));
  MessageBase& base = open(bbs);
  const test::Snapshot before = bbs.snapshot();
  const std::string users = bbs.file_bytes(bbs.bbs_file("MWORK/USERS.DAT"));
  const std::string sup = bbs.file_bytes(bbs.bbs_file("MWORK/USERS.SUP"));
  const std::string areas = bbs.file_bytes(bbs.bbs_file("MWORK/FAREA.DAT"));

  for (std::int16_t user = 1; user <= 3; ++user) {
    SCOPED_TRACE(user);
    const auto at = static_cast<std::size_t>(user - 1);
    users_read(base, user);
    EXPECT_EQ(hex(bytes_of(base.user)), hex(users.substr(at * 256, 256)));
    users_write(base, user);
    usersup_read(base, user);
    // The supplement is held as two arrays, three conference entries of 10 bytes and two file-area
    // entries of 2, which lie one after the other in the file and make up its 34 bytes.
    std::string supplement;
    for (const auto& entry : base.sup_conferences) supplement += bytes_of(entry);
    for (const auto& entry : base.sup_file_areas) supplement += bytes_of(entry);
    EXPECT_EQ(hex(supplement), hex(sup.substr(at * 34, 34)));
    usersup_write(base, user);
  }
  farea_open(base);
  farea_read(base, 2);
  EXPECT_EQ(bytes_of(base.file_area), areas.substr(1280, 1280));
  EXPECT_EQ(farea_write(base, 2), 1);
  base.farea_stream.reset();

  sysdat1_read(base);
  EXPECT_EQ(bytes_of(base.sysdat1), bbs.file_bytes(bbs.bbs_file("SYSDAT1.DAT")));
  sysdat1_write(base);
  doors_read(base, node_directory);
  EXPECT_EQ(bytes_of(base.doors), random_bytes(300, 9).substr(0, 256));
  doors_write(base, node_directory);
  // The SYSDAT2.DAT and NODE.DAT calls take no directory and use the current one, while the
  // DOORS.TMP calls are given theirs. The current directory belongs to the whole process, so it is
  // put back afterwards.
  const std::string started_in = fs::current_path().string();
  fs::current_path(node_directory);
  sysdat2_read(base);
  sysdat2_write(base);
  node_read(base);
  node_write(base);
  fs::current_path(started_in);
  EXPECT_EQ(bytes_of(base.sysdat2), random_bytes(300, 9).substr(0, 256));
  EXPECT_EQ(bytes_of(base.node), random_bytes(300, 9).substr(0, 256));

  base_.reset();
  EXPECT_EQ(first_difference(before, bbs.snapshot()), "");
}

TEST_F(SystemFilesTest, SupplementPartsAreLockedSeparatelyAndOnlyWhenPresent) {
  struct Case {
    int conferences;
    int file_areas;
    std::vector<std::pair<std::int64_t, std::int64_t>> regions;  // of user 2's read and write
  };
  // User 2's supplement starts one supplement length into the file, and that length is 10 bytes a
  // conference plus 2 a file area. With 3 and 2 it starts at 34, with the file areas at 34 + 30 =
  // 64; without conferences it is 4 bytes long and starts at 4. An absent part must not produce a
  // lock of length zero.
  const Case cases[] = {
      {3, 2, {{34, 30}, {64, 4}}},
      {0, 2, {{4, 4}}},
      {3, 0, {{30, 30}}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.conferences) + " conferences, " + std::to_string(c.file_areas) +
                 " file areas");
    FixtureOptions options = three_users();
    options.conferences = c.conferences;
    options.file_areas = c.file_areas;
    BbsFixture bbs(options);
    MessageBase& base = open(bbs);
    const int fd = base.usersup_stream->fd();
    std::vector<LockCall> expected;
    for (const auto& [offset, length] : c.regions) expected.push_back({fd, offset, length});

    usersup_read(base, 2);
    EXPECT_EQ(fake_.lock_attempts(), expected);
    // Cleared so that the write's locks are compared alone; they must be the same regions in the
    // same order as the read's.
    fake_.clear_records();
    usersup_write(base, 2);
    EXPECT_EQ(fake_.lock_attempts(), expected);
  }
}

TEST_F(SystemFilesTest, RecordCountsAreWholeRecords) {
  BbsFixture bbs(three_users());
  MessageBase base(bbs.root());
  const std::string areas = bbs.path(bbs.bbs_file("MWORK/FAREA.DAT"));
  // A record is 1280 bytes and a partial one at the end is not counted: 2600 bytes hold two and 40
  // bytes over, 1279 hold none.
  for (const auto& [length, count] :
       std::vector<std::pair<std::uintmax_t, std::int32_t>>{{2600, 2}, {1279, 0}, {0, 0}}) {
    SCOPED_TRACE(length);
    fs::resize_file(areas, length);
    farea_open(base);
    EXPECT_EQ(farea_count(base), count);
  }
  fs::remove(bbs.path(bbs.bbs_file("MWORK/USERS.DAT")));
  users_open(base);
  EXPECT_EQ(users_count(base), 0);
}

// --- failures -------------------------------------------------------------------------------

TEST_F(SystemFilesTest, SingleRecordFilesMustExistAndHoldAWholeRecord) {
  BbsFixture bbs(three_users());
  MessageBase base(bbs.root());
  const std::string node_directory = bbs.path("NODE1");
  fs::create_directory(node_directory);
  const std::string started_in = fs::current_path().string();
  fs::current_path(node_directory);
  struct Case {
    std::function<void()> operation;
    const char* message;
  };
  const Case missing[] = {
      {[&] { sysdat2_read(base); }, "Unable to open: SYSDAT2.DAT"},
      {[&] { sysdat2_write(base); }, "Unable to open: SYSDAT2.DAT"},
      {[&] { node_read(base); }, "Unable to open: NODE.DAT"},
      {[&] { node_write(base); }, "Unable to open: NODE.DAT"},
      {[&] { doors_read(base, node_directory); }, "Unable to open: DOORS.TMP"},
      {[&] { doors_write(base, node_directory); }, "Unable to open: DOORS.TMP"},
  };
  for (const Case& c : missing) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(failure_of(c.operation), c.message);
  }
  // The failed writes must not have created the files they were to write.
  EXPECT_TRUE(fs::is_empty(node_directory));
  fs::current_path(started_in);

  const std::string sysdat1 = bbs.path(bbs.bbs_file("SYSDAT1.DAT"));
  // One byte short of the 256-byte record: the file opens, so the failure is a read error and not
  // an open error.
  fs::resize_file(sysdat1, 255);
  EXPECT_EQ(failure_of([&] { sysdat1_read(base); }), "Disk read error: SYSDAT1.DAT");
  fs::remove(sysdat1);
  EXPECT_EQ(failure_of([&] { sysdat1_read(base); }), "Unable to open: SYSDAT1.DAT");
  EXPECT_EQ(failure_of([&] { sysdat1_write(base); }), "Unable to open: SYSDAT1.DAT");
  EXPECT_FALSE(fs::exists(sysdat1));
}

// Unlike the single-record files, which must exist already, these three are created by their open
// calls and then count as holding no records.
TEST_F(SystemFilesTest, MissingRecordFilesAreCreatedEmpty) {
  BbsFixture bbs(three_users());
  MessageBase base(bbs.root());
  for (const char* name : {"MWORK/FAREA.DAT", "MWORK/USERS.DAT", "MWORK/USERS.SUP"})
    fs::remove(bbs.path(name));
  farea_open(base);
  users_open(base);
  usersup_open(base);
  EXPECT_EQ(farea_count(base), 0);
  EXPECT_EQ(users_count(base), 0);
  for (const char* name : {"MWORK/FAREA.DAT", "MWORK/USERS.DAT", "MWORK/USERS.SUP"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::file_size(bbs.path(name)), 0u);
  }
}

TEST_F(SystemFilesTest, AUsersDatHeldByAnotherNodeIsLeftAlone) {
  BbsFixture bbs(three_users());
  MessageBase base(bbs.root());
  const test::Snapshot before = bbs.snapshot();
  // Each attempt is refused as busy, so the open gives up after the last one, with a pause
  // recorded for every attempt. A busy file must not be treated like a missing one, which would be
  // created empty.
  fake_.refuse_opens(SHARE_ATTEMPTS, EBUSY);
  EXPECT_EQ(failure_of([&] { users_open(base); }), "Unable to open: USERS.DAT");
  EXPECT_EQ(fake_.open_attempts(), SHARE_ATTEMPTS);
  EXPECT_EQ(fake_.pauses(), std::vector<unsigned>(SHARE_ATTEMPTS, SHARE_PAUSE_MS));
  EXPECT_EQ(first_difference(before, bbs.snapshot()), "");
}

TEST_F(SystemFilesTest, AShortSupplementIsAReadError) {
  // User 3's supplement starts at 68: its conference part ends at 98, its file-area part at 102.
  for (const std::uintmax_t length : {100u, 97u}) {
    SCOPED_TRACE(length);
    BbsFixture bbs(three_users());
    MessageBase& base = open(bbs);
    fs::resize_file(bbs.path("MWORK/USERS.SUP"), length);
    EXPECT_EQ(failure_of([&] { usersup_read(base, 3); }), "Disk read error: USERS.SUP");
  }
}

// A record number the BBS's 16-bit word cannot hold would wrap onto another user's record; a
// record beyond the end of the file is no record; a write that cannot be made is not passed over.
TEST_F(SystemFilesTest, RecordTransfersThatCannotBeMadeEndTheRun) {
  BbsFixture bbs(three_users());
  MessageBase& base = open(bbs);
  farea_open(base);
  const test::Snapshot before = bbs.snapshot();
  struct Case {
    std::function<void(std::int32_t)> transfer;
    const char* message;
  };
  const Case cases[] = {
      {[&](std::int32_t n) { users_read(base, n); }, "Disk read error: USERS.DAT"},
      {[&](std::int32_t n) { users_write(base, n); }, "Disk write error: USERS.DAT"},
      {[&](std::int32_t n) { usersup_read(base, n); }, "Disk read error: USERS.SUP"},
      {[&](std::int32_t n) { usersup_write(base, n); }, "Disk write error: USERS.SUP"},
      {[&](std::int32_t n) { farea_read(base, n); }, "Disk read error: FAREA.DAT"},
      {[&](std::int32_t n) { farea_write(base, n); }, "Disk write error: FAREA.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Cut to 16 bits, 65537 would become 1 and reach the first user's record, and 32768 would
    // become negative.
    for (const std::int32_t n : {0, -1, 32768, 65537}) {
      SCOPED_TRACE(n);
      EXPECT_EQ(failure_of([&] { c.transfer(n); }), c.message);
    }
    share_active = 1;
    // Record 1 exists in each file, so here the failure comes from the lock alone: as many
    // refusals as there are attempts use up every retry.
    fake_.refuse_locks(SHARE_ATTEMPTS, EAGAIN);
    EXPECT_EQ(failure_of([&] { c.transfer(1); }), c.message);
  }
  // The reads alone are tried past the end: record 4 is beyond both the three users and the two
  // file areas.
  for (const Case& c : {cases[0], cases[2], cases[4]})
    EXPECT_EQ(failure_of([&] { c.transfer(4); }), c.message);
  base_.reset();
  EXPECT_EQ(first_difference(before, bbs.snapshot()), "");
}

TEST_F(SystemFilesTest, AGivenUpSingleRecordWriteIsAWriteError) {
  BbsFixture bbs(three_users());
  MessageBase& base = open(bbs);
  const test::Snapshot before = bbs.snapshot();
  fake_.refuse_locks(SHARE_ATTEMPTS, EAGAIN);
  // Gives the buffer a value for the write to carry, so the snapshot can show whether any of it
  // reached the file although the lock was never granted.
  base.sysdat1.message_count = 77;
  EXPECT_EQ(failure_of([&] { sysdat1_write(base); }), "Disk write error: SYSDAT1.DAT");
  EXPECT_EQ(first_difference(before, bbs.snapshot()), "");
}

}  // namespace
}  // namespace vornak
