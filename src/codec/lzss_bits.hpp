// What the coder and the expander share inside the codec: the widths of the stream's tokens and
// the big-endian loads and stores that the stream's most-significant-bit-first order asks for.
//
// Both directions work straight between the caller's buffers: the source is read where it lies
// and the stream or the text is written where it goes, so the staging blocks of the format's
// description are never filled. That changes no byte of a result: the staging only ever moved
// bytes in order, and a stream that does not fit gives the same result however far it got.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/lzss.hpp"

namespace vornak::lzss_bits {

inline constexpr std::uint32_t WINDOW_MASK = LZSS_WINDOW_SIZE - 1;

inline constexpr int LITERAL_BITS = 1 + 8;
inline constexpr int END_CODE_BITS = 1 + LZSS_POSITION_BITS;
inline constexpr int MATCH_BITS = 1 + LZSS_POSITION_BITS + LZSS_LENGTH_BITS;

inline std::uint64_t load_be64(const std::uint8_t* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

inline void store_be32(std::uint8_t* bytes, std::uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
  std::memcpy(bytes, &value, sizeof value);
}

}  // namespace vornak::lzss_bits
