#include "driver/posting_journal.hpp"

#include <string_view>

#include "codec/crc32.hpp"
#include "driver/line_fields.hpp"
#include "msgbase/shown_text.hpp"
#include "platform/path.hpp"

namespace vornak {

namespace {

constexpr std::string_view INTENT = "intent";
constexpr std::string_view DONE = "done";

std::string identity_fields(const JournalEntry& entry) {
  const platform::FileStatus& id = entry.identity;
  return std::to_string(entry.conference) + FIELD_SEPARATOR + std::to_string(id.device) +
         FIELD_SEPARATOR + std::to_string(id.inode) + FIELD_SEPARATOR + std::to_string(id.size) +
         FIELD_SEPARATOR + std::to_string(id.modified_ns) + FIELD_SEPARATOR + hex32(entry.crc) +
         FIELD_SEPARATOR + entry.tic_name + FIELD_SEPARATOR + entry.announced_name + '\n';
}

bool same_posting(const JournalEntry& a, const JournalEntry& b) {
  return a.tic_name == b.tic_name && a.conference == b.conference && a.crc == b.crc &&
         platform::same_file_unchanged(a.identity, b.identity);
}

}  // namespace

std::string inbound_stem(const std::string& inbound) {
  std::string stem = ".vornak-";
  stem += hex32(name_crc32(inbound.c_str()));
  return stem;
}

std::string intent_line(const JournalEntry& entry) {
  return std::string(INTENT) + FIELD_SEPARATOR + identity_fields(entry);
}

std::string done_line(const JournalEntry& entry) {
  return std::string(DONE) + FIELD_SEPARATOR + std::to_string(entry.message_number.value_or(0)) +
         FIELD_SEPARATOR + identity_fields(entry);
}

std::optional<JournalEntry> parse_journal_line(std::string_view line) {
  std::vector<std::string_view> fields = split_fields(line);
  JournalEntry entry;
  std::size_t at = 1;
  if (fields.size() == 9 && fields[0] == INTENT) {
  } else if (fields.size() == 10 && fields[0] == DONE) {
    std::uint32_t number = 0;
    if (!read_number(fields[1], number)) return std::nullopt;
    entry.message_number = number;
    at = 2;
  } else {
    return std::nullopt;
  }
  entry.identity.kind = platform::EntryKind::regular;
  if (!read_number(fields[at], entry.conference) ||
      !read_number(fields[at + 1], entry.identity.device) ||
      !read_number(fields[at + 2], entry.identity.inode) ||
      !read_number(fields[at + 3], entry.identity.size) ||
      !read_number(fields[at + 4], entry.identity.modified_ns) ||
      !read_number(fields[at + 5], entry.crc, 16) || fields[at + 6].empty() ||
      fields[at + 7].empty())
    return std::nullopt;
  entry.tic_name = fields[at + 6];
  entry.announced_name = fields[at + 7];
  return entry;
}

PostingJournal::~PostingJournal() {
  if (fd_ >= 0) platform::current().close_file(fd_);
}

platform::Errno PostingJournal::open(const std::string& done_directory, const std::string& inbound,
                                     Use use) {
  platform::Platform& os = platform::current();
  path_ = platform::make_path(done_directory, inbound_stem(inbound) + ".journal");
  // A journal is small: the entries of one run at most, and those of runs whose moves failed.
  std::string text;
  const platform::Errno read =
      platform::read_whole_file(path_, text, INT64_MAX, platform::OpenKind::state_read);
  if (read.ok()) {
    std::string_view rest = text;
    while (!rest.empty()) {
      const auto newline = rest.find('\n');
      // A last line without its newline was cut short by a kill: what it says is unknown.
      if (newline == std::string_view::npos) {
        ++unreadable_lines_;
        break;
      }
      std::optional<JournalEntry> entry = parse_journal_line(rest.substr(0, newline));
      rest.remove_prefix(newline + 1);
      if (!entry) {
        ++unreadable_lines_;
        continue;
      }
      // A done line completes the intent of the same posting; any other line is a posting of its
      // own (a .tic file delivered again under its name).
      bool completed = false;
      for (JournalEntry& earlier : earlier_) {
        if (!earlier.message_number && entry->message_number && same_posting(earlier, *entry)) {
          earlier.message_number = entry->message_number;
          completed = true;
          break;
        }
      }
      if (!completed) earlier_.push_back(std::move(*entry));
    }
  } else if (read.number() != ENOENT) {
    return read;
  }
  if (use == Use::reading) return {};
  const int fd = os.open_file(path_, platform::OpenKind::state_append);
  if (fd < 0) return platform::Errno(-fd);
  fd_ = fd;
  return {};
}

bool PostingJournal::append(const std::string& line) {
  if (fd_ < 0) return false;
  return platform::current().append(fd_, line.data(), line.size()) ==
         static_cast<long>(line.size());
}

bool PostingJournal::write_intent(const JournalEntry& entry) {
  return append(intent_line(entry));
}

bool PostingJournal::write_done(const JournalEntry& entry) {
  return append(done_line(entry));
}

platform::Errno PostingJournal::rewrite(const std::vector<JournalEntry>& kept) {
  std::string text;
  for (const JournalEntry& entry : kept)
    text += entry.message_number ? done_line(entry) : intent_line(entry);
#if defined(_WIN32)
  // Windows replaces no file that is open, whatever its share mode: the descriptor goes first.
  if (fd_ >= 0) platform::current().close_file(fd_);
  fd_ = -1;
#endif
  // The descriptor opened for appending goes on writing to the old file once the new one has
  // taken its name: a run rewrites only after its last line.
  return platform::current().replace_file(path_, text);
}

}  // namespace vornak
