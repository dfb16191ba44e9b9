#include "driver/posting_journal.hpp"

#include <cerrno>
#include <string_view>
#include <unordered_map>

#include "codec/crc32.hpp"
#include "driver/line_fields.hpp"
#include "msgbase/error_hook.hpp"
#include "msgbase/share_file.hpp"
#include "msgbase/shown_text.hpp"
#include "platform/path.hpp"

namespace vornak {

namespace {

constexpr std::string_view INTENT = "posting";
constexpr std::string_view DONE = "posted";
constexpr std::string_view LEGACY_INTENT = "intent";
constexpr std::string_view LEGACY_DONE = "done";

// The journal is read this much at a time, and a line longer than the longest one a run writes
// (three names of at most a few hundred bytes, escaped) is no line of ours.
constexpr std::size_t READ_PIECE = 1 << 20;
constexpr std::size_t MOST_LINE = 1 << 16;

// A name as a field: the separator, the line's end and the escape itself escaped.
std::string escaped_field(std::string_view text) {
  std::string field;
  field.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\t':
        field += "\\t";
        break;
      case '\n':
        field += "\\n";
        break;
      case '\r':
        field += "\\r";
        break;
      case '\\':
        field += "\\\\";
        break;
      default:
        field += c;
    }
  }
  return field;
}

std::optional<std::string> unescaped_field(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      text += field[i];
      continue;
    }
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case 't':
        text += '\t';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case '\\':
        text += '\\';
        break;
      default:
        return std::nullopt;
    }
  }
  return text;
}

std::string identity_fields(const JournalEntry& entry) {
  const platform::FileStatus& id = entry.identity;
  return std::to_string(entry.conference) + FIELD_SEPARATOR + std::to_string(id.device) +
         FIELD_SEPARATOR + std::to_string(id.inode) + FIELD_SEPARATOR + std::to_string(id.size) +
         FIELD_SEPARATOR + std::to_string(id.modified_ns) + FIELD_SEPARATOR + hex32(entry.crc);
}

std::string posting_fields(const JournalEntry& entry) {
  std::string fields = identity_fields(entry);
  if (!entry.block) {
    // An entry of the release before, kept as it was written until it is settled.
    return fields + FIELD_SEPARATOR + entry.tic_name + FIELD_SEPARATOR + entry.announced_name +
           '\n';
  }
  fields += FIELD_SEPARATOR;
  fields += std::to_string(entry.block->length);
  fields += FIELD_SEPARATOR;
  fields += hex32(entry.block->crc);
  for (const std::string* name : {&entry.tic_name, &entry.announced_name, &entry.subject}) {
    fields += FIELD_SEPARATOR;
    fields += escaped_field(*name);
  }
  fields += '\n';
  return fields;
}

// Which posting a line is of: a done line completes the intent of the same key.
std::string posting_key(const JournalEntry& entry) {
  return identity_fields(entry) + FIELD_SEPARATOR + entry.tic_name;
}

}  // namespace

std::string path_stem(const std::string& inbound) {
  std::string stem = ".vornak-";
  stem += hex32(name_crc32(inbound.c_str()));
  return stem;
}

std::string inbound_stem(const std::string& inbound) {
  std::string key;
  if (!platform::current().directory_key(inbound, key).ok()) return path_stem(inbound);
  std::string stem = ".vornak-";
  stem += hex32(crc32_update(0, key.data(), key.size()));
  return stem;
}

std::string intent_line(const JournalEntry& entry) {
  return std::string(entry.block ? INTENT : LEGACY_INTENT) + FIELD_SEPARATOR +
         posting_fields(entry);
}

std::string done_line(const JournalEntry& entry) {
  return std::string(entry.block ? DONE : LEGACY_DONE) + FIELD_SEPARATOR +
         std::to_string(entry.message_number.value_or(0)) + FIELD_SEPARATOR + posting_fields(entry);
}

std::optional<JournalEntry> parse_journal_line(std::string_view line) {
  const std::vector<std::string_view> fields = split_fields(line);
  if (fields.empty()) return std::nullopt;
  const std::string_view kind = fields[0];
  const bool legacy = kind == LEGACY_INTENT || kind == LEGACY_DONE;
  const bool done = kind == DONE || kind == LEGACY_DONE;
  if (!legacy && kind != INTENT && kind != DONE) return std::nullopt;
  const std::size_t at = done ? 2 : 1;
  if (fields.size() != at + (legacy ? 8 : 11)) return std::nullopt;
  JournalEntry entry;
  if (done) {
    std::uint32_t number = 0;
    if (!read_number(fields[1], number)) return std::nullopt;
    entry.message_number = number;
  }
  entry.identity.kind = platform::EntryKind::regular;
  if (!read_number(fields[at], entry.conference) ||
      !read_number(fields[at + 1], entry.identity.device) ||
      !read_number(fields[at + 2], entry.identity.inode) ||
      !read_number(fields[at + 3], entry.identity.size) ||
      !read_number(fields[at + 4], entry.identity.modified_ns) ||
      !read_number(fields[at + 5], entry.crc, 16))
    return std::nullopt;
  if (legacy) {
    if (fields[at + 6].empty() || fields[at + 7].empty()) return std::nullopt;
    entry.tic_name = fields[at + 6];
    entry.announced_name = fields[at + 7];
    return entry;
  }
  StoredBlock block;
  if (!read_number(fields[at + 6], block.length) || !read_number(fields[at + 7], block.crc, 16))
    return std::nullopt;
  entry.block = block;
  std::optional<std::string> tic = unescaped_field(fields[at + 8]);
  std::optional<std::string> announced = unescaped_field(fields[at + 9]);
  std::optional<std::string> subject = unescaped_field(fields[at + 10]);
  if (!tic || !announced || !subject || tic->empty() || announced->empty()) return std::nullopt;
  entry.tic_name = std::move(*tic);
  entry.announced_name = std::move(*announced);
  entry.subject = std::move(*subject);
  return entry;
}

