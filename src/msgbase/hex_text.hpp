// Numbers in capital hex digits, as the BBS's tools and a TIC file's Crc line write a CRC-32
// ("0A1B2C3D"), and as the log escapes a control byte ("\x1B").
#pragma once

#include <cstdint>
#include <string>

namespace vornak {

// The low 4 * digits bits of value, zero-padded to exactly digits capital hex digits (at most 8).
inline std::string upper_hex(std::uint32_t value, int digits) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (auto at = text.rbegin(); at != text.rend(); ++at, value >>= 4) *at = DIGITS[value & 15];
  return text;
}

// A CRC-32 or a checksum as the BBS's tools show it: "%08X".
inline std::string hex32(std::uint32_t value) {
  return upper_hex(value, 8);
}

}  // namespace vornak
