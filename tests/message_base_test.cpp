/*
 * Checks what base_open loads into a MessageBase, which streams it leaves open and how it fails,
 * on BBS trees that BbsFixture lays out from a set of options. A typical test takes three_users(),
 * changes an option or damages a file on disk, then opens the base and compares its fields with
 * the expected counts or with the raw bytes of the files. The order matters: damage has to be done
 * after the fixture has written its files and before base_open reads them. Descriptor leaks are
 * found by comparing open_descriptors() before, during and after the life of a base.
 */
#include "msgbase/message_base.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/error_hook.hpp"
#include "msgbase/records.hpp"
#include "msgbase/system_files.hpp"
#include "support/bbs_fixture.hpp"
#include "support/bytes.hpp"
#include "support/failure.hpp"
#include "support/fake_platform.hpp"

namespace vornak {
namespace {

using test::failure_of;
namespace fs = std::filesystem;
using test::BbsFixture;
using test::bytes_of;
using test::FakePlatform;
using test::FixtureOptions;
using test::hex;

#if defined(_WIN32)
// The Win32 seam's descriptors index a table of its own, whose open slots are the files the base
// keeps open (wine counts no handles of a process: GetProcessHandleCount gives 0).
int open_descriptors() {
  int count = 0;
  platform::FileStatus status;
  // The status itself is not read: a slot counts as 1 when the query succeeds and as 0 otherwise.
  for (int fd = 0; fd < 1024; ++fd) count += platform::current().descriptor_status(fd, status).ok();
  return count;
}
#else
int open_descriptors() {
  int count = 0;
  // The iterator holds a descriptor on the directory while it runs and so counts itself. That
  // extra one is in both results of a comparison and cancels out, so use differences and not the
  // absolute number.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}
#endif

// Joins the raw bytes of the entries in order, so that a loaded index can be compared with its
// whole file in one step; an empty vector gives an empty string.
template <typename Entry>
std::string bytes_of_all(const std::vector<Entry>& entries) {
  std::string bytes;
  for (const Entry& entry : entries) bytes += bytes_of(entry);
  return bytes;
}

// The common starting point. Its 3 conferences and 2 file areas give a supplement record of 3 * 10
// + 2 * 2 = 34 bytes, a number the first test relies on; changing the counts here changes that
// expectation.
FixtureOptions three_users() {
  FixtureOptions options;
  options.conferences = 3;
  options.file_areas = 2;
  options.alias_enable = true;
  options.users = {{"Ann Archer", "Annie", 1, 2}, {"Bob Baker", "", 3, 4}, {"Cy Carter", "", 5, 6}};
  return options;
}

// An index file's place taken by a directory: any attempt to open it fails.
void block(const std::string& path) {
  // The file has to go first, since a directory cannot be created where a regular file of that
  // name stands.
  fs::remove(path);
  fs::create_directory(path);
}

class MessageBaseTest : public ::testing::Test {
 protected:
  FakePlatform fake_;
  // Starts from 0, so that the share_active of 1 expected after base_open can only come from the
  // open.
  test::ScopedShareActive sharing_{0};
};

TEST_F(MessageBaseTest, OpensTheBaseInAnyCaseAndKeepsOnlyTheUserFilesOpen) {
  for (const bool lower_case : {false, true}) {
    SCOPED_TRACE(lower_case ? "lower case" : "capitals");
    FixtureOptions options = three_users();
    options.lower_case_names = lower_case;
    BbsFixture bbs(options);
    // Taken once the fixture is complete, so that the differences below come from the base alone.
    const int descriptors = open_descriptors();
    {
      // The inner block destroys the base before the last count, which shows that its destructor
      // closes both user streams.
      MessageBase base(bbs.root());
      base_open(base);
      EXPECT_EQ(share_active, 1);
      EXPECT_EQ(hex(bytes_of(base.sysdat1)), hex(bbs.file_bytes(bbs.bbs_file("SYSDAT1.DAT"))));
      EXPECT_EQ(base.conference_count, 3);
      EXPECT_EQ(base.file_area_count, 2);
      EXPECT_EQ(base.user_count, 3);
      EXPECT_EQ(base.usersup_record_size, 34);
      EXPECT_EQ(base.sup_conferences.size(), 3u);
      EXPECT_EQ(base.sup_file_areas.size(), 2u);
      EXPECT_EQ(hex(bytes_of_all(base.name_index)),
                hex(bbs.file_bytes(bbs.bbs_file("MWORK/USERS.IDX"))));
      EXPECT_EQ(hex(bytes_of_all(base.alias_index)),
                hex(bbs.file_bytes(bbs.bbs_file("MWORK/ALIAS.IDX"))));
      EXPECT_TRUE(base.alias_index_loaded);
      EXPECT_EQ(base.mconf_stream, nullptr);
      EXPECT_EQ(base.farea_stream, nullptr);
      EXPECT_NE(base.users_stream, nullptr);
      EXPECT_NE(base.usersup_stream, nullptr);
      // The two are users_stream and usersup_stream; the conference and file area streams are null
      // again by now.
      EXPECT_EQ(open_descriptors(), descriptors + 2);
    }
    EXPECT_EQ(open_descriptors(), descriptors);
  }
}

TEST_F(MessageBaseTest, SupplementBuffersFollowTheCounts) {
  struct Case {
    int conferences;
    int file_areas;
    std::int16_t record_size;
  };
  // With one count at zero the other's share stands alone: 2 areas take 4 bytes, 3 conferences
  // take 30. With both at zero the record is empty, and the open still has to succeed.
  for (const Case& c : {Case{0, 2, 4}, Case{3, 0, 30}, Case{0, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.conferences) + " conferences, " + std::to_string(c.file_areas) +
                 " file areas");
    FixtureOptions options = three_users();
    options.conferences = c.conferences;
    options.file_areas = c.file_areas;
    BbsFixture bbs(options);
    MessageBase base(bbs.root());
    base_open(base);
    EXPECT_EQ(base.usersup_record_size, c.record_size);
    EXPECT_EQ(base.sup_conferences.size(), static_cast<std::size_t>(c.conferences));
    EXPECT_EQ(base.sup_file_areas.size(), static_cast<std::size_t>(c.file_areas));
  }
}

TEST_F(MessageBaseTest, WithoutUsersNoIndexIsLoadedAndUsersSupIsStillOpened) {
  FixtureOptions options = three_users();
  options.users.clear();
  BbsFixture bbs(options);
  // With directories in their place, an attempt to open either index would make base_open fail, so
  // a successful open proves that neither was tried.
  block(bbs.path("MWORK/USERS.IDX"));
  block(bbs.path("MWORK/ALIAS.IDX"));
  // Removed so that the size check at the end can only pass if base_open created the file anew,
  // empty.
  fs::remove(bbs.path("MWORK/USERS.SUP"));
  MessageBase base(bbs.root());
  base_open(base);
  EXPECT_EQ(base.user_count, 0);
  EXPECT_TRUE(base.name_index.empty());
  EXPECT_TRUE(base.alias_index.empty());
  EXPECT_FALSE(base.alias_index_loaded);
  EXPECT_NE(base.usersup_stream, nullptr);
  EXPECT_EQ(fs::file_size(bbs.path("MWORK/USERS.SUP")), 0u);
}

TEST_F(MessageBaseTest, WithAliasesDisabledAliasIdxIsNotTouched) {
  FixtureOptions options = three_users();
  options.alias_enable = false;
  BbsFixture bbs(options);
  // The block turns any access to the alias index into a failure, while the name index must still
  // load its 3 entries.
  block(bbs.path("MWORK/ALIAS.IDX"));
  MessageBase base(bbs.root());
  base_open(base);
  EXPECT_EQ(base.name_index.size(), 3u);
  EXPECT_TRUE(base.alias_index.empty());
  EXPECT_FALSE(base.alias_index_loaded);
}

TEST_F(MessageBaseTest, OnlyTheFirstUserCountIndexEntriesAreLoaded) {
  BbsFixture bbs(three_users());
  // Read before the file grows: these original bytes are what the loaded index must equal.
  const std::string index = bbs.file_bytes("MWORK/USERS.IDX");
  // The stream is a temporary, closed at the end of this statement, so the extra bytes are in the
  // file before base_open reads it.
  std::ofstream(bbs.path("MWORK/USERS.IDX"), std::ios::binary | std::ios::app)
      << test::random_bytes(12, 5);
  MessageBase base(bbs.root());
  base_open(base);
  EXPECT_EQ(hex(bytes_of_all(base.name_index)), hex(index));
}

// The run ends at the failing step: no later file is opened or created (USERS.SUP is removed
// beforehand and must stay absent), and once the base is gone no descriptor is left open.
TEST_F(MessageBaseTest, AFailingStepEndsTheOpenAndLeavesNothingOpen) {
  struct Case {
    const char* what;
    std::function<void(const BbsFixture&)> spoil;
    const char* message;
  };
  const auto cut = [](const BbsFixture& bbs, const char* name, std::uintmax_t length) {
    fs::resize_file(bbs.path(name), length);
  };
  // A missing USERS.IDX gives a read error, not an open error, because the open creates it empty
  // and the read then comes up short. A missing SYSDAT1.DAT fails at the open itself.
  const Case cases[] = {
      {"USERS.IDX short", [&](const BbsFixture& b) { cut(b, "MWORK/USERS.IDX", 17); },
       "Disk read error: USERS.IDX"},
      {"USERS.IDX missing", [](const BbsFixture& b) { fs::remove(b.path("MWORK/USERS.IDX")); },
       "Disk read error: USERS.IDX"},
      {"USERS.IDX blocked", [](const BbsFixture& b) { block(b.path("MWORK/USERS.IDX")); },
       "Unable to open: USERS.IDX"},
      {"ALIAS.IDX short", [&](const BbsFixture& b) { cut(b, "MWORK/ALIAS.IDX", 12); },
       "Disk read error: ALIAS.IDX"},
      {"ALIAS.IDX blocked", [](const BbsFixture& b) { block(b.path("MWORK/ALIAS.IDX")); },
       "Unable to open: ALIAS.IDX"},
      {"SYSDAT1.DAT missing", [](const BbsFixture& b) { fs::remove(b.path("SYSDAT1.DAT")); },
       "Unable to open: SYSDAT1.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BbsFixture bbs(three_users());
    c.spoil(bbs);
    fs::remove(bbs.path("MWORK/USERS.SUP"));
    // Counted after the damage is done and before the base exists, so a stream left open by the
    // failed base_open would show as a surplus.
    const int descriptors = open_descriptors();
    {
      MessageBase base(bbs.root());
      EXPECT_EQ(failure_of([&] { base_open(base); }), c.message);
    }
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_FALSE(fs::exists(bbs.path("MWORK/USERS.SUP")));
  }
}

TEST_F(MessageBaseTest, AMissingUsersIdxIsCreatedEmpty) {
  BbsFixture bbs(three_users());
  fs::remove(bbs.path("MWORK/USERS.IDX"));
  MessageBase base(bbs.root());
  // Three users are still counted from USERS.DAT, so the new, empty index is too short for them
  // and the open fails all the same.
  EXPECT_EQ(failure_of([&] { base_open(base); }), "Disk read error: USERS.IDX");
  EXPECT_EQ(fs::file_size(bbs.path("MWORK/USERS.IDX")), 0u);
}

// The supplement's size is a signed 16-bit word and user numbers are signed 16-bit too: a base
// beyond them is refused instead of wrapping onto the wrong bytes. The files are sparse.
TEST_F(MessageBaseTest, CountsBeyondTheBbsWordsAreRefused) {
  // The counts are wider than 16 bits so that values such as 65537 reach the file sizes unwrapped.
  // An empty message means that the open must succeed.
  struct Case {
    std::uintmax_t conferences;
    std::uintmax_t file_areas;
    std::uintmax_t users;
    const char* message;
  };
  // The limit is 32767 bytes for a record: 16383 * 2 and 3276 * 10 + 3 * 2 both give 32766 and
  // pass, while 16384 * 2 = 32768 and 3277 * 10 = 32770 do not. For users, 32768 is the first
  // count refused; 65539 would be 3 in 16 bits and look just like the intact base.
  const Case cases[] = {
      {0, 16383, 3, ""},  // 32766 bytes
      {3276, 3, 3, ""},   // 32766 bytes
      {0, 16384, 3, "Disk read error: USERS.SUP"},
      {3277, 0, 3, "Disk read error: USERS.SUP"},
      {65537, 0, 3, "Disk read error: USERS.SUP"},  // would wrap to 1 conference
      {3, 2, 32768, "Disk read error: USERS.DAT"},
      {3, 2, 65539, "Disk read error: USERS.DAT"},  // would wrap to 3 users
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.conferences) + " conferences, " + std::to_string(c.file_areas) +
                 " file areas, " + std::to_string(c.users) + " users");
    BbsFixture bbs(three_users());
    fs::resize_file(bbs.path("MWORK/MCONF.DAT"), c.conferences * CONFERENCE_RECORD_SIZE);
    fs::resize_file(bbs.path("MWORK/FAREA.DAT"), c.file_areas * FILE_AREA_RECORD_SIZE);
    // USERS.IDX keeps its three entries. The cases with too many users must still name USERS.DAT,
    // so the count has to be refused before the index is read.
    fs::resize_file(bbs.path("MWORK/USERS.DAT"), c.users * USER_RECORD_SIZE);
    // USERS.SUP laid out for those counts, as the BBS keeps it.
    fs::resize_file(bbs.path("MWORK/USERS.SUP"),
                    c.users * (c.conferences * USER_SUP_CONFERENCE_ENTRY_SIZE +
                               c.file_areas * USER_SUP_AREA_ENTRY_SIZE));
    MessageBase base(bbs.root());
    EXPECT_EQ(failure_of([&] { base_open(base); }), c.message);
  }
}

}  // namespace
}  // namespace vornak
