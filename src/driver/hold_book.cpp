#include "driver/hold_book.hpp"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "driver/line_fields.hpp"
#include "driver/posting_journal.hpp"
#include "platform/path.hpp"

namespace vornak {

platform::Errno HoldBook::open(const std::string& done_directory, const std::string& stem,
                               const std::string& legacy_stem) {
  path_ = platform::make_path(done_directory, stem + ".holds");
  std::string text;
  platform::Errno error =
      platform::read_whole_file(path_, text, HOLDS_MOST_BYTES, platform::OpenKind::state_read);
  if (error.number() == ENOENT && legacy_stem != stem) {
    const std::string legacy = platform::make_path(done_directory, legacy_stem + ".holds");
    error =
        platform::read_whole_file(legacy, text, HOLDS_MOST_BYTES, platform::OpenKind::state_read);
    if (error.ok()) legacy_path_ = legacy;
    if (!error.ok() && error.number() != ENOENT) failed_path_ = legacy;
  }
  if (error.number() == ENOENT) return {};
  if (!error.ok()) {
    if (failed_path_.empty()) failed_path_ = path_;
    return error;
  }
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
  return {};
}

bool HoldBook::held_too_long(const std::string& tic_name, const platform::FileStatus& identity) {
  const std::int64_t now = platform::current().wall_seconds();
  Entry entry{now, identity.device, identity.inode};
  // A new delivery under the same name (another file) is held afresh. A first sight after now
  // was recorded under a clock set ahead: taken as it stands, it would hold the .tic silently
  // until the clock caught up, so it counts as now.
  // A device of 0 is a shared file system's, whose device number each mount has of its own.
  const auto same_device = [&](std::uint64_t device) {
    return device == 0 || identity.device == 0 || device == identity.device;
  };
  if (const auto found = earlier_.find(tic_name); found != earlier_.end() &&
                                                  same_device(found->second.device) &&
                                                  found->second.inode == identity.inode)
    entry.first_seen = std::min(found->second.first_seen, now);
  now_[tic_name] = entry;
  return now - entry.first_seen >= hold_seconds_;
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
  const platform::Errno error = platform::current().replace_file(path_, text);
  // The release before's book, read once, is in this one now; should it stay, the next run
  // reads this one, not it.
  if (error.ok() && !legacy_path_.empty()) (void)platform::current().remove_file(legacy_path_);
  return error;
}

}  // namespace vornak
