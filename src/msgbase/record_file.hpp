// Record n of a file of fixed-size records, as the BBS keeps MCONF.DAT, M####.PTR, M####.IDX,
// FAREA.DAT, USERS.DAT and USERS.SUP: numbered from 1, record n at (n - 1) x the record size, one
// seek and one locked transfer per record.
#pragma once

#include <cstdint>
#include <string_view>

#include "msgbase/error_hook.hpp"
#include "msgbase/message_base.hpp"
#include "msgbase/share_file.hpp"

namespace vornak {

// The BBS numbers records with a signed 16-bit word. A number outside its range has no record:
// taken modulo 65536, as the BBS's arithmetic would, it lands on another record's bytes.
inline constexpr std::int32_t LAST_RECORD_NUMBER = 32767;

// The texts with which a failure on one record file is reported, one table per file. Batch jobs
// and sysops look for them as they have always read, so they stay letter for letter, misspellings
// included.
struct FileMessages {
  const char* open_failed;
  const char* seek_failed;
  const char* record_not_read;
  const char* write_failed;
};

// Where record n starts; false (offset untouched) for a number outside 1..LAST_RECORD_NUMBER.
bool record_offset(std::int32_t record_number, std::int64_t record_size, std::int64_t& offset);

// The number of whole records in the stream's file; a length that cannot be had counts 0.
std::int32_t record_count(const ShareStream& stream, std::int64_t record_size);

// Moves the stream to record n; error_hook with message for a number out of range or a seek
// that is refused.
void seek_record(ShareStream& stream, std::int32_t record_number, std::int64_t record_size,
                 const char* message);

// Opens path "r+b"; when that fails and no file of that name exists, creates it ("w+b", never
// truncating). null when neither works.
ShareStreamPtr open_or_create(const std::string& path);

// MWORK's file opened, or created empty when absent (for a read-only base: opened for reading, or
// a stream over no file when absent); error_hook with open_failed otherwise.
ShareStreamPtr open_record_file(MessageBase& base, std::string_view relative,
                                const FileMessages& messages);

// What became of one read. The read itself ends nothing: each caller tells what a failure means
// (the poster's run ends, a lookup finds nothing, the sysop's tool names the damage).
enum class RecordRead {
  read,
  not_reached,  // a record number outside 1..LAST_RECORD_NUMBER, or a seek that was refused
  not_read,     // the transfer did not come whole: the file's end, a read error, its lock given up
};

// size bytes at offset into buffer: one seek and one locked transfer. Every read of the record
// files comes here, by way of read_record below or, for bytes that are no record, directly.
[[nodiscard]] RecordRead read_at(ShareStream& stream, std::int64_t offset, void* buffer,
                                 std::uint16_t size);

template <typename Record>
[[nodiscard]] RecordRead read_record(ShareStream& stream, std::int32_t record_number,
                                     Record& record) {
  std::int64_t offset = 0;
  if (!record_offset(record_number, sizeof(Record), offset)) return RecordRead::not_reached;
  return read_at(stream, offset, &record, sizeof(Record));
}

// The same for a record that the run cannot do without: a record not reached ends it with
// messages.seek_failed, one not read with messages.record_not_read.
template <typename Record>
void read_record(ShareStream& stream, std::int32_t record_number, Record& record,
                 const FileMessages& messages) {
  const RecordRead result = read_record(stream, record_number, record);
  if (result == RecordRead::not_reached) error_hook("%s", messages.seek_failed);
  if (result == RecordRead::not_read) error_hook("%s", messages.record_not_read);
}

// A record that did not reach the file whole leaves the base inconsistent (a header without its
// index entry, a number issued twice, a torn counter), so a failed or short write ends the run.
template <typename Record>
void write_record(ShareStream& stream, std::int32_t record_number, const Record& record,
                  const FileMessages& messages) {
  seek_record(stream, record_number, sizeof(Record), messages.write_failed);
  if (share_fwrite(&record, sizeof(Record), 1, stream) != 1)
    error_hook("%s", messages.write_failed);
}

}  // namespace vornak
