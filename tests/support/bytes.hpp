// Byte strings for golden-byte tests: expected file contents are written as hex in the test, and
// a mismatch prints as hex, offset by offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornak::test {

// "44 33 22 11": two lower-case digits per byte, one blank between bytes.
std::string hex(std::string_view bytes);
// The same for a buffer of the kind the codec works on.
std::string hex(std::span<const std::uint8_t> bytes);

// The bytes of hex digits; blanks and newlines between them are ignored. Throws
// std::invalid_argument for any other character or an odd number of digits.
std::string unhex(std::string_view hex_text);

// size bytes from std::mt19937 seeded with seed: the same bytes on every run and host.
std::string random_bytes(std::size_t size, std::uint32_t seed);

// bytes with the bytes of unhex(hex_text) written over it from offset on.
std::string patched(std::string bytes, std::size_t offset, std::string_view hex_text);

// Writes patch over bytes from offset on, as a write at offset leaves a file: where the bytes end
// before the patch does, they grow, with zeros up to the offset.
void put(std::string& bytes, std::size_t offset, std::string_view patch);
// Writes patch over bytes that are already there; throws std::out_of_range where the bytes end
// before the patch does.
void overwrite(std::string& bytes, std::size_t offset, std::string_view patch);

// The little-endian bytes of a 16-bit or 32-bit value, as the BBS's files hold them.
std::string le16(std::uint16_t value);
std::string le32(std::uint32_t value);

// A record's byte image, as it goes to the file.
template <typename Record>
std::string bytes_of(const Record& record) {
  std::string bytes(sizeof(Record), '\0');
  std::memcpy(bytes.data(), &record, sizeof(Record));
  return bytes;
}

// The record whose bytes start at offset in bytes, as a read from the file fills it.
template <typename Record>
Record record_from(std::string_view bytes, std::size_t offset = 0) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(Record)) {
    throw std::out_of_range("record beyond the bytes");
  }
  Record record;
  std::memcpy(&record, bytes.data() + offset, sizeof(Record));
  return record;
}

}  // namespace vornak::test
