// The records of the BBS's files, each a plain struct that is its file layout byte for byte. Every
// member has alignment 1, so the compiler adds no padding, and the static_asserts below pin each
// size and offset: a field moved by one byte fails the build instead of corrupting a base.
//
// Records are filled from the bytes read with memcpy (or by reading into the struct itself) and
// written back the same way; a byte buffer is never cast to a record pointer. The opaque ranges
// are ours only to carry: we never look into them, and they go back to the file as they came.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "msgbase/little_endian.hpp"

namespace vornak {

inline constexpr std::size_t CONFERENCE_RECORD_SIZE = 256;
inline constexpr std::size_t MESSAGE_HEADER_SIZE = 239;
inline constexpr std::size_t MESSAGE_INDEX_ENTRY_SIZE = 16;
inline constexpr std::size_t MESSAGE_TEXT_BLOCK_HEAD_SIZE = 4;
inline constexpr std::size_t SYSDAT1_RECORD_SIZE = 256;
inline constexpr std::size_t SYSDAT2_RECORD_SIZE = 256;
inline constexpr std::size_t NODE_RECORD_SIZE = 256;
inline constexpr std::size_t DOORS_RECORD_SIZE = 256;
inline constexpr std::size_t FILE_AREA_RECORD_SIZE = 1280;
inline constexpr std::size_t USER_RECORD_SIZE = 256;
inline constexpr std::size_t USER_SUP_CONFERENCE_ENTRY_SIZE = 10;
inline constexpr std::size_t USER_SUP_AREA_ENTRY_SIZE = 2;
inline constexpr std::size_t USER_INDEX_ENTRY_SIZE = 6;

// Message numbers are unsigned counters where they are issued (the conference's
// high_message_number, the header) and signed in the index, whose searches compare them so.

// Record n of MCONF.DAT describes conference n.
struct ConferenceRecord {
  std::array<std::byte, 2> opaque_0;
  ulittle16_t conference_word;  // copied into every header posted in the conference
  std::array<std::byte, 98> opaque_4;
  ulittle32_t high_message_number;  // the last number issued; the next message gets one more
  std::array<std::byte, 150> opaque_106;
};

// Every message that the poster stores comes from this sender; vornak-base init gives its sample
// base a user of that name, so that the messages are credited.
inline constexpr std::string_view SENDER_NAME = "Vornak Registered";

// Record n of M####.PTR: the header of the conference's n-th stored message.
struct MessageHeader {
  std::array<char, 15> date_time;  // "MM/DD/YY HH:MM"
  std::array<char, 31> from_name;
  std::array<char, 31> to_name;
  std::array<char, 41> subject;
  ulittle16_t conference_word;
  ulittle16_t reserved_120;  // the words we write as 0: their meaning is the BBS's own
  ulittle16_t reserved_122;
  std::array<ulittle16_t, 11> reserved_words_124;
  ulittle32_t text_offset;  // where the message's text block begins in M####.TXT
  ulittle32_t message_number;
  ulittle32_t reserved_154;
  std::array<char, 81> attached_file;  // a file kept in MWORK
};

// Record n of M####.IDX belongs to header n; the entries ascend by message_number.
struct MessageIndexEntry {
  ulittle32_t from_checksum;  // name_crc32 of the header's from_name
  ulittle32_t to_checksum;
  little32_t message_number;
  ulittle32_t reserved_12;
};

// The head of a text block in M####.TXT. stored_length bytes follow it directly: the LZSS form
// of the message text when compressed is 1, the text itself when 0. The file is nothing but such
// blocks one after another, each reached through a header's text_offset.
struct MessageTextBlockHead {
  ulittle16_t stored_length;
  ulittle16_t compressed;
};

// The one record of SYSDAT1.DAT.
struct Sysdat1Record {
  std::array<std::byte, 99> opaque_0;
  ulittle16_t message_count;  // every message posted adds one; wraps at 65535
  std::array<std::byte, 56> opaque_101;
  ulittle16_t alias_enable;  // non-zero: names are looked up in ALIAS.IDX as well
  std::array<std::byte, 97> opaque_159;
};

// The first 256 bytes of SYSDAT2.DAT, NODE.DAT and DOORS.TMP, carried unread.
struct Sysdat2Record {
  std::array<std::byte, SYSDAT2_RECORD_SIZE> opaque_0;
};
struct NodeRecord {
  std::array<std::byte, NODE_RECORD_SIZE> opaque_0;
};
struct DoorsRecord {
  std::array<std::byte, DOORS_RECORD_SIZE> opaque_0;
};

// Record n of FAREA.DAT; only its count matters to us, as it sizes a user's supplement.
struct FileAreaRecord {
  std::array<std::byte, FILE_AREA_RECORD_SIZE> opaque_0;
};

// Record n of USERS.DAT is user n.
struct UserRecord {
  std::array<std::byte, 181> opaque_0;
  ulittle32_t messages_sent;  // wraps at 4294967295
  std::array<std::byte, 71> opaque_185;
};

// A user's supplement in USERS.SUP is one of these per conference, then one UserSupAreaEntry per
// file area; its size therefore follows the BBS's current counts of both.
struct UserSupConferenceEntry {
  std::array<std::byte, 8> opaque_0;
  ulittle16_t messages_received;  // wraps at 65535
};

struct UserSupAreaEntry {
  std::array<std::byte, USER_SUP_AREA_ENTRY_SIZE> opaque_0;
};

// The size of every user's supplement, which the BBS's counts of conferences and file areas give.
// The BBS holds it in a signed 16-bit word, so a caller refuses a size above INT16_MAX; the wide
// type lets it see counts whose size would wrap that word.
constexpr std::int64_t user_sup_record_size(std::int64_t conferences, std::int64_t file_areas) {
  return conferences * static_cast<std::int64_t>(USER_SUP_CONFERENCE_ENTRY_SIZE) +
         file_areas * static_cast<std::int64_t>(USER_SUP_AREA_ENTRY_SIZE);
}

// An entry of USERS.IDX or ALIAS.IDX; the BBS keeps both ascending by name_checksum as unsigned.
struct UserIndexEntry {
  ulittle32_t name_checksum;  // name_crc32 of the user's name or alias
  little16_t user_number;     // the user's record in USERS.DAT and USERS.SUP, from 1
};

// Copies text up to its first NUL (or its end) and one NUL into field. The bytes behind that NUL
// stay as they were: the BBS gives them no meaning, and a record read back must not change where
// we wrote nothing. A text that does not fit is a caller's bug, never cut to size here: cutting
// is the caller's decision (a subject is cut to 40 on purpose, a name is refused).
template <std::size_t N>
void copy_text(std::array<char, N>& field, std::string_view text) {
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  if (text.size() > N - 1) {
    throw std::length_error("text of " + std::to_string(text.size()) +
                            " characters for a field of " + std::to_string(N - 1));
  }
  std::copy(text.begin(), text.end(), field.begin());
  field[text.size()] = '\0';
}

// The text of a field: up to its first NUL, or all of it when it holds none.
template <std::size_t N>
std::string field_text(const std::array<char, N>& field) {
  auto end = std::find(field.begin(), field.end(), '\0');
  return std::string(field.begin(), end);
}

// The layouts, pinned.

#define VORNAK_FIELD_AT(record, field, offset) static_assert(offsetof(record, field) == (offset))

static_assert(sizeof(ConferenceRecord) == CONFERENCE_RECORD_SIZE);
VORNAK_FIELD_AT(ConferenceRecord, opaque_0, 0);
VORNAK_FIELD_AT(ConferenceRecord, conference_word, 2);
VORNAK_FIELD_AT(ConferenceRecord, opaque_4, 4);
VORNAK_FIELD_AT(ConferenceRecord, high_message_number, 102);
VORNAK_FIELD_AT(ConferenceRecord, opaque_106, 106);

static_assert(sizeof(MessageHeader) == MESSAGE_HEADER_SIZE);
VORNAK_FIELD_AT(MessageHeader, date_time, 0);
VORNAK_FIELD_AT(MessageHeader, from_name, 15);
VORNAK_FIELD_AT(MessageHeader, to_name, 46);
VORNAK_FIELD_AT(MessageHeader, subject, 77);
VORNAK_FIELD_AT(MessageHeader, conference_word, 118);
VORNAK_FIELD_AT(MessageHeader, reserved_120, 120);
VORNAK_FIELD_AT(MessageHeader, reserved_122, 122);
VORNAK_FIELD_AT(MessageHeader, reserved_words_124, 124);
VORNAK_FIELD_AT(MessageHeader, text_offset, 146);
VORNAK_FIELD_AT(MessageHeader, message_number, 150);
VORNAK_FIELD_AT(MessageHeader, reserved_154, 154);
VORNAK_FIELD_AT(MessageHeader, attached_file, 158);

static_assert(sizeof(MessageIndexEntry) == MESSAGE_INDEX_ENTRY_SIZE);
VORNAK_FIELD_AT(MessageIndexEntry, from_checksum, 0);
VORNAK_FIELD_AT(MessageIndexEntry, to_checksum, 4);
VORNAK_FIELD_AT(MessageIndexEntry, message_number, 8);
VORNAK_FIELD_AT(MessageIndexEntry, reserved_12, 12);

static_assert(sizeof(MessageTextBlockHead) == MESSAGE_TEXT_BLOCK_HEAD_SIZE);
VORNAK_FIELD_AT(MessageTextBlockHead, stored_length, 0);
VORNAK_FIELD_AT(MessageTextBlockHead, compressed, 2);

static_assert(sizeof(Sysdat1Record) == SYSDAT1_RECORD_SIZE);
VORNAK_FIELD_AT(Sysdat1Record, opaque_0, 0);
VORNAK_FIELD_AT(Sysdat1Record, message_count, 99);
VORNAK_FIELD_AT(Sysdat1Record, opaque_101, 101);
VORNAK_FIELD_AT(Sysdat1Record, alias_enable, 157);
VORNAK_FIELD_AT(Sysdat1Record, opaque_159, 159);

static_assert(sizeof(Sysdat2Record) == SYSDAT2_RECORD_SIZE);
static_assert(sizeof(NodeRecord) == NODE_RECORD_SIZE);
static_assert(sizeof(DoorsRecord) == DOORS_RECORD_SIZE);
static_assert(sizeof(FileAreaRecord) == FILE_AREA_RECORD_SIZE);

static_assert(sizeof(UserRecord) == USER_RECORD_SIZE);
VORNAK_FIELD_AT(UserRecord, opaque_0, 0);
VORNAK_FIELD_AT(UserRecord, messages_sent, 181);
VORNAK_FIELD_AT(UserRecord, opaque_185, 185);

static_assert(sizeof(UserSupConferenceEntry) == USER_SUP_CONFERENCE_ENTRY_SIZE);
VORNAK_FIELD_AT(UserSupConferenceEntry, opaque_0, 0);
VORNAK_FIELD_AT(UserSupConferenceEntry, messages_received, 8);

static_assert(sizeof(UserSupAreaEntry) == USER_SUP_AREA_ENTRY_SIZE);

static_assert(sizeof(UserIndexEntry) == USER_INDEX_ENTRY_SIZE);
VORNAK_FIELD_AT(UserIndexEntry, name_checksum, 0);
VORNAK_FIELD_AT(UserIndexEntry, user_number, 4);

#undef VORNAK_FIELD_AT

// Arrays of entries (the loaded indexes, a user's supplement) are read in one transfer, so an
// array's bytes must be the file's bytes too: no record may carry padding or need alignment.
template <typename... Records>
constexpr bool all_plain_records = ((std::is_trivially_copyable_v<Records> &&
                                     std::is_standard_layout_v<Records> && alignof(Records) == 1) &&
                                    ...);
static_assert(
    all_plain_records<ConferenceRecord, MessageHeader, MessageIndexEntry, MessageTextBlockHead,
                      Sysdat1Record, Sysdat2Record, NodeRecord, DoorsRecord, FileAreaRecord,
                      UserRecord, UserSupConferenceEntry, UserSupAreaEntry, UserIndexEntry>);

}  // namespace vornak
