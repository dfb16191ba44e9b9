/*
 * Pins down the byte layout of the message base's records and the two helpers for their text
 * fields. Test bytes become a typed record through record_from, a test assigns fields, and
 * bytes_of turns the record back into bytes that are compared as hex, so a mismatch shows its
 * position. Expected bytes are written out as literals or built by patched, whose offsets are
 * literal numbers and thus independent of the struct declarations under test. The tests share no
 * state and may run in any order.
 */
#include "msgbase/records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "support/bytes.hpp"

namespace vornak {
namespace {

using test::bytes_of;
using test::hex;
using test::patched;
using test::random_bytes;
using test::record_from;
using test::unhex;

// The hex of a text field's bytes as copy_text leaves them: the characters and one NUL.
std::string text_hex(const std::string& text) {
  // "All" gives "41 6c 6c 00", so patching it in changes four bytes and leaves the rest of the
  // field random; a copy_text that padded the field would fail the comparison.
  return hex(text + '\0');
}

TEST(LittleEndian, LowByteFirstWhateverTheHost) {
  EXPECT_EQ(hex(bytes_of(ulittle16_t{0xA1B2})), "b2 a1");
  EXPECT_EQ(hex(bytes_of(ulittle32_t{0x11223344u})), "44 33 22 11");
  EXPECT_EQ(hex(bytes_of(little16_t{-2})), "fe ff");
  EXPECT_EQ(hex(bytes_of(little32_t{-2})), "fe ff ff ff");
  // The sign bit lands in the last byte. The same four bytes are read back below as 0x80000000
  // unsigned and as the minimum signed, so the type alone decides the meaning.
  EXPECT_EQ(hex(bytes_of(little32_t{std::numeric_limits<std::int32_t>::min()})), "00 00 00 80");

  EXPECT_EQ(record_from<ulittle16_t>(unhex("b2 a1")).value(), 0xA1B2);
  EXPECT_EQ(record_from<ulittle32_t>(unhex("44 33 22 11")).value(), 0x11223344u);
  EXPECT_EQ(record_from<ulittle32_t>(unhex("00 00 00 80")).value(), 0x80000000u);
  EXPECT_EQ(record_from<little16_t>(unhex("ff ff")).value(), -1);
  EXPECT_EQ(record_from<ulittle16_t>(unhex("ff ff")).value(), 65535);
  EXPECT_EQ(record_from<little32_t>(unhex("00 00 00 80")).value(),
            std::numeric_limits<std::int32_t>::min());
}

// Each record test starts from random bytes as read from a file, sets every named field and
// expects exactly those bytes to change: the offsets, the byte order and the untouched opaque
// ranges in one comparison.

TEST(Records, ConferenceRecord) {
  const std::string original = random_bytes(CONFERENCE_RECORD_SIZE, 1);
  auto record = record_from<ConferenceRecord>(original);
  record.conference_word = 0xA1B2;
  record.high_message_number = 0x11223344u;
  std::string expected = patched(original, 2, "b2 a1");
  expected = patched(expected, 102, "44 33 22 11");
  EXPECT_EQ(hex(bytes_of(record)), hex(expected));
}

TEST(Records, MessageHeader) {
  const std::string original = random_bytes(MESSAGE_HEADER_SIZE, 2);
  auto header = record_from<MessageHeader>(original);
  copy_text(header.date_time, "12/31/99 23:59");
  copy_text(header.from_name, "Tic Poster");
  copy_text(header.to_name, "All");
  copy_text(header.subject, "NODELIST.TIC");
  header.conference_word = 0xA1B2;
  header.reserved_120 = 0x0201;
  header.reserved_122 = 0x0403;
  // Each of the eleven words gets its own value, so a shifted or swapped word shows. The last is
  // 0x100A, stored as "0a 10", and the 22 bytes from 124 end where text_offset starts at 146.
  for (int i = 0; i < 11; ++i)
    header.reserved_words_124[i] = static_cast<std::uint16_t>(0x1000 + i);
  header.text_offset = 0x11223344u;
  header.message_number = 0x55667788u;
  header.reserved_154 = 0x99AABBCCu;
  copy_text(header.attached_file, "NODELIST.Z34");

  std::string expected = patched(original, 0, text_hex("12/31/99 23:59"));
  expected = patched(expected, 15, text_hex("Tic Poster"));
  expected = patched(expected, 46, text_hex("All"));
  expected = patched(expected, 77, text_hex("NODELIST.TIC"));
  // One patch covers three adjacent words, at 118, 120 and 122.
  expected = patched(expected, 118, "b2 a1 01 02 03 04");
  expected =
      patched(expected, 124, "00 10 01 10 02 10 03 10 04 10 05 10 06 10 07 10 08 10 09 10 0a 10");
  expected = patched(expected, 146, "44 33 22 11 88 77 66 55 cc bb aa 99");
  expected = patched(expected, 158, text_hex("NODELIST.Z34"));
  EXPECT_EQ(hex(bytes_of(header)), hex(expected));
}

TEST(Records, MessageIndexEntryAndTextBlockHead) {
  MessageIndexEntry entry = record_from<MessageIndexEntry>(random_bytes(16, 3));
  entry.from_checksum = 0x11223344u;
  entry.to_checksum = 0xCBF43926u;
  entry.message_number = -2;
  entry.reserved_12 = 0x01020304u;
  // Every one of the 16 bytes is assigned, so the whole entry can be a literal and nothing random
  // remains in it.
  EXPECT_EQ(hex(bytes_of(entry)), "44 33 22 11 26 39 f4 cb fe ff ff ff 04 03 02 01");

  MessageTextBlockHead head{};
  head.stored_length = 0x1234;
  head.compressed = 1;
  EXPECT_EQ(hex(bytes_of(head)), "34 12 01 00");
}

TEST(Records, Sysdat1Record) {
  const std::string original = random_bytes(SYSDAT1_RECORD_SIZE, 4);
  auto record = record_from<Sysdat1Record>(original);
  record.message_count = 0xA1B2;
  record.alias_enable = 0x0201;
  // Offsets 99 and 157 are odd, so two-byte fields sit here unaligned; padding inserted before
  // either would move it and fail the test.
  std::string expected = patched(original, 99, "b2 a1");
  expected = patched(expected, 157, "01 02");
  EXPECT_EQ(hex(bytes_of(record)), hex(expected));
}

TEST(Records, UserRecordAndSupplementEntry) {
  const std::string original = random_bytes(USER_RECORD_SIZE, 5);
  auto user = record_from<UserRecord>(original);
  user.messages_sent = 0x11223344u;
  EXPECT_EQ(hex(bytes_of(user)), hex(patched(original, 181, "44 33 22 11")));

  const std::string entry_bytes = random_bytes(USER_SUP_CONFERENCE_ENTRY_SIZE, 6);
  auto entry = record_from<UserSupConferenceEntry>(entry_bytes);
  entry.messages_received = 0xA1B2;
  EXPECT_EQ(hex(bytes_of(entry)), hex(patched(entry_bytes, 8, "b2 a1")));
}

// Ten bytes a conference and two a file area; counts whose size wraps a 16-bit word must show
// their full size, for the callers refuse them by it.
TEST(Records, UserSupplementSizeFollowsTheCounts) {
  struct Case {
    std::int64_t conferences, file_areas, size;
  };
  // 3276 conferences and 3 areas make 32760 + 6 = 32766, which still fits a signed 16-bit word;
  // one more area makes 32768, which does not. 6554 conferences make 65540, which would wrap to 4
  // in an unsigned word.
  for (const Case& c : {Case{0, 0, 0}, Case{3, 2, 34}, Case{1, 0, 10}, Case{0, 1, 2},
                        Case{3276, 3, 32766}, Case{3276, 4, 32768}, Case{6554, 0, 65540}}) {
    SCOPED_TRACE(std::to_string(c.conferences) + " conferences, " + std::to_string(c.file_areas) +
                 " file areas");
    EXPECT_EQ(user_sup_record_size(c.conferences, c.file_areas), c.size);
  }
}

TEST(Records, UserIndexEntry) {
  UserIndexEntry entry = record_from<UserIndexEntry>(random_bytes(6, 7));
  entry.name_checksum = 0xCBF43926u;
  entry.user_number = 0x0102;
  // Four bytes and two with no padding: six in all.
  EXPECT_EQ(hex(bytes_of(entry)), "26 39 f4 cb 02 01");
}

TEST(Records, OpaqueRecordsCarryTheirBytesUnchanged) {
  const std::string bytes256 = random_bytes(256, 8);
  EXPECT_EQ(bytes_of(record_from<Sysdat2Record>(bytes256)), bytes256);
  EXPECT_EQ(bytes_of(record_from<NodeRecord>(bytes256)), bytes256);
  EXPECT_EQ(bytes_of(record_from<DoorsRecord>(bytes256)), bytes256);
  const std::string bytes1280 = random_bytes(FILE_AREA_RECORD_SIZE, 9);
  EXPECT_EQ(bytes_of(record_from<FileAreaRecord>(bytes1280)), bytes1280);
  // record_from takes only the bytes the record holds, so this comparison also fixes the entry's
  // size at two.
  EXPECT_EQ(bytes_of(record_from<UserSupAreaEntry>(bytes256)), bytes256.substr(0, 2));
}

TEST(CopyText, FillsUpToTheFieldAndNeverCuts) {
  const std::string original = random_bytes(31, 10);
  auto field = record_from<std::array<char, 31>>(original);

  // Thirty characters and the NUL fill the 31 bytes exactly; one character more leaves no room for
  // the NUL and throws.
  const std::string longest(30, 'x');
  copy_text(field, longest);
  EXPECT_EQ(hex(bytes_of(field)), hex(longest + '\0'));

  EXPECT_THROW(copy_text(field, std::string(31, 'y')), std::length_error);
  EXPECT_EQ(field_text(field), longest) << "a refused text leaves the field as it was";

  copy_text(field, std::string_view("ab\0cd", 5));  // a view holding a NUL ends at it
  // The fourth byte is still an 'x' (78) of the earlier text, since copying stops after the NUL.
  EXPECT_EQ(hex(bytes_of(field).substr(0, 4)), "61 62 00 78");
  EXPECT_EQ(field_text(field), "ab");
}

TEST(FieldText, EndsAtTheFirstNulOrTheFieldsEnd) {
  EXPECT_EQ(field_text(record_from<std::array<char, 4>>(unhex("41 00 42 43"))), "A");
  // With no NUL in the field, the array's width is the only thing that ends the read.
  EXPECT_EQ(field_text(record_from<std::array<char, 4>>(unhex("41 42 43 44"))), "ABCD");
  EXPECT_EQ(field_text(record_from<std::array<char, 4>>(unhex("00 42 43 44"))), "");
}

}  // namespace
}  // namespace vornak
