#include "driver/hold_book.hpp"

#include <charconv>
#include <string_view>

#include "driver/posting_journal.hpp"
#include "platform/path.hpp"

namespace vornak {

namespace {

template <typename Number>
bool read_number(std::string_view text, Number& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc{} && stop == end;
}

// The field before the next tab, which it then leaves behind.
std::string_view take_field(std::string_view& line) {
  const auto tab = line.find('\t');
  const std::string_view field = line.substr(0, tab);
  line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
  return field;
}

}  // namespace

void HoldBook::open(const std::string& done_directory, const std::string& inbound) {
  platform::Platform& os = platform::current();
  path_ = platform::make_path(done_directory, inbound_stem(inbound) + ".holds");
  std::int64_t length = 0;
  const int fd = os.open_file(path_, platform::OpenKind::read_only, &length);
  if (fd < 0) return;
  std::string text(static_cast<std::size_t>(length), '\0');
  const long got = os.read_at(fd, text.data(), text.size(), 0);
  os.close_file(fd);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    if (newline == std::string_view::npos) break;  // cut short by a kill: the held count again
    std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(newline + 1);
    Entry entry;
    const bool whole = read_number(take_field(line), entry.first_seen) &&
                       read_number(take_field(line), entry.device) &&
                       read_number(take_field(line), entry.inode) && !line.empty();
    if (whole) earlier_[std::string(line)] = entry;
  }
}

std::int64_t HoldBook::held(const std::string& tic_name, const platform::FileStatus& identity,
                            std::int64_t now) {
  Entry entry{now, identity.device, identity.inode};
  // A new delivery under the same name (another file) is held afresh.
  if (const auto found = earlier_.find(tic_name); found != earlier_.end() &&
                                                  found->second.device == identity.device &&
                                                  found->second.inode == identity.inode)
    entry.first_seen = found->second.first_seen;
  now_[tic_name] = entry;
  return entry.first_seen;
}

platform::Errno HoldBook::save() const {
  std::string text;
  for (const auto& [name, entry] : now_) {
    text += std::to_string(entry.first_seen);
    text += '\t';
    text += std::to_string(entry.device);
    text += '\t';
    text += std::to_string(entry.inode);
    text += '\t';
    text += name;
    text += '\n';
  }
  return platform::current().replace_file(path_, text);
}

}  // namespace vornak
