/*
 * Resolves paths under base_directory through the resolver that base holds.
 */
#include "msgbase/message_base.hpp"

namespace vornak {

std::string base_path(MessageBase& base, std::string_view relative) {
  return base.resolver.resolve(base.base_directory, relative);
}

}  // namespace vornak
