#include "driver/hold_book.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "driver/line_fields.hpp"
#include "driver/posting_journal.hpp"
#include "platform/path.hpp"

namespace vornak {

void HoldBook::open(const std::string& done_directory, const std::string& inbound) {
  path_ = platform::make_path(done_directory, inbound_stem(inbound) + ".holds");
  std::string text;
  if (!platform::read_whole_file(path_, text, INT64_MAX, platform::OpenKind::state_read).ok())
    return;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    if (newline == std::string_view::npos) break;  // cut short by a kill: the held count again
    const std::vector<std::string_view> fields = split_fields(rest.substr(0, newline));
    rest.remove_prefix(newline + 1);
    Entry entry;
    if (fields.size() == 4 && read_number(fields[0], entry.first_seen) &&
        read_number(fields[1], entry.device) && read_number(fields[2], entry.inode) &&
        !fields[3].empty())
      earlier_[std::string(fields[3])] = entry;
  }
}

std::int64_t HoldBook::held(const std::string& tic_name, const platform::FileStatus& identity,
                            std::int64_t now) {
  Entry entry{now, identity.device, identity.inode};
  // A new delivery under the same name (another file) is held afresh. A first sight after now
  // was recorded under a clock set ahead: taken as it stands, it would hold the .tic silently
  // until the clock caught up, so it counts as now.
  if (const auto found = earlier_.find(tic_name); found != earlier_.end() &&
                                                  found->second.device == identity.device &&
                                                  found->second.inode == identity.inode)
    entry.first_seen = std::min(found->second.first_seen, now);
  now_[tic_name] = entry;
  return entry.first_seen;
}

platform::Errno HoldBook::save() const {
  std::string text;
  for (const auto& [name, entry] : now_) {
    text += std::to_string(entry.first_seen);
    text += FIELD_SEPARATOR;
    text += std::to_string(entry.device);
    text += FIELD_SEPARATOR;
    text += std::to_string(entry.inode);
    text += FIELD_SEPARATOR;
    text += name;
    text += '\n';
  }
  return platform::current().replace_file(path_, text);
}

}  // namespace vornak
