// A message's text block in M####.TXT (its head, MessageTextBlockHead, then the stored text): made
// from a text and its LZSS form, and known again by its length and CRC-32.
#pragma once

#include <cstdint>
#include <span>

namespace vornak {

// The block of a text of text_length bytes at text, whose LZSS form is packed_length bytes at
// packed, made in block (room for MESSAGE_TEXT_BLOCK_HEAD_SIZE + text_length bytes); the block's
// bytes. The stored form is the compressed one only when it is really shorter; the BBS expands a
// block whose compressed word is 1 and takes any other as it stands. packed_length may exceed
// text_length (a text that compression makes longer): packed is then not read.
std::span<const std::uint8_t> fill_text_block(std::uint8_t* block, const std::uint8_t* text,
                                              std::uint16_t text_length, const std::uint8_t* packed,
                                              std::uint32_t packed_length);

// The text block a posting stores, as a lookup in the base recognises it.
struct StoredBlock {
  std::uint32_t length = 0;  // the block's bytes, head included
  std::uint32_t crc = 0;     // their CRC-32
  bool operator==(const StoredBlock&) const = default;
};

// The block of bytes as the journal records it.
StoredBlock stored_block_of(std::span<const std::uint8_t> block);

}  // namespace vornak
