// What system_files.cpp and conference_files.cpp share with other_tools.cpp, which reads and
// writes the same files for the BBS's other tools: the failure texts of the files both sides use,
// the read of a single-record file, and the probes of the index's two searches. Included by those
// three files alone.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "msgbase/error_hook.hpp"
#include "msgbase/message_base.hpp"
#include "msgbase/record_file.hpp"
#include "msgbase/share_file.hpp"

namespace vornak::base_files {

inline constexpr FileMessages SYSDAT1_MESSAGES{
    "Unable to open: SYSDAT1.DAT", "Disk read error: SYSDAT1.DAT", "Disk read error: SYSDAT1.DAT",
    "Disk write error: SYSDAT1.DAT"};
inline constexpr FileMessages FAREA_MESSAGES{
    "Unable to open: FAREA.DAT", "Disk read error: FAREA.DAT", "Disk read error: FAREA.DAT",
    "Disk write error: FAREA.DAT"};
inline constexpr FileMessages IDX_MESSAGES{
    "Unable to open: Conference IDX file", "Disk read error: Conference IDX file",
    "Disk read error: Conference IDX file", "Disk write error: Conference IDX file"};

// --- single-record files --------------------------------------------------------------------

inline constexpr std::uint16_t SINGLE_RECORD_SIZE = 256;

template <typename Record>
void read_single(const std::string& path, const FileMessages& messages, Record& record,
                 bool read_only = false) {
  static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) == SINGLE_RECORD_SIZE);
  const ShareStreamPtr stream = share_fopen(path, read_only ? "rb" : "r+b", SHARE_DENY_NONE);
  if (!stream) error_hook("%s", messages.open_failed);
  if (share_fread(&record, SINGLE_RECORD_SIZE, 1, *stream) != 1)
    error_hook("%s", messages.record_not_read);
}

// --- the searches of M####.IDX --------------------------------------------------------------

// The message numbers are compared as the BBS compares them: as signed 32-bit numbers.
inline std::int32_t entry_number(const MessageIndexEntry& entry) {
  return static_cast<std::int32_t>(entry.message_number.value());
}

// One probe of a search: false when the entry cannot be read, which ends the search with -1.
inline bool read_entry(MessageBase& base, std::int32_t record_number) {
  return read_record(*base.idx_stream, record_number, base.index_entry) == RecordRead::read;
}

// Entries past the last record number cannot be reached by the searches' 16-bit results.
inline std::int32_t searchable(std::int32_t count) {
  return count > LAST_RECORD_NUMBER ? LAST_RECORD_NUMBER : count;
}

}  // namespace vornak::base_files
