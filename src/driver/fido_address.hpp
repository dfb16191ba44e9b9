// FidoNet addresses as .tic files and the configuration write them: zone:net/node, an optional
// .point and an optional @domain. Two writings of one system compare equal once normalised: a
// point of 0 is no point, and the domain is left out (networks that share zone numbers are told
// apart by their links, not by the address a hub happens to write).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornak {

struct FidoAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;  // 0: the node itself

  bool operator==(const FidoAddress&) const = default;
  auto operator<=>(const FidoAddress&) const = default;
};

// The address in text, blanks around it allowed; nullopt for anything else (a missing zone, a
// number beyond 65535, a stray character). "2:280/464.0@fidonet" is 2:280/464.
std::optional<FidoAddress> parse_fido_address(std::string_view text);

// The address a From or To line gives: the address alone, or after a name and a comma
// ("Ann Other, 2:280/464"), as some software writes them.
std::optional<FidoAddress> address_of_line_value(std::string_view value);

// "2:280/464" or "2:280/464.1": the normalised form, as the log shows it.
std::string to_string(const FidoAddress& address);

}  // namespace vornak