PostingJournal::~PostingJournal() {
  if (fd_ >= 0) platform::current().close_file(fd_);
}

// Line by line in pieces, each done line paired with its intent through a table: the cost grows
// with the journal, never with its square.
platform::Errno PostingJournal::read(const std::string& path) {
  platform::Platform& os = platform::current();
  std::int64_t length = 0;
  const int fd = os.open_file(path, platform::OpenKind::state_read, &length);
  if (fd < 0) return platform::Errno(-fd);
  if (length > JOURNAL_MOST_BYTES) {
    os.close_file(fd);
    return platform::Errno(EFBIG);
  }
  std::unordered_map<std::string, std::size_t> pending;
  const auto take_line = [&](std::string_view line) {
    std::optional<JournalEntry> entry = parse_journal_line(line);
    if (!entry) {
      ++unreadable_lines_;
      return;
    }
    const auto [found, added] = pending.try_emplace(posting_key(*entry), earlier_.size());
    if (added) {
      earlier_.push_back(std::move(*entry));
      return;
    }
    // A second line of one posting: its done line, or the same line again.
    JournalEntry& earlier = earlier_[found->second];
    if (!earlier.message_number && entry->message_number) {
      earlier.message_number = entry->message_number;
      if (!earlier.block && entry->block) {
        earlier.block = entry->block;
        earlier.subject = std::move(entry->subject);
      }
    }
  };
  std::string piece(READ_PIECE, '\0');
  std::string line;
  bool overlong = false;
  platform::Errno error;
  for (std::int64_t offset = 0;;) {
    if (os.stop_requested()) {
      os.close_file(fd);
      error_hook("%s", STOPPED_BY_SIGNAL);
    }
    const long got = os.read_at(fd, piece.data(), piece.size(), offset);
    if (got < 0) {
      error = platform::Errno(static_cast<int>(-got));
      break;
    }
    if (got == 0) break;
    offset += got;
    std::string_view rest(piece.data(), static_cast<std::size_t>(got));
    while (!rest.empty()) {
      const auto newline = rest.find('\n');
      const std::string_view part = rest.substr(0, newline);
      if (!overlong) {
        line.append(part);
        if (line.size() > MOST_LINE) {
          overlong = true;
          line.clear();
        }
      }
      if (newline == std::string_view::npos) break;
      rest.remove_prefix(newline + 1);
      if (overlong)
        ++unreadable_lines_;
      else
        take_line(line);
      overlong = false;
      line.clear();
    }
  }
  os.close_file(fd);
  // A last line without its newline was cut short by a kill: what it says is unknown.
  if (error.ok() && (overlong || !line.empty())) ++unreadable_lines_;
  return error;
}

platform::Errno PostingJournal::open(const std::string& path, const std::string& legacy_path,
                                     Use use) {
  path_ = path;
  legacy_path_ = legacy_path;
  for (const std::string* file : {&legacy_path_, &path_}) {
    if (file->empty() || (file == &legacy_path_ && legacy_path_ == path_)) continue;
    const platform::Errno error = read(*file);
    if (error.number() == ENOENT) continue;
    if (!error.ok()) {
      failed_path_ = *file;
      return error;
    }
    if (file == &legacy_path_) legacy_read_ = true;
  }
  if (use == Use::reading) return {};
  const int fd = platform::current().open_file(path_, platform::OpenKind::state_append);
  if (fd < 0) {
    failed_path_ = path_;
    return platform::Errno(-fd);
  }
  fd_ = fd;
  return {};
}

platform::Errno PostingJournal::append(const std::string& line) {
  if (fd_ < 0) return platform::Errno(EBADF);
  platform::Platform& os = platform::current();
  const long written = os.append(fd_, line.data(), line.size());
  if (written < 0) return platform::Errno(static_cast<int>(-written));
  // A short append (a disk that filled in the middle of the line) leaves a torn line, which a
  // reader passes over.
  if (written != static_cast<long>(line.size())) return platform::Errno(ENOSPC);
  return {};
}

platform::Errno PostingJournal::write_intent(const JournalEntry& entry) {
  return append(intent_line(entry));
}

platform::Errno PostingJournal::write_done(const JournalEntry& entry) {
  return append(done_line(entry));
}

platform::Errno PostingJournal::rewrite(const std::vector<JournalEntry>& kept) {
  std::string text;
  for (const JournalEntry& entry : kept)
    text += entry.message_number ? done_line(entry) : intent_line(entry);
  // The descriptor opened for appending goes first: Windows replaces no file that is open,
  // whatever its share mode, and elsewhere it would go on writing to the old file once the new one
  // has taken its name. A run rewrites only after its last line.
  if (fd_ >= 0) platform::current().close_file(fd_);
  fd_ = -1;
  const platform::Errno error = platform::current().replace_file(path_, text);
  if (error.ok() && legacy_read_) (void)platform::current().remove_file(legacy_path_);
  return error;
}

}  // namespace vornak
