/*
 * Converts between raw byte strings and hex text, and builds or edits such strings. Hex written in
 * a test goes through unhex, which pairs up the digits, and patched hands the result to overwrite,
 * which refuses to lengthen the string where put extends it. Both hex overloads end in one
 * formatter.
 */
#include "support/bytes.hpp"

#include <random>
#include <stdexcept>

namespace vornak::test {

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument(std::string("not a hex digit: '") + c + "'");
}

}  // namespace

std::string hex(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    if (!text.empty()) text += ' ';
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 0x0F];
  }
  return text;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  return hex(std::string(bytes.begin(), bytes.end()));
}

std::string unhex(std::string_view hex_text) {
  std::string bytes;
  // -1 means that no first digit is waiting; digit values run from 0 to 15, so the sign alone
  // tells the two states apart. Blanks leave it as it is, so "4 4" still gives the one byte 0x44.
  int high = -1;
  for (char c : hex_text) {
    if (c == ' ' || c == '\n') continue;
    int value = digit_value(c);
    if (high < 0) {
      high = value;
    } else {
      bytes += static_cast<char>(high * 16 + value);
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return bytes;
}

std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string patched(std::string bytes, std::size_t offset, std::string_view hex_text) {
  overwrite(bytes, offset, unhex(hex_text));
  return bytes;
}

void put(std::string& bytes, std::size_t offset, std::string_view patch) {
  // With 3 bytes, offset 5 and a patch of 2, the string grows to 7 and bytes 3 and 4 stay zero.
  if (bytes.size() < offset + patch.size()) bytes.resize(offset + patch.size(), '\0');
  bytes.replace(offset, patch.size(), patch);
}

void overwrite(std::string& bytes, std::size_t offset, std::string_view patch) {
  if (offset + patch.size() > bytes.size()) throw std::out_of_range("patch beyond the bytes");
  bytes.replace(offset, patch.size(), patch);
}

std::string le16(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string le32(std::uint32_t value) {
  // 0x11223344 gives 44 33 from the low half, then 22 11 from the high one.
  return le16(static_cast<std::uint16_t>(value & 0xFFFF)) +
         le16(static_cast<std::uint16_t>(value >> 16));
}

}  // namespace vornak::test
