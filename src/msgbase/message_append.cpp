#include "msgbase/message_append.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "codec/crc32.hpp"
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
  copy_text(header.subject, fields.subject.substr(0, SUBJECT_CHARS));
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
  copy_text(header.attached_file, fields.attached_file);
}

void fill_index_entry(MessageIndexEntry& entry, const MessageHeader& header) {
  const std::string from_name = field_text(header.from_name);
  const std::string to_name = field_text(header.to_name);
  entry.from_checksum = name_crc32(from_name.c_str());
  entry.to_checksum = name_crc32(to_name.c_str());
  entry.message_number = static_cast<std::int32_t>(header.message_number.value());
  entry.reserved_12 = 0;
}

std::string header_subject(std::string_view subject) {
  subject = subject.substr(0, SUBJECT_CHARS);
  return std::string(subject.substr(0, subject.find('\0')));
}

// --- the steps of one append, in the order they run -----------------------------------------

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

// What the run's own earlier would-be postings add to the conference: nothing in a real run, whose
// postings are in the files themselves.
const MessageBase::PendingPostings& pending_in(MessageBase& base, std::int16_t conference) {
  static const MessageBase::PendingPostings none;
  if (!base.read_only) return none;
  return base.pending_postings[conference];
}

std::int32_t headers_in(MessageBase& base, std::int16_t conference) {
  const std::int32_t on_disk =
      base.ptr_stream ? records_in(*base.ptr_stream, sizeof(MessageHeader)) : 0;
  return on_disk + pending_in(base, conference).headers;
}

// The header's record number is a signed 16-bit word: a conference that holds LAST_RECORD_NUMBER
// headers takes no more. Asked under the conference's lock, before the text block, so that a
// full conference gets no block without a header, and told in words a sysop can act on.
void check_room_for_header(MessageBase& base, std::int16_t conference) {
  if (headers_in(base, conference) >= LAST_RECORD_NUMBER)
    error_hook("Conference %d is full: M%04d.PTR holds %d messages\n", conference, conference,
               LAST_RECORD_NUMBER);
}

// The header holds the block's offset in 32 bits, so a block that would begin beyond them is not
// written: its header would point at another message's bytes. The block goes in one write: one
// transfer, locked over the block's bytes, like any record. That write begins the message's
// writes (under_way), which a stop signal no longer cuts short; the witness hears of it just
// before.
std::uint32_t append_text_block(MessageBase& base, std::int16_t conference,
                                std::span<const std::uint8_t> block,
                                std::optional<WritesUnderWay>& under_way, PostingWitness* witness) {
  if (!base.txt_stream) txt_open(base, conference);
  ShareStream& stream = *base.txt_stream;
  // seek refuses the -1 of a length that cannot be had.
  if (!stream.seek(length_under_lock(stream))) error_hook("Disk write error: Conference TXT file");
  const std::int64_t end = stream.tell() + pending_in(base, conference).text_bytes;
  // One transfer moves at most 65535 bytes.
  if (end > std::int64_t{UINT32_MAX} || block.size() > UINT16_MAX)
    error_hook("Disk write error: Conference TXT file");
  const auto text_offset = static_cast<std::uint32_t>(end);

  const auto block_length = static_cast<std::uint16_t>(block.size());
  if (base.read_only) {
    base.pending_postings[conference].text_bytes += block_length;
  } else {
    if (witness != nullptr) witness->before_first_write(block);
    under_way.emplace();
    if (share_fwrite(block.data(), block_length, 1, stream) != 1)
      error_hook("Disk write error: Conference TXT file");
  }

  base.txt_stream.reset();
  return text_offset;
}

std::uint32_t take_message_number(MessageBase& base, std::int16_t conference) {
  mconf_read(base, conference);
  const MessageBase::PendingPostings& pending = pending_in(base, conference);
  const std::uint32_t last = pending.headers > 0
                                 ? pending.high_message_number
                                 : base.conference_record.high_message_number.value();
  const std::uint32_t number = last + 1;
  base.conference_record.high_message_number = number;
  if (base.read_only)
    base.pending_postings[conference].high_message_number = number;
  else
    mconf_write(base, conference);
  return number;
}

// A run killed between the header's write and the index entry's leaves the index one entry
// behind. Writing the next entry at its header's record number would then leave a hole of zeros
// in the index, out of order for every search; the entries missing below it are made from their
// headers first. In a base whose index is in step this writes nothing; a dry run reads them only.
void fill_missing_index_entries(MessageBase& base, std::int16_t conference,
                                std::int32_t record_number) {
  const MessageHeader header = base.run_header;
  const MessageIndexEntry entry = base.index_entry;
  const std::int32_t entries = records_in(*base.idx_stream, sizeof(MessageIndexEntry)) +
                               pending_in(base, conference).headers;
  for (std::int32_t missing = entries + 1; missing < record_number; ++missing) {
    ptr_read(base, missing);
    fill_index_entry(base.index_entry, base.run_header);
    if (!base.read_only) idx_write(base, missing);
  }
  base.run_header = header;
  base.index_entry = entry;
}

