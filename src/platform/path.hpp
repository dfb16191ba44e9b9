// The one way the system joins a directory and a name.
#pragma once

#include <string>
#include <string_view>

namespace vornak::platform {

// directory, a "/" unless it ends with one already (or is empty: then "/" alone), and the name.
inline std::string make_path(std::string_view directory, std::string_view file_name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path += file_name;
  return path;
}

}  // namespace vornak::platform
