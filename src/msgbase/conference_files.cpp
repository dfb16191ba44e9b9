#include "msgbase/conference_files.hpp"

#include <cstdio>

#include "msgbase/record_file.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

// The misspelt "Conferece" is one of the texts sysops have always read.
constexpr FileMessages MCONF_MESSAGES{"Unable to open: MCONF.DAT", "Disk read error: MCONF.DAT",
                                      "Disk read error: MCONF.DAT", "Disk write error: MCONF.DAT"};
constexpr FileMessages PTR_MESSAGES{
    "Unable to open: Conference PTR file", "Disk read error: Conference PTR file",
    "Disk read error: Conferece PTR file", "Disk write error: Conference PTR file"};
constexpr FileMessages IDX_MESSAGES{
    "Unable to open: Conference IDX file", "Disk read error: Conference IDX file",
    "Disk read error: Conference IDX file", "Disk write error: Conference IDX file"};
// Only the open is made here: the poster writes the text blocks straight through the stream.
constexpr FileMessages TXT_MESSAGES{
    "Unable to open: Conference TXT file", "Disk read error: Conference TXT file",
    "Disk read error: Conference TXT file", "Disk write error: Conference TXT file"};

// The message numbers are compared as the BBS compares them: as signed 32-bit numbers.
std::int32_t entry_number(const MessageIndexEntry& entry) {
  return static_cast<std::int32_t>(entry.message_number.value());
}

// One probe of a search: false when the entry cannot be read, which ends the search with -1.
bool read_entry(MessageBase& base, std::int32_t record_number) {
  return read_record(*base.idx_stream, record_number, base.index_entry) == RecordRead::read;
}

// Entries past the last record number cannot be reached by the searches' 16-bit results.
std::int32_t searchable(std::int32_t count) {
  return count > LAST_RECORD_NUMBER ? LAST_RECORD_NUMBER : count;
}

}  // namespace

std::string conference_file_name(std::int16_t conference, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "MWORK/M%04d.%s", conference, extension);
  return name;
}

// --- MCONF.DAT ------------------------------------------------------------------------------

void mconf_open(MessageBase& base) {
  base.mconf_stream = open_record_file(base, "MWORK/MCONF.DAT", MCONF_MESSAGES);
}

void mconf_read(MessageBase& base, std::int32_t record_number) {
  read_record(*base.mconf_stream, record_number, base.conference_record, MCONF_MESSAGES);
}

void mconf_write(MessageBase& base, std::int32_t record_number) {
  write_record(*base.mconf_stream, record_number, base.conference_record, MCONF_MESSAGES);
}

std::int32_t mconf_count(MessageBase& base) {
  return record_count(*base.mconf_stream, sizeof(ConferenceRecord));
}

// --- M####.PTR ------------------------------------------------------------------------------

void ptr_open(MessageBase& base, std::int16_t conference) {
  base.ptr_stream = open_record_file(base, conference_file_name(conference, "PTR"), PTR_MESSAGES);
}

void ptr_read(MessageBase& base, std::int32_t record_number) {
  read_record(*base.ptr_stream, record_number, base.run_header, PTR_MESSAGES);
}

void ptr_write(MessageBase& base, std::int32_t record_number) {
  write_record(*base.ptr_stream, record_number, base.run_header, PTR_MESSAGES);
}

std::int32_t ptr_count(MessageBase& base) {
  return record_count(*base.ptr_stream, sizeof(MessageHeader));
}

// --- M####.IDX ------------------------------------------------------------------------------

void idx_open(MessageBase& base, std::int16_t conference) {
  base.idx_stream = open_record_file(base, conference_file_name(conference, "IDX"), IDX_MESSAGES);
}

void idx_read(MessageBase& base, std::int32_t record_number) {
  read_record(*base.idx_stream, record_number, base.index_entry, IDX_MESSAGES);
}

void idx_write(MessageBase& base, std::int32_t record_number) {
  write_record(*base.idx_stream, record_number, base.index_entry, IDX_MESSAGES);
}

std::int32_t idx_count(MessageBase& base) {
  return record_count(*base.idx_stream, sizeof(MessageIndexEntry));
}

// Which of several equal entries is found depends on the order of the probes, so the probes stay
// exactly these (low moves past an equal entry before the equality ends the search): a search
// that found the lowest equal entry instead would answer differently on the same index.
std::int16_t idx_find(MessageBase& base, std::int32_t message_number) {
  ShareStream& stream = *base.idx_stream;
  if (!stream.seek_end()) return RECORD_NOT_FOUND;
  const std::int32_t count = searchable(
      static_cast<std::int32_t>(stream.tell() / std::int64_t{sizeof(MessageIndexEntry)}));

  std::int32_t low = 1;
  std::int32_t high = count;
  while (high >= low) {
    const std::int32_t mid = (low + high) / 2;
    if (!read_entry(base, mid)) return RECORD_NOT_FOUND;
    const std::int32_t probed = entry_number(base.index_entry);
    if (message_number >= probed) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
    if (message_number == probed) return static_cast<std::int16_t>(mid);
  }
  return RECORD_NOT_FOUND;
}

std::int16_t idx_find_at_or_after(MessageBase& base, std::int32_t message_number) {
  const std::int32_t count = searchable(idx_count(base));
  if (count == 0) return RECORD_NOT_FOUND;

  // The same probes as idx_find; an equal entry ends them where the exact search would return.
  std::int32_t low = 1;
  std::int32_t high = count;
  std::int32_t last_probed = 1;
  while (high >= low) {
    last_probed = (low + high) / 2;
    if (!read_entry(base, last_probed)) return RECORD_NOT_FOUND;
    const std::int32_t probed = entry_number(base.index_entry);
    if (message_number >= probed) {
      low = last_probed + 1;
    } else {
      high = last_probed - 1;
    }
    if (message_number == probed) break;
  }

  // The last probe lies next to the boundary; the first entry not below the key is at most a
  // step or two beyond it.
  for (std::int32_t record = last_probed; record <= count; ++record) {
    if (!read_entry(base, record)) return RECORD_NOT_FOUND;
    if (entry_number(base.index_entry) >= message_number) return static_cast<std::int16_t>(record);
  }
  return RECORD_NOT_FOUND;
}

// --- M####.TXT ------------------------------------------------------------------------------

// The text blocks are written by the poster straight through the stream; only the open is here.
void txt_open(MessageBase& base, std::int16_t conference) {
  base.txt_stream = open_record_file(base, conference_file_name(conference, "TXT"), TXT_MESSAGES);
}

// --- before a message ----------------------------------------------------------------------

void conference_files_open(MessageBase& base, std::int16_t conference) {
  const struct {
    const char* extension;
    const FileMessages& messages;
    ShareStreamPtr& stream;
  } files[] = {{"TXT", TXT_MESSAGES, base.txt_stream},
               {"PTR", PTR_MESSAGES, base.ptr_stream},
               {"IDX", IDX_MESSAGES, base.idx_stream}};
  for (const auto& file : files) {
    const std::string path = base_path(base, conference_file_name(conference, file.extension));
    file.stream = share_fopen(path, "r+b", SHARE_DENY_NONE);
    if (file.stream) continue;
    if (platform::current().entry_kind(path) != platform::EntryKind::missing)
      error_hook("%s", file.messages.open_failed);
    forget_failure();  // an absent file is created by its first write
  }
}

}  // namespace vornak