// The index entry goes to the header's record number, whatever the index file's own length, so
// that the two files stay in step from here on.
void append_header_and_index(MessageBase& base, std::int16_t conference) {
  if (!base.ptr_stream) ptr_open(base, conference);
  if (!base.idx_stream) idx_open(base, conference);
  const std::int32_t record_number = headers_in(base, conference) + 1;
  fill_missing_index_entries(base, conference, record_number);
  if (base.read_only) {
    ++base.pending_postings[conference].headers;
  } else {
    ptr_write(base, record_number);
    idx_write(base, record_number);
  }
  base.ptr_stream.reset();
  base.idx_stream.reset();
}

// The conference's record lock, held by an append from before the end of M####.TXT is found until
// the index entry is written. A dry run takes it and lets go at once: it must find the lock
// obtainable as the real run would, but holds no lock longer than one read, so that the BBS never
// waits for it.
class ConferenceLock {
 public:
  ConferenceLock(MessageBase& base, std::int16_t conference)
      : lock_(std::in_place, *base.mconf_stream,
              std::int64_t{conference - 1} * CONFERENCE_RECORD_SIZE, CONFERENCE_RECORD_SIZE) {
    // A lock given up after the usual attempts reads as a record read whose lock was given up.
    if (!lock_->held()) error_hook("Disk read error: MCONF.DAT");
    if (base.read_only) lock_.reset();
  }

 private:
  std::optional<RegionLock> lock_;
};

// The text block, the message number, the header and the index entry, under the conference's
// lock, so that two posters can never write their blocks at the same offset, take the same
// number or write their headers at the same record. The order of the locks is the locking
// protocol's, at the top of msgbase/share_file.hpp.
void append_under_lock(MessageBase& base, const NewMessage& message,
                       std::optional<WritesUnderWay>& under_way, PostingWitness* witness) {
  const std::int16_t conference = message.conference;
  mconf_open(base);
  {
    const ConferenceLock conference_lock(base, conference);
    conference_files_open(base, conference);
    check_room_for_header(base, conference);
    const std::uint32_t text_offset =
        append_text_block(base, conference, message.text_block, under_way, witness);
    const std::uint32_t message_number = take_message_number(base, conference);
    fill_header(
        base.run_header,
        HeaderFields{platform::current().local_time(), SENDER_NAME, message.to_name,
                     message.subject, message.attached_file,
                     base.conference_record.conference_word.value(), text_offset, message_number});
    fill_index_entry(base.index_entry, base.run_header);
    append_header_and_index(base, conference);
  }
  base.mconf_stream.reset();
  if (witness != nullptr && !base.read_only)
    witness->stored(base.run_header.message_number.value());
}

// The file of the base at relative opened for reading, or null when it is absent or unreadable:
// a lookup creates nothing.
ShareStreamPtr open_for_lookup(MessageBase& base, const std::string& relative) {
  return share_fopen(base_path(base, relative), "rb", SHARE_DENY_NONE);
}

}  // namespace

std::uint32_t append_message(MessageBase& base, const NewMessage& message,
                             PostingWitness* witness) {
  // From the text block's first write to the system's count, the message is finished whole even
  // when a stop signal comes: the pass stops before the next .tic file instead.
  std::optional<WritesUnderWay> under_way;
  append_under_lock(base, message, under_way, witness);

  // Each step above has closed the conference file it opened. The user files stay open for the
  // next message: their writes are unbuffered, so the counters are in the files already.
  credit_message(base, base.index_entry.from_checksum.value(), base.index_entry.to_checksum.value(),
                 message.conference);
  sysdat1_add_message(base);
  return base.run_header.message_number.value();
}

std::optional<std::uint32_t> find_message(MessageBase& base, std::int16_t conference,
                                          std::string_view subject, std::string_view attached_file,
                                          const StoredBlock& block) {
  if (conference < 1 || conference > base.conference_count) return std::nullopt;
  // An append writes a block in one transfer.
  if (block.length > UINT16_MAX) return std::nullopt;
  const std::string stored_subject = header_subject(subject);

  const ShareStreamPtr headers = open_for_lookup(base, conference_file_name(conference, "PTR"));
  const ShareStreamPtr blocks = open_for_lookup(base, conference_file_name(conference, "TXT"));
  if (!headers || !blocks) return std::nullopt;
  std::vector<std::uint8_t> found(block.length);
  const std::int32_t count = record_count(*headers, sizeof(MessageHeader));
  const std::int32_t first = std::max(1, count - POSTED_LOOKUP_HEADERS + 1);
  for (std::int32_t record = std::min(count, LAST_RECORD_NUMBER); record >= first; --record) {
    MessageHeader header{};
    if (read_record(*headers, record, header) != RecordRead::read) return std::nullopt;
    if (field_text(header.subject) != stored_subject ||
        field_text(header.attached_file) != attached_file)
      continue;
    if (read_at(*blocks, header.text_offset.value(), found.data(),
                static_cast<std::uint16_t>(found.size())) == RecordRead::read &&
        stored_block_of(found) == block)
      return header.message_number.value();
  }
  return std::nullopt;
}

}  // namespace vornak
