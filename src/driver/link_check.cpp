/*
 * Settles from a .tic's own fields whether its sender is accepted, stopping at the first rule that
 * decides.
 */
#include "driver/link_check.hpp"

#include <optional>
#include <string>

#include "driver/fido_address.hpp"
#include "platform/ascii.hpp"

namespace vornak {

Status accepted_by_links(const Configuration& config, const TicFields& fields) {
  if (config.links.empty()) return {};
  if (!fields.from) {
    if (config.secure) return Failed{"it has no From line, and only listed links are accepted"};
    return {};
  }
  const std::optional<FidoAddress> from = address_of_line_value(*fields.from);
  // Refused even where the configuration is not secure, though a .tic with no From line at all
  // passes there.
  if (!from) return Failed{"its From line holds no address"};
  for (const LinkSettings& link : config.links) {
    // The first link with this address decides: a second entry for it, with another password, is
    // never tried.
    if (link.address != *from) continue;
    const std::string who = "link " + to_string(link.address);
    if (!fields.pw) return Failed{who + " sent it without a Pw line"};
    if (!platform::equal_ignoring_case(*fields.pw, link.password))
      return Failed{who + " sent it with a password that is not the link's"};
    return {};
  }
  if (config.secure) return Failed{to_string(*from) + " is not a listed link"};
  return {};
}

}  // namespace vornak
