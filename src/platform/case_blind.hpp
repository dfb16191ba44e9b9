// DOS file names are case-blind and drop trailing blanks; a DOS emulator on Linux may keep the
// BBS's files as mwork/mconf.dat, and a mailer may write nodelist.z34 for NODELIST.Z34.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.hpp"

namespace vornak::platform {

class CaseBlindResolver {
 public:
  // The path of root/relative as it exists: each component of relative (separated by "/") is
  // taken by its exact name when that exists, otherwise by the first name of its directory, in
  // byte order, that matches it ignoring the case of the letters A to Z. Trailing blanks of a
  // component are not part of its name. Where a component has no match, it and the components
  // after it stay as given (so the path names the file that the system would create). root is
  // taken as given. The exact name costs one stat; a directory is read at most once per
  // resolver, on the first miss in it.
  std::string resolve(const std::string& root, std::string_view relative);

  // Tells the resolver that path (as resolve gave it) now exists, so that a later lookup of the
  // same name in another case finds it even though its directory was read before it was made.
  void remember(const std::string& path);

 private:
  const std::vector<std::string>& names_in(const std::string& directory);
  std::map<std::string, std::vector<std::string>> listings_;
};

std::string strip_trailing_blanks(std::string_view name);

}  // namespace vornak::platform
