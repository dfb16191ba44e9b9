/*
 * Lays out a text block, head first, and reduces a finished block to its length and CRC-32.
 */
#include "msgbase/text_block.hpp"

#include <cstring>

#include "codec/crc32.hpp"
#include "msgbase/records.hpp"

namespace vornak {

std::span<const std::uint8_t> fill_text_block(std::uint8_t* block, const std::uint8_t* text,
                                              std::uint16_t text_length, const std::uint8_t* packed,
                                              std::uint32_t packed_length) {
  // On a tie the plain text is kept: 300 packed bytes against 300 are stored with compressed 0. A
  // chosen packed_length is below a 16-bit value, so the narrowing cast loses nothing.
  const bool compressed = packed_length < text_length;
  const std::uint16_t stored_length =
      compressed ? static_cast<std::uint16_t>(packed_length) : text_length;
  const std::uint8_t* stored = compressed ? packed : text;
  MessageTextBlockHead head;
  head.stored_length = stored_length;
  head.compressed = compressed ? 1 : 0;
  std::memcpy(block, &head, sizeof head);
  // An empty text yields the head alone, and stored may then be null.
  if (stored_length > 0) std::memcpy(block + sizeof head, stored, stored_length);
  return {block, sizeof head + stored_length};
}

StoredBlock stored_block_of(std::span<const std::uint8_t> block) {
  return StoredBlock{static_cast<std::uint32_t>(block.size()),
                     crc32_update(0, block.data(), block.size())};
}

}  // namespace vornak
