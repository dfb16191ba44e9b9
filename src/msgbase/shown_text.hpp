// Texts as both programs show them to a sysop: numbers in capital hex digits, as the BBS's tools
// and a TIC file's Crc line write a CRC-32 ("0A1B2C3D"), and outside text with its control bytes
// escaped ("\x1B"), so that it can neither end a line early nor send a terminal commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// A byte below 0x20 or DEL, which a terminal takes as a command (an ESC starts an escape
// sequence).
constexpr bool is_control_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// text with every control byte written as \xNN and the backslash as \\ (on Windows, where it is
// the paths' separator, as it is), so that a name can neither end a log line early nor send a
// terminal its escape sequences.
std::string escaped(std::string_view text);

}  // namespace vornak
