/*
 * Checks the test fixture that writes a small BBS base to disk, so that other tests can rely on
 * its bytes. Most cases start from the same three users, change a few options, build a BbsFixture
 * and compare raw file bytes or sizes with literal values. The counters are checked twice, as
 * bytes at fixed offsets and through the fixture's own readers, so a mistake shared by writer and
 * reader still shows. The last cases cover write_sample_base, which must refuse some requests by
 * throwing, and the wording of first_difference.
 */
#include "support/bbs_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornak {
namespace {

using test::BbsFixture;
using test::FixtureOptions;
using test::hex;
using test::Snapshot;
using test::TempDir;

// User numbers are positions in this list, counted from 1, and the tests below depend on the
// order: Jane Roe is user 1 with 7 messages sent, and Sysop, the one user with an alias, is user
// 2.
FixtureOptions three_users() {
  FixtureOptions options;
  options.users = {{"Jane Roe", "", 7, 0}, {"Sysop", "The Boss", 0, 0}, {"John Doe", "", 0, 0}};
  return options;
}

// CRC-32: Sysop 4b717d4d, John Doe 6a3811c6, The Boss 2a678722, Jane Roe 83256755. Jane Roe's
// top bit is set, so a signed order would put her first; the BBS's order is unsigned.
TEST(BbsFixture, IndexesAscendByUnsignedChecksum) {
  BbsFixture base(three_users());
  // An entry is six bytes, the checksum and then the user number, both low byte first: 4d 7d 71 4b
  // 02 00 is 4b717d4d for user 2.
  EXPECT_EQ(hex(base.file_bytes("MWORK/USERS.IDX")),
            "4d 7d 71 4b 02 00 c6 11 38 6a 03 00 55 67 25 83 01 00");
  EXPECT_EQ(hex(base.file_bytes("MWORK/ALIAS.IDX")),
            "22 87 67 2a 02 00 c6 11 38 6a 03 00 55 67 25 83 01 00")
      << "a user without an alias is listed under the name";
}

TEST(BbsFixture, WritesExactlyTheBaseFilesAtTheirSizes) {
  struct Case {
    int conferences;
    int file_areas;
    int users;
  };
  // With 3 conferences, 2 file areas and 3 users, USERS.SUP takes 3 x (30 + 4) = 102 bytes;
  // without conferences it takes 3 x 4 = 12. In the last case every file but SYSDAT1.DAT is empty,
  // yet must still exist.
  for (const Case& c : {Case{3, 2, 3}, Case{0, 2, 3}, Case{4, 0, 1}, Case{0, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.conferences) + " conferences, " + std::to_string(c.file_areas) +
                 " file areas, " + std::to_string(c.users) + " users");
    FixtureOptions options = three_users();
    options.conferences = c.conferences;
    options.file_areas = c.file_areas;
    options.users.resize(static_cast<std::size_t>(c.users));
    BbsFixture base(options);
    std::map<std::string, std::size_t> sizes;
    for (const auto& [name, bytes] : base.snapshot()) sizes[name] = bytes.size();
    const std::size_t k = static_cast<std::size_t>(c.conferences);
    const std::size_t f = static_cast<std::size_t>(c.file_areas);
    const std::size_t u = static_cast<std::size_t>(c.users);
    const std::map<std::string, std::size_t> expected = {
        {"SYSDAT1.DAT", 256},
        {"MWORK/MCONF.DAT", k * 256},
        {"MWORK/FAREA.DAT", f * 1280},
        {"MWORK/USERS.DAT", u * 256},
        {"MWORK/USERS.SUP", u * (k * 10 + f * 2)},
        {"MWORK/USERS.IDX", u * 6},
        {"MWORK/ALIAS.IDX", u * 6},
    };
    // Comparing whole maps also fails on a missing or an extra file, not just on a wrong size.
    EXPECT_EQ(sizes, expected);
  }
}

TEST(BbsFixture, CountersStandAtTheirOffsets) {
  FixtureOptions options = three_users();
  options.alias_enable = true;
  // The bytes of these values differ from one another, so a swapped byte order or a truncated
  // value can't pass.
  options.message_count = 0xA1B2;
  options.high_message_numbers = {0x11223344u, 5};
  options.conference_words = {0xC1D2};
  options.users[1].messages_sent = 0x55667788u;
  options.users[1].messages_received = 0x0102;
  BbsFixture base(options);

  const std::string sysdat1 = base.file_bytes("SYSDAT1.DAT");
  EXPECT_EQ(hex(sysdat1.substr(99, 2)), "b2 a1");
  EXPECT_EQ(hex(sysdat1.substr(157, 2)), "01 00");
  const std::string mconf = base.file_bytes("MWORK/MCONF.DAT");
  EXPECT_EQ(hex(mconf.substr(2, 2)), "d2 c1");
  EXPECT_EQ(hex(mconf.substr(102, 4)), "44 33 22 11");
  // Records are 256 bytes, so this is conference 2, for which conference_words has no value.
  EXPECT_EQ(hex(mconf.substr(256 + 2, 2)), "00 00") << "a word not given is 0";
  EXPECT_EQ(hex(mconf.substr(256 + 102, 4)), "05 00 00 00");
  EXPECT_EQ(hex(base.file_bytes("MWORK/USERS.DAT").substr(256 + 181, 4)), "88 77 66 55");
  // User 2's record starts at 34 (3 x 10 + 2 x 2); conference 3's entry 20 bytes into it.
  EXPECT_EQ(hex(base.file_bytes("MWORK/USERS.SUP").substr(34 + 20 + 8, 2)), "02 01");

  EXPECT_EQ(base.message_count(), 0xA1B2);
  EXPECT_EQ(base.high_message_number(1), 0x11223344u);
  EXPECT_EQ(base.high_message_number(3), 0u);
  EXPECT_EQ(base.messages_sent(1), 7u);
  EXPECT_EQ(base.messages_sent(2), 0x55667788u);
  EXPECT_EQ(base.messages_received(2, 3), 0x0102);
  EXPECT_EQ(base.messages_received(3, 1), 0);
}

TEST(BbsFixture, LowerCaseTreeNamesEveryFileInLowerCase) {
  FixtureOptions options = three_users();
  options.lower_case_names = true;
  BbsFixture base(options);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : base.snapshot()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"mwork/alias.idx", "mwork/farea.dat",
                                             "mwork/mconf.dat", "mwork/users.dat",
                                             "mwork/users.idx", "mwork/users.sup", "sysdat1.dat"}));
  // Only the directory is in lower case here; the file name keeps its capitals and pads the number
  // to four digits. The base has no conference 7, so the name doesn't depend on one.
  EXPECT_EQ(base.conference_file(7, "PTR"), "mwork/M0007.PTR");
  EXPECT_EQ(base.messages_sent(1), 7u);
}

