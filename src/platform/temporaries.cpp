/*
 * Builds and recognises the names of temporaries, and sweeps a directory for leftover ones. The
 * sweep that takes only a directory lists it, keeps the names that temporary_target accepts and
 * passes them to the sweep that takes names. That one tests the names again, so a caller may hand
 * it an unfiltered listing. The platform decides on each removal, and its answer reaches the
 * visitor as a Leftover.
 */
#include "platform/temporaries.hpp"

#include <algorithm>
#include <cerrno>

#include "platform/path.hpp"
#include "platform/platform.hpp"

namespace vornak::platform {

namespace {

constexpr std::string_view SUFFIX = ".tmp";

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

Leftover swept(const std::string& directory, std::string_view name, std::string_view target,
               std::int64_t older_than_seconds) {
  Leftover leftover;
  leftover.path = make_path(directory, name);
  leftover.target_name = std::string(target);
  TemporaryStatus status;
  bool removed = false;
  leftover.error =
      current().remove_stale_temporary(leftover.path, older_than_seconds, status, removed).number();
  leftover.age_seconds = status.age_seconds;
  // An error outranks the other answers, so removed and held count only when the call succeeded.
  if (leftover.error != 0) {
    leftover.fate = LeftoverFate::kept;
  } else if (removed) {
    leftover.fate = LeftoverFate::removed;
  } else {
    leftover.fate = status.held ? LeftoverFate::held : LeftoverFate::too_young;
  }
  return leftover;
}

}  // namespace

std::string next_temporary_key(std::uint64_t run_key) {
  static std::uint64_t counter = 0;
  // The counter is shared by all run keys and goes up before use, so the first key already differs
  // from the bare run_key.
  std::uint64_t z = run_key + 0x9E3779B97F4A7C15ULL * ++counter;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  static const char digits[] = "0123456789abcdef";
  std::string text(TEMPORARY_KEY_DIGITS, '0');
  // Highest four bits first: i = 0 shifts by 60, i = 15 by 0, so leading zeros are kept.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = digits[(z >> (60 - 4 * i)) & 15];
  return text;
}

std::string temporary_name(std::string_view target_name, std::string_view key) {
  std::string name = ".";
  name += target_name;
  name += '.';
  name += key;
  name += SUFFIX;
  return name;
}

std::optional<std::string_view> temporary_target(std::string_view name) {
  // "." NAME "." KEY ".tmp", with a NAME of at least one byte.
  constexpr std::size_t FRAME = 1 + 1 + TEMPORARY_KEY_DIGITS + SUFFIX.size();
  // The length test must come first, as the subtractions below would wrap on a shorter name. FRAME
  // is 1 + 1 + 16 + 4 = 22.
  if (name.size() <= FRAME || name.front() != '.' || !name.ends_with(SUFFIX)) return std::nullopt;
  const std::string_view key =
      name.substr(name.size() - SUFFIX.size() - TEMPORARY_KEY_DIGITS, TEMPORARY_KEY_DIGITS);
  if (name[name.size() - SUFFIX.size() - TEMPORARY_KEY_DIGITS - 1] != '.' ||
      !std::all_of(key.begin(), key.end(), is_lower_hex))
    return std::nullopt;
  // A 30-byte name yields the 8 bytes after the first dot; the view points into name and lives no
  // longer than it.
  return name.substr(1, name.size() - FRAME);
}

void remove_stale_temporaries(const std::string& directory, std::vector<std::string> names,
                              std::int64_t older_than_seconds, const LeftoverVisitor& visit) {
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::optional<std::string_view> target = temporary_target(name);
    if (!target) continue;
    const Leftover leftover = swept(directory, name, *target, older_than_seconds);
    // Gone since the listing: its copy has given it its final name, or another run removed it.
    if (leftover.error == ENOENT) continue;
    visit(leftover);
  }
}

Errno remove_stale_temporaries(const std::string& directory, std::int64_t older_than_seconds,
                               const LeftoverVisitor& visit) {
  std::vector<std::string> names;
  // Names are only collected here; removal waits until the listing has ended.
  const Errno error = current().list_directory(directory, [&](std::string_view name, EntryKind) {
    if (temporary_target(name)) names.emplace_back(name);
  });
  if (!error.ok()) return error;
  remove_stale_temporaries(directory, std::move(names), older_than_seconds, visit);
  return Errno{};
}

}  // namespace vornak::platform
