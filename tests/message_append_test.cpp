/*
 * Pins the bytes of a message's header, index entry and text block, then the lookup that finds a
 * message already stored in a conference. The layout tests fill each record with a marker byte
 * first, so the comparison shows both what is written and what is left alone. The lookup tests
 * append to conference 1 and search by subject, file name and the descriptor of the stored block.
 * That descriptor is computed from a block built the same way for append and find. States that
 * appending does not produce are written straight into the PTR and TXT files.
 */
#include "msgbase/message_append.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codec/crc32.hpp"
#include "msgbase/conference_files.hpp"
#include "msgbase/share_file.hpp"
#include "support/bbs_fixture.hpp"
#include "support/bytes.hpp"
#include "support/failure.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"

namespace vornak {
namespace {

using test::bytes_of;
using test::hex;
using test::le16;
using test::le32;

// What an earlier message of the run left in a record.
template <typename Record>
void fill_with(Record& record, char byte) {
  // Copies over the whole object, so Record must be trivially copyable.
  const std::string bytes(sizeof record, byte);
  std::memcpy(&record, bytes.data(), sizeof record);
}

// A field of width bytes that starts with text and its NUL; the bytes behind keep `left`.
std::string field(const std::string& text, std::size_t width, const std::string& left) {
  // `left` is indexed by position in the field, not from the end of the text: with "B.TIC" the
  // kept bytes start at left[6]. The text and its NUL must fit in width, and `left` must reach at
  // least that far, or substr throws.
  std::string bytes = text + '\0';
  bytes += left.substr(bytes.size(), width - bytes.size());
  return bytes;
}

std::vector<std::uint8_t> bytes_in(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class AppendHeaderTest : public ::testing::Test {
 protected:
  // Replaces the zeros of header_{}, which would hide a byte that fill_header fails to write.
  void SetUp() override { fill_with(header_, '\xAA'); }

  HeaderFields fields(std::string_view tic_name, std::string_view announced_name) {
    // The bytes within each number differ, so a wrong byte order or two swapped fields changes the
    // expected record.
    return HeaderFields{platform::current().local_time(),
                        "Vornak Registered",
                        "John Mcdonald",
                        tic_name,
                        announced_name,
                        0x1234,
                        0x00010203,
                        0x0A0B0C0D};
  }

  test::FakePlatform fake_;  // its clock stands at 5 March 2024, 9:07
  MessageHeader header_{};
};

TEST_F(AppendHeaderTest, EveryFieldInItsPlaceAndOldBytesBehindTheNuls) {
  fill_header(header_, fields("B.TIC", "NAME.ZIP"));
  const std::string old(239, '\xAA');
  // The widths add up to the 239 bytes of the record. The date's 14 characters and NUL fill their
  // field exactly. The zero runs must be written, since the record held 0xAA before. The
  // 8-character file name is followed by its NUL, blanks up to byte 12 and a NUL at byte 13; only
  // from byte 14 on do old bytes remain.
  const std::string expected =
      field("03/05/24 09:07", 15, old) + field("Vornak Registered", 31, old) +
      field("John Mcdonald", 31, old) + field("B.TIC", 41, old) + le16(0x1234) +
      std::string(4 + 22, '\0') + le32(0x00010203) + le32(0x0A0B0C0D) + std::string(4, '\0') +
      field(std::string("NAME.ZIP\0    ", 13), 81, old);
  EXPECT_EQ(hex(bytes_of(header_)), hex(expected));
}

TEST_F(AppendHeaderTest, AttachedFileAndSubjectLimits) {
  const std::string old(239, '\xAA');
  const std::string name_13 = "ABCDEFGHI.ZIP";
  // The subject field is 41 bytes wide, so 45 characters are cut to 40 and a NUL. The 13-character
  // file name gets no blanks behind it.
  fill_header(header_, fields(std::string(45, 'S'), name_13));
  EXPECT_EQ(bytes_of(header_).substr(77, 41), std::string(40, 'S') + '\0');
  EXPECT_EQ(bytes_of(header_).substr(158, 81), field(name_13, 81, old));

  const std::string name_27(27, 'N');
  // The header is not refilled between the calls, so behind "A.TIC" and its NUL stand the S bytes
  // of the longer subject before it.
  fill_header(header_, fields("A.TIC", name_27));
  EXPECT_EQ(bytes_of(header_).substr(158, 81), field(name_27, 81, old));
  EXPECT_EQ(bytes_of(header_).substr(77, 41), field("A.TIC", 41, std::string(40, 'S') + '\0'));
}

TEST_F(AppendHeaderTest, IndexEntryTakesTheNamesAsTheyStandInTheHeader) {
  fill_header(header_, fields("B.TIC", "NAME.ZIP"));
  MessageIndexEntry entry;
  fill_with(entry, '\xAA');
  fill_index_entry(entry, header_);
  EXPECT_EQ(bytes_of(entry), le32(name_crc32("Vornak Registered")) +
                                 le32(name_crc32("John Mcdonald")) + le32(0x0A0B0C0D) +
                                 std::string(4, '\0'));
}

// The compressed form is stored only when it is really shorter than the text.
TEST(TextBlock, HeadThenTheShorterFormAndItsFlag) {
  struct Case {
    const char* name;
    std::string text;
    std::string packed;
    std::uint32_t packed_length;
    std::string block;  // hex
  };
  // The head is two little-endian 16-bit words: the length of what follows, then 1 for packed or 0
  // for plain. Equal lengths keep the plain text. 70000 would not fit the length word, and it
  // comes with a null pointer, so the packed bytes must not be read when they are not chosen.
  const Case cases[] = {
      {"shorter packed", "hello", "xyz", 3, "03 00 01 00 78 79 7a"},
      {"packed as long", "hello", "abcde", 5, "05 00 00 00 68 65 6c 6c 6f"},
      {"packed longer", "hello", "", 70000, "05 00 00 00 68 65 6c 6c 6f"},
      {"empty text", "", "", 0, "00 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> text = bytes_in(c.text);
    const std::vector<std::uint8_t> packed = bytes_in(c.packed);
    std::vector<std::uint8_t> block(16, 0xEE);
    const std::span<const std::uint8_t> made =
        fill_text_block(block.data(), text.data(), static_cast<std::uint16_t>(text.size()),
                        packed.empty() ? nullptr : packed.data(), c.packed_length);
    EXPECT_EQ(made.data(), block.data());
    EXPECT_EQ(hex(made), c.block);
  }
  // The descriptor covers the head too, so an empty text has size 4, not 0.
  const std::string empty_block(4, '\0');
  EXPECT_EQ(stored_block_of(bytes_in(empty_block)), (StoredBlock{4, 0x2144DF1C}));
}

// A conference holding the messages a test appends, each stored as its text stands.
class FindMessageTest : public ::testing::Test {
 protected:
  FindMessageTest() : bbs_(options()) { base_open(base_); }

  static test::FixtureOptions options() {
    test::FixtureOptions options;
    options.users = {{"Vornak Registered", "", 0, 0}, {"Sysop", "", 0, 0}};
    return options;
  }

  // The block of a text stored as it stands.
  static std::vector<std::uint8_t> block_of(std::string_view text) {
    // UINT32_MAX as the packed length is never shorter than the text, so the plain form is chosen
    // and the null pointer goes unused.
    const std::vector<std::uint8_t> bytes = bytes_in(text);
    std::vector<std::uint8_t> block(MESSAGE_TEXT_BLOCK_HEAD_SIZE + bytes.size());
    (void)fill_text_block(block.data(), bytes.data(), static_cast<std::uint16_t>(bytes.size()),
                          nullptr, UINT32_MAX);
    return block;
  }

  std::uint32_t append(std::string_view subject, std::string_view file, std::string_view text) {
    const std::vector<std::uint8_t> block = block_of(text);
    return append_message(base_, NewMessage{1, "Sysop", subject, file, block});
  }

  std::optional<std::uint32_t> find(std::string_view subject, std::string_view file,
                                    std::string_view text, std::int16_t conference = 1) {
    return find_message(base_, conference, subject, file, stored_block_of(block_of(text)));
  }

  // Members are built in this order: base_ needs the root of bbs_, so it must stay behind it.
  test::FakePlatform fake_;
  test::ScopedShareActive sharing_{0};
  test::BbsFixture bbs_;
  MessageBase base_{bbs_.root()};
};

TEST_F(FindMessageTest, TheNewestHeaderWhoseSubjectFileAndBlockAllMatch) {
  ASSERT_EQ(append("S.TIC", "F.ZIP", "one"), 1u);
  ASSERT_EQ(append("S.TIC", "F.ZIP", "two"), 2u);
  ASSERT_EQ(append("S.TIC", "G.ZIP", "three"), 3u);
  ASSERT_EQ(append(std::string(45, 'L'), "F.ZIP", "one"), 4u);
  // Equal to message 1 in subject, file and text, so finding 5 rather than 1 shows that the search
  // starts at the newest.
  ASSERT_EQ(append("S.TIC", "F.ZIP", "one"), 5u);

  EXPECT_EQ(find("S.TIC", "F.ZIP", "one"), 5u);
  EXPECT_EQ(find("S.TIC", "F.ZIP", "two"), 2u);
  EXPECT_EQ(find("S.TIC", "G.ZIP", "three"), 3u);
  // The subject is compared as the header holds it: cut to 40 characters, up to a NUL.
  EXPECT_EQ(find(std::string(41, 'L'), "F.ZIP", "one"), 4u);
  EXPECT_EQ(find(std::string("S.TIC\0X", 7), "F.ZIP", "two"), 2u);

  // The first two lookups each pair values that were all stored, or nearly so, but never together
  // in one header.
  EXPECT_EQ(find("S.TIC", "G.ZIP", "one"), std::nullopt);
  EXPECT_EQ(find("T.TIC", "F.ZIP", "one"), std::nullopt);
  EXPECT_EQ(find("S.TIC", "F.ZIP", "four"), std::nullopt);
  // A conference the base lacks, and one whose files are not there yet.
  for (const std::int16_t conference : {0, 4, 2}) {
    SCOPED_TRACE(conference);
    EXPECT_EQ(find("S.TIC", "F.ZIP", "one", conference), std::nullopt);
  }
}

// A header whose block cannot be read is passed over for an older one; a header that cannot be
// read itself ends the lookup with nothing found, and the run goes on.
TEST_F(FindMessageTest, WhatCannotBeReadFindsNothingAndNeverEndsTheRun) {
  ASSERT_EQ(append("S.TIC", "F.ZIP", "one"), 1u);
  ASSERT_EQ(append("S.TIC", "F.ZIP", "one"), 2u);
  const std::string ptr_path = bbs_.path(bbs_.conference_file(1, "PTR"));
  std::string headers = test::read_file(ptr_path);
  // Skipping one header size lands in the second header, whose text offset now points far past the
  // end of the text file. Undamaged, message 2 would be the answer.
  test::overwrite(headers, MESSAGE_HEADER_SIZE + offsetof(MessageHeader, text_offset),
                  le32(0xFFFFFF00));
  test::write_file(ptr_path, headers);
  EXPECT_EQ(find("S.TIC", "F.ZIP", "one"), 1u);

  share_detect();
  // The first lookup uses up the refusals and finds nothing; the same call afterwards finds
  // message 1 again.
  fake_.refuse_locks(SHARE_ATTEMPTS, EAGAIN);
  EXPECT_EQ(test::failure_of([&] { EXPECT_EQ(find("S.TIC", "F.ZIP", "one"), std::nullopt); }), "");
  EXPECT_EQ(find("S.TIC", "F.ZIP", "one"), 1u);
}

// Only the last POSTED_LOOKUP_HEADERS headers are looked at.
TEST_F(FindMessageTest, TheLookupGoesBackThroughTheLastThousandHeaders) {
  // All the headers share this one block at offset 0, so only the subject tells them apart.
  const std::vector<std::uint8_t> block = block_of("one");
  test::write_file(bbs_.path(bbs_.conference_file(1, "TXT")), text_of(block));
  std::string headers;
  // One header more than the lookup covers: with 1001 of them it reaches back to number 2, and
  // OLD.TIC in number 1 is out of range.
  for (std::uint32_t number = 1; number <= POSTED_LOOKUP_HEADERS + 1; ++number) {
    MessageHeader header{};
    fill_header(header, HeaderFields{platform::current().local_time(), SENDER_NAME, "Sysop",
                                     number == 1 ? "OLD.TIC" : "NEW.TIC", "F.ZIP", 0, 0, number});
    headers += bytes_of(header);
  }
  const std::string ptr_path = bbs_.path(bbs_.conference_file(1, "PTR"));
  test::write_file(ptr_path, headers);
  EXPECT_EQ(find("NEW.TIC", "F.ZIP", "one"), 1001u);
  EXPECT_EQ(find("OLD.TIC", "F.ZIP", "one"), std::nullopt);

  // Dropping the newest header leaves 1000, which brings number 1 back within reach.
  headers.resize(POSTED_LOOKUP_HEADERS * MESSAGE_HEADER_SIZE);
  test::write_file(ptr_path, headers);
  EXPECT_EQ(find("OLD.TIC", "F.ZIP", "one"), 1u);
}

}  // namespace
}  // namespace vornak
