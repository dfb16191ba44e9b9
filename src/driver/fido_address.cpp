/*
 * Reads an address by eating a view from the front: each helper cuts off what it accepted, and the
 * parse succeeds only when nothing is left over. The domain is checked but not kept, and to_string
 * leaves out a point of 0, so different writings of one address come out the same.
 */
#include "driver/fido_address.hpp"

#include <charconv>

namespace vornak {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A decimal number of 0..65535 at the start of text, which it then leaves behind.
bool take_number(std::string_view& text, std::uint16_t& number) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The value is read as unsigned so that 65536 is refused here instead of wrapping to 0 in the
  // 16-bit field. from_chars skips no blanks and takes no sign for an unsigned type, so "-1" fails
  // too.
  if (error != std::errc{} || stop == text.data() || value > 0xFFFF) return false;
  number = static_cast<std::uint16_t>(value);
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
  return true;
}

bool take(std::string_view& text, char separator) {
  if (text.empty() || text.front() != separator) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<FidoAddress> parse_fido_address(std::string_view text) {
  text = trimmed(text);
  if (const auto at = text.find('@'); at != std::string_view::npos) {
    const std::string_view domain = text.substr(at + 1);
    if (domain.empty() || domain.find_first_of(" \t@") != std::string_view::npos)
      return std::nullopt;
    text = text.substr(0, at);
  }
  FidoAddress address;
  if (!take_number(text, address.zone) || !take(text, ':') || !take_number(text, address.net) ||
      !take(text, '/') || !take_number(text, address.node))
    return std::nullopt;
  // The point may be absent, but a dot needs a number after it: "2:280/464." is refused, while
  // "2:280/464.0" gives point 0.
  if (take(text, '.') && !take_number(text, address.point)) return std::nullopt;
  // Net and node may be 0, the zone may not.
  if (!text.empty() || address.zone == 0) return std::nullopt;
  return address;
}

std::optional<FidoAddress> address_of_line_value(std::string_view value) {
  if (auto address = parse_fido_address(value)) return address;
  // The last comma counts, so a name may hold commas itself: "Other, Ann, 2:280/464" still yields
  // 2:280/464.
  const auto comma = value.rfind(',');
  if (comma == std::string_view::npos) return std::nullopt;
  return parse_fido_address(value.substr(comma + 1));
}

std::string to_string(const FidoAddress& address) {
  std::string text = std::to_string(address.zone);
  text += ':';
  text += std::to_string(address.net);
  text += '/';
  text += std::to_string(address.node);
  if (address.point != 0) {
    text += '.';
    text += std::to_string(address.point);
  }
  return text;
}

}  // namespace vornak
