#include "msgbase/message_base.hpp"
#include "platform/platform.hpp"

namespace vornak {

std::string base_path(MessageBase& base, std::string_view relative) {
  return base.resolver.resolve(base.base_directory, relative);
}

ShareStreamPtr open_or_create(const std::string& path) {
  if (auto stream = share_fopen(path, "r+b", SHARE_DENY_NONE)) return stream;
  // A file that exists but cannot be opened (another node holds it, a directory in its place, no
  // permission) is never created anew over it.
  if (platform::current().entry_kind(path) != platform::EntryKind::missing) return nullptr;
  return share_fopen(path, "w+b", SHARE_DENY_NONE);
}

}  // namespace vornak
