// The one way the system joins a directory and a name.
#pragma once

#include <string>
#include <string_view>

namespace vornak::platform {

// Paths the sysop gives (arguments, the configuration) are taken apart at their last separator:
// "/", and on Windows "\" as well, which is what a sysop types there.
#if defined(_WIN32)
inline constexpr std::string_view PATH_SEPARATORS = "/\\";
#else
inline constexpr std::string_view PATH_SEPARATORS = "/";
#endif

// directory, a "/" unless it ends with a separator already (or is empty: then "/" alone), and the
// name.
inline std::string make_path(std::string_view directory, std::string_view file_name) {
  std::string path(directory);
  if (path.empty() || PATH_SEPARATORS.find(path.back()) == std::string_view::npos) path += '/';
  path += file_name;
  return path;
}

inline std::size_t last_separator(std::string_view path) {
  return path.find_last_of(PATH_SEPARATORS);
}

// Whether path needs no start directory to say where it is: one that begins with "/"; on Windows
// also one with a drive ("C:\KELVOX", and "C:KELVOX", which Windows resolves on that drive) or
// one that begins with "\" (the current drive's root, a share).
inline bool is_absolute_path(std::string_view path) {
  if (path.empty()) return false;
#if defined(_WIN32)
  if (path.front() == '\\' || (path.size() >= 2 && path[1] == ':')) return true;
#endif
  return path.front() == '/';
}

}  // namespace vornak::platform
