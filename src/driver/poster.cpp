#include "driver/poster.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "codec/crc32.hpp"
#include "codec/lzss.hpp"
#include "driver/message_text.hpp"
#include "driver/text_rules.hpp"
#include "msgbase/conference_files.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/record_file.hpp"
#include "msgbase/share_file.hpp"
#include "msgbase/system_files.hpp"

namespace vornak {

// --- header builders ------------------------------------------------------------------------

// Each text field takes its text and one NUL; what lies behind the NUL stays as the previous
// message of the run left it, since readers of the base stop at the NUL.
void fill_header(MessageHeader& header, const HeaderFields& fields) {
  const platform::LocalTime& t = fields.posted_at;
  std::array<char, 32> date_time{};
  std::snprintf(date_time.data(), date_time.size(), "%02d/%02d/%02d %02d:%02d", t.month % 100,
                t.day % 100, t.year % 100, t.hour % 100, t.minute % 100);
  copy_text(header.date_time, date_time.data());
  copy_text(header.from_name, fields.from_name);
  copy_text(header.to_name, fields.to_name);
  copy_text(header.subject, fields.tic_name.substr(0, SUBJECT_CHARS));
  header.conference_word = fields.conference_word;
  header.reserved_120 = 0;
  header.reserved_122 = 0;
  for (auto& word : header.reserved_words_124) word = 0;
  header.text_offset = fields.text_offset;
  header.message_number = fields.message_number;
  header.reserved_154 = 0;
  // Blanked over the thirteen characters of a DOS name first, as the BBS has always found this
  // field in posted messages: a short name leaves blanks between its NUL and the fourteenth byte.
  copy_text(header.attached_file, "             ");
  copy_text(header.attached_file, fields.announced_name);
}

void fill_index_entry(MessageIndexEntry& entry, const MessageHeader& header) {
  const std::string from_name = field_text(header.from_name);
  const std::string to_name = field_text(header.to_name);
  entry.from_checksum = name_crc32(from_name.c_str());
  entry.to_checksum = name_crc32(to_name.c_str());
  entry.message_number = static_cast<std::int32_t>(header.message_number.value());
  entry.reserved_12 = 0;
}

// --- the steps of one posting, in the order they run ----------------------------------------

void check_conference(const RunSettings& settings, const MessageBase& base) {
  if (settings.conferencenumber < 1 || settings.conferencenumber > base.conference_count)
    error_hook("Invalid conference number!\n");
}

namespace {

// The conference's files are opened before anything of the message is written (see
// conference_files_open) and stay open to the end of the append. Under the conference's lock no
// other poster changes them, so the length that a file's open found is its length until we write
// to it ourselves: a count or an end taken from it needs no second status query.
std::int64_t length_under_lock(const ShareStream& stream) {
  return stream.length_at_open() >= 0 ? stream.length_at_open() : stream.length();
}

std::int32_t records_in(const ShareStream& stream, std::int64_t record_size) {
  const std::int64_t length = length_under_lock(stream);
  return length < 0
             ? 0
             : static_cast<std::int32_t>(std::min<std::int64_t>(length / record_size, INT32_MAX));
}

// The header's record number is a signed 16-bit word: a conference that holds LAST_RECORD_NUMBER
// headers takes no more. Asked under the conference's lock, before the text block, so that a
// full conference gets no block without a header, and told in words a sysop can act on.
void check_room_for_header(const MessageBase& base, std::int16_t conference) {
  const std::int32_t headers =
      base.ptr_stream ? records_in(*base.ptr_stream, sizeof(MessageHeader)) : 0;
  if (headers >= LAST_RECORD_NUMBER)
    error_hook("Conference %d is full: M%04d.PTR holds %d messages\n", conference, conference,
               LAST_RECORD_NUMBER);
}

// The stored form is the compressed one only when it is really shorter; the BBS expands a block
// whose compressed word is 1 and takes any other as it stands. The header holds the block's
// offset in 32 bits, so a block that would begin beyond them is not written: its header would
// point at another message's bytes. The head and the stored bytes go in one write: one transfer,
// locked over the block's bytes, like any record. That write begins the message's writes
// (under_way), which a stop signal no longer cuts short.
std::uint32_t append_text_block(MessageBase& base, std::int16_t conference,
                                const WorkBuffers& buffers, std::uint16_t gathered,
                                std::uint32_t packed, std::optional<WritesUnderWay>& under_way) {
  if (!base.txt_stream) txt_open(base, conference);
  ShareStream& stream = *base.txt_stream;
  // seek refuses the -1 of a length that cannot be had.
  if (!stream.seek(length_under_lock(stream)) || stream.tell() > std::int64_t{UINT32_MAX})
    error_hook("Disk write error: Conference TXT file");
  const auto text_offset = static_cast<std::uint32_t>(stream.tell());

  const bool compressed = packed < gathered;
  const std::uint16_t stored_length = compressed ? static_cast<std::uint16_t>(packed) : gathered;
  const std::uint8_t* stored = compressed ? buffers.packed_buffer.get() : buffers.text_buffer.get();
  MessageTextBlockHead head;
  head.stored_length = stored_length;
  head.compressed = compressed ? 1 : 0;
  static_assert(sizeof head + MAX_TEXT_BYTES <= TEXT_BLOCK_BUFFER_SIZE);
  std::uint8_t* block = buffers.block_buffer.get();
  std::memcpy(block, &head, sizeof head);
  if (stored_length > 0) std::memcpy(block + sizeof head, stored, stored_length);
  const auto block_length = static_cast<std::uint16_t>(sizeof head + stored_length);
  under_way.emplace();
  if (share_fwrite(block, block_length, 1, stream) != 1)
    error_hook("Disk write error: Conference TXT file");

  base.txt_stream.reset();
  return text_offset;
}

std::uint32_t take_message_number(MessageBase& base, std::int16_t conference) {
  mconf_read(base, conference);
  const std::uint32_t number = base.conference_record.high_message_number.value() + 1;
  base.conference_record.high_message_number = number;
  mconf_write(base, conference);
  return number;
}

// A run killed between the header's write and the index entry's leaves the index one entry
// behind. Writing the next entry at its header's record number would then leave a hole of zeros
// in the index, out of order for every search; the entries missing below it are made from their
// headers first. In a base whose index is in step this writes nothing.
void fill_missing_index_entries(MessageBase& base, std::int32_t record_number) {
  const MessageHeader header = base.run_header;
  const MessageIndexEntry entry = base.index_entry;
  for (std::int32_t missing = records_in(*base.idx_stream, sizeof(MessageIndexEntry)) + 1;
       missing < record_number; ++missing) {
    ptr_read(base, missing);
    fill_index_entry(base.index_entry, base.run_header);
    idx_write(base, missing);
  }
  base.run_header = header;
  base.index_entry = entry;
}

// The index entry goes to the header's record number, whatever the index file's own length, so
// that the two files stay in step from here on.
void append_header_and_index(MessageBase& base, std::int16_t conference) {
  if (!base.ptr_stream) ptr_open(base, conference);
  if (!base.idx_stream) idx_open(base, conference);
  const std::int32_t record_number = records_in(*base.ptr_stream, sizeof(MessageHeader)) + 1;
  fill_missing_index_entries(base, record_number);
  ptr_write(base, record_number);
  idx_write(base, record_number);
  base.ptr_stream.reset();
  base.idx_stream.reset();
}

// The append of one message (text block, message number, header, index entry) runs under the lock
// of the conference's own record in MCONF.DAT, held from before the end of M####.TXT is found
// until the index entry is written, so two posters can never write their blocks at the same
// offset, take the same number or write their headers at the same record. The order of the locks
// is the locking protocol's, at the top of msgbase/share_file.hpp.
void append_message(const RunSettings& settings, const WorkBuffers& buffers, MessageBase& base,
                    const std::string& tic_name, const std::string& announced_name,
                    std::uint16_t gathered, std::uint32_t packed,
                    std::optional<WritesUnderWay>& under_way) {
  const std::int16_t conference = settings.conferencenumber;
  mconf_open(base);
  {
    const RegionLock conference_lock(*base.mconf_stream,
                                     std::int64_t{conference - 1} * CONFERENCE_RECORD_SIZE,
                                     CONFERENCE_RECORD_SIZE);
    // A lock given up after the usual attempts reads as a record read whose lock was given up.
    if (!conference_lock.held()) error_hook("Disk read error: MCONF.DAT");

    conference_files_open(base, conference);
    check_room_for_header(base, conference);
    const std::uint32_t text_offset =
        append_text_block(base, conference, buffers, gathered, packed, under_way);
    const std::uint32_t message_number = take_message_number(base, conference);
    fill_header(
        base.run_header,
        HeaderFields{platform::current().local_time(), settings.sender_name, settings.name,
                     tic_name, announced_name, base.conference_record.conference_word.value(),
                     text_offset, message_number});
    fill_index_entry(base.index_entry, base.run_header);
    append_header_and_index(base, conference);
  }
  base.mconf_stream.reset();
}

}  // namespace

std::uint32_t post_tic_message(const RunSettings& settings, WorkBuffers& buffers, MessageBase& base,
                               const std::string& tic_name, const std::string& announced_name,
                               TicReader& tic_text) {
  const std::int16_t conference = settings.conferencenumber;
  check_conference(settings, base);

  tic_text.rewind();
  const std::uint16_t gathered = gather_text(tic_text, buffers.text_buffer.get());
  const std::uint32_t packed =
      lzss_compress(buffers.text_buffer.get(), gathered, buffers.packed_buffer.get(),
                    static_cast<std::uint32_t>(WORK_BUFFER_SIZE), buffers.packer_work.get());

  // From the text block's first write to the system's count, the message is finished whole even
  // when a stop signal comes: the pass stops before the next .tic file instead.
  std::optional<WritesUnderWay> under_way;
  append_message(settings, buffers, base, tic_name, announced_name, gathered, packed, under_way);

  // Each step above has closed the conference file it opened. The user files stay open for the
  // next message: their writes are unbuffered, so the counters are in the files already.
  credit_message(base, base.index_entry.from_checksum.value(), base.index_entry.to_checksum.value(),
                 conference);
  sysdat1_add_message(base);

  std::fputs("Tic Information Inserted into Message Base!\n", stdout);
  return base.run_header.message_number.value();
}

// Every read of a posting, in the order the posting makes them, so that a dry run ends where the
// real run would end (an unreadable file, a user missing from USERS.SUP) without a byte written.
void judge_tic_message(const RunSettings& settings, WorkBuffers& buffers, MessageBase& base,
                       TicReader& tic_text) {
  const std::int16_t conference = settings.conferencenumber;
  check_conference(settings, base);
  tic_text.rewind();
  gather_text(tic_text, buffers.text_buffer.get());

  txt_open(base, conference);
  base.txt_stream.reset();
  mconf_open(base);
  mconf_read(base, conference);
  base.mconf_stream.reset();
  ptr_open(base, conference);
  idx_open(base, conference);
  base.ptr_stream.reset();
  base.idx_stream.reset();

  const std::int16_t sender = user_find(base, name_crc32(settings.sender_name.c_str()));
  if (sender != USER_NOT_FOUND) users_read(base, sender);
  const std::int16_t recipient = base.usersup_fits_counts
                                     ? user_find(base, name_crc32(settings.name.c_str()))
                                     : USER_NOT_FOUND;
  if (recipient != USER_NOT_FOUND) usersup_read(base, recipient);
  sysdat1_read(base);

  std::fputs("Tic Information Inserted into Message Base!\n", stdout);
}

}  // namespace vornak
