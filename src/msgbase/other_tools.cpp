#include "msgbase/other_tools.hpp"

#include <cstdarg>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "msgbase/base_file_internals.hpp"
#include "msgbase/conference_files.hpp"
#include "msgbase/record_file.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

using base_files::entry_number;
using base_files::FAREA_MESSAGES;
using base_files::IDX_MESSAGES;
using base_files::read_entry;
using base_files::read_single;
using base_files::searchable;
using base_files::SINGLE_RECORD_SIZE;
using base_files::SYSDAT1_MESSAGES;

constexpr FileMessages SYSDAT2_MESSAGES{
    "Unable to open: SYSDAT2.DAT", "Disk read error: SYSDAT2.DAT", "Disk read error: SYSDAT2.DAT",
    "Disk write error: SYSDAT2.DAT"};
constexpr FileMessages NODE_MESSAGES{"Unable to open: NODE.DAT", "Disk read error: NODE.DAT",
                                     "Disk read error: NODE.DAT", "Disk write error: NODE.DAT"};
constexpr FileMessages DOORS_MESSAGES{"Unable to open: DOORS.TMP", "Disk read error: DOORS.TMP",
                                      "Disk read error: DOORS.TMP", "Disk write error: DOORS.TMP"};

template <typename Record>
void write_single(const std::string& path, const FileMessages& messages, const Record& record) {
  static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) == SINGLE_RECORD_SIZE);
  const ShareStreamPtr stream = share_fopen(path, "r+b", SHARE_DENY_NONE);
  if (!stream) error_hook("%s", messages.open_failed);
  if (share_fwrite(&record, SINGLE_RECORD_SIZE, 1, *stream) != 1)
    error_hook("%s", messages.write_failed);
}

// SYSDAT2.DAT and NODE.DAT belong to the node, and the node's directory is the current one. It
// is resolved as an absolute path: the TIC pass changes directory, and a listing cached under
// "." would then describe the wrong directory.
std::string current_directory_path(MessageBase& base, const char* name) {
  return base.resolver.resolve(platform::current().current_directory(), name);
}

}  // namespace

// --- whole-file transfers -------------------------------------------------------------------

int share_fgetc(ShareStream& stream) {
  int result = -1;
  whole_file_locked(stream, [&] {
    unsigned char byte = 0;
    if (stream.read_raw(&byte, 1) == 1) result = byte;
  });
  return result;
}

int share_fputc(int character, ShareStream& stream) {
  int result = -1;
  whole_file_locked(stream, [&] {
    const auto byte = static_cast<unsigned char>(character);
    if (stream.write_raw(&byte, 1) == 1) result = byte;
  });
  return result;
}

char* share_fgets(char* buffer, std::int16_t capacity, ShareStream& stream) {
  if (capacity <= 0) return nullptr;
  char* result = nullptr;
  whole_file_locked(stream, [&] {
    // One read of what the line can hold, then the position goes back to just past the newline.
    const std::int64_t start = stream.tell();
    const std::size_t got = stream.read_raw(buffer, static_cast<std::size_t>(capacity - 1));
    if (got == 0) {
      buffer[0] = '\0';
      return;
    }
    const void* newline = std::memchr(buffer, '\n', got);
    const std::size_t length =
        newline != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(newline) - buffer) + 1
            : got;
    buffer[length] = '\0';
    stream.seek(start + static_cast<std::int64_t>(length));
    result = buffer;
  });
  return result;
}

int share_fputs(const char* text, ShareStream& stream) {
  int result = -1;
  whole_file_locked(stream, [&] {
    const std::size_t length = std::strlen(text);
    if (stream.write_raw(text, length) == length) result = 0;
  });
  return result;
}

char* share_fgetz(char* buffer, std::uint16_t limit, ShareStream& stream) {
  buffer[0] = '\0';
  std::size_t length = 0;
  whole_file_locked(stream, [&] {
    while (length < limit) {
      unsigned char byte = 0;
      // The end of the file ends the string too: storing the end-of-file marker's low byte
      // (0xFF) as text until the limit would hand back bytes that the file never held.
      if (stream.read_raw(&byte, 1) != 1) break;
      buffer[length] = static_cast<char>(byte);
      if (byte == 0) break;
      buffer[++length] = '\0';
    }
  });
  return buffer + length;
}

int log_printf(ShareStream& stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::optional<std::string> text = formatted(format, args);
  va_end(args);
  if (!text) return -1;
  const std::size_t written = stream.write_raw(text->data(), text->size());
  return written == text->size() ? static_cast<int>(text->size()) : -1;
}

// --- single-record files --------------------------------------------------------------------

void sysdat1_write(MessageBase& base) {
  write_single(base_path(base, "SYSDAT1.DAT"), SYSDAT1_MESSAGES, base.sysdat1);
}

void sysdat2_read(MessageBase& base) {
  read_single(current_directory_path(base, "SYSDAT2.DAT"), SYSDAT2_MESSAGES, base.sysdat2);
}

void sysdat2_write(MessageBase& base) {
  write_single(current_directory_path(base, "SYSDAT2.DAT"), SYSDAT2_MESSAGES, base.sysdat2);
}

void node_read(MessageBase& base) {
  read_single(current_directory_path(base, "NODE.DAT"), NODE_MESSAGES, base.node);
}

void node_write(MessageBase& base) {
  write_single(current_directory_path(base, "NODE.DAT"), NODE_MESSAGES, base.node);
}

void doors_read(MessageBase& base, const std::string& directory) {
  read_single(base.resolver.resolve(directory, "DOORS.TMP"), DOORS_MESSAGES, base.doors);
}

void doors_write(MessageBase& base, const std::string& directory) {
  write_single(base.resolver.resolve(directory, "DOORS.TMP"), DOORS_MESSAGES, base.doors);
}

// --- record files ---------------------------------------------------------------------------

void farea_read(MessageBase& base, std::int32_t record_number) {
  read_record(*base.farea_stream, record_number, base.file_area, FAREA_MESSAGES);
}

// A failed write ends the run like every other record write, so a return means one record written.
std::uint16_t farea_write(MessageBase& base, std::int32_t record_number) {
  write_record(*base.farea_stream, record_number, base.file_area, FAREA_MESSAGES);
  return 1;
}

// --- the conference's index -----------------------------------------------------------------

void idx_read(MessageBase& base, std::int32_t record_number) {
  read_record(*base.idx_stream, record_number, base.index_entry, IDX_MESSAGES);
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

}  // namespace vornak