TEST(BbsFixture, SameSeedSameBytes) {
  BbsFixture first(three_users());
  BbsFixture second(three_users());
  // An empty string means that the snapshots don't differ.
  EXPECT_EQ(test::first_difference(first.snapshot(), second.snapshot()), "");
  FixtureOptions reseeded = three_users();
  reseeded.seed = 2;
  BbsFixture third(reseeded);
  EXPECT_NE(first.file_bytes("SYSDAT1.DAT"), third.file_bytes("SYSDAT1.DAT"));
}

TEST(SampleBase, NeverWritesOverAnExistingBase) {
  for (const char* existing : {"SYSDAT1.DAT", "sysdat1.dat", "MWORK", "mWork"}) {
    SCOPED_TRACE(existing);
    TempDir dir;
    const std::string path = dir.path() + "/" + existing;
    // The names without a dot stand for the directory, so both a file and a directory are tried,
    // each in two spellings.
    if (std::string(existing).find('.') == std::string::npos) {
      std::filesystem::create_directory(path);
    } else {
      test::write_file(path, "live");
    }
    EXPECT_THROW(write_sample_base(dir.path(), three_users()), std::runtime_error);
    // The one entry left is the one made above: the refusal must come before anything is written.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST(SampleBase, RefusesValuesForConferencesItDoesNotHave) {
  TempDir dir;
  FixtureOptions options = three_users();
  // Four values for three conferences.
  options.high_message_numbers = {1, 2, 3, 4};
  EXPECT_THROW(write_sample_base(dir.path(), options), std::runtime_error);
}

TEST(FirstDifference, NamesTheFileAndTheByte) {
  // The explicit length is needed because the first byte is NUL, which would otherwise end the
  // string at once.
  const Snapshot before = {{"MWORK/USERS.DAT", std::string("\x00\x01\x02", 3)}};
  Snapshot changed = before;
  changed["MWORK/USERS.DAT"][1] = '\x7f';
  EXPECT_EQ(test::first_difference(before, changed), "MWORK/USERS.DAT: byte 1 was 0x01, is 0x7f");
  Snapshot grown = before;
  // The first three bytes still match, so the report gives the sizes instead of a byte position.
  grown["MWORK/USERS.DAT"] += 'x';
  EXPECT_EQ(test::first_difference(before, grown), "MWORK/USERS.DAT: was 3 bytes, is 4");
  Snapshot added = before;
  // An empty file has no bytes to compare, but its presence alone must count as a difference.
  added["MWORK/M0001.PTR"] = "";
  EXPECT_EQ(test::first_difference(before, added), "MWORK/M0001.PTR: new file of 0 bytes");
}

}  // namespace
}  // namespace vornak
