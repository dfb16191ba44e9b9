#include "platform/case_blind.hpp"

#include <algorithm>

#include "platform/path.hpp"
#include "platform/platform.hpp"

namespace vornak::platform {

std::string strip_trailing_blanks(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

const std::vector<std::string>& CaseBlindResolver::names_in(const std::string& directory) {
  auto found = listings_.find(directory);
  if (found != listings_.end()) return found->second;
  std::vector<DirEntry> entries;
  std::vector<std::string> names;
  if (current().list_directory(directory, entries) == 0) {
    for (const DirEntry& entry : entries) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
  }
  return listings_.emplace(directory, std::move(names)).first->second;
}

void CaseBlindResolver::remember(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return;
  const auto listing = listings_.find(slash == 0 ? "/" : path.substr(0, slash));
  if (listing == listings_.end()) return;
  std::vector<std::string>& names = listing->second;
  const std::string name = path.substr(slash + 1);
  const auto at = std::lower_bound(names.begin(), names.end(), name);
  if (at == names.end() || *at != name) names.insert(at, name);
}

std::string CaseBlindResolver::resolve(const std::string& root, std::string_view relative) {
  std::string path = root;
  bool matching = true;
  while (!relative.empty()) {
    const auto slash = relative.find('/');
    const std::string component = strip_trailing_blanks(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view{} : relative.substr(slash + 1);
    if (component.empty()) continue;
    std::string name = component;
    if (matching && current().entry_kind(make_path(path, component)) == EntryKind::missing) {
      const auto& names = names_in(path);
      const auto match = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
        return equal_ignoring_case(strip_trailing_blanks(n), component);
      });
      if (match != names.end()) {
        name = *match;
      } else {
        matching = false;
      }
    }
    path = make_path(path, name);
  }
  return path;
}

}  // namespace vornak::platform
