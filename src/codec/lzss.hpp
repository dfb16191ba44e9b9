// LZSS compression of message texts, the form in which the BBS stores a text whose `compressed`
// word is set. The BBS expands these streams itself, so every bit of them is fixed: a 1024-byte
// ring window whose first text byte goes to position 1, 10-bit absolute window positions, 4-bit
// lengths, and a match search whose choices are part of the format.
//
// Stream: tokens, most significant bit first, then the end code.
//   literal    1, then the 8 bits of the byte
//   match      0, the 10-bit window position where the copy starts (1 to 1023), the length - 2
//   end code   0, then ten 0 bits; the last byte is completed with 0 bits
//
// Both calls work from one buffer to another over the whole text, allocate nothing and keep no
// state between calls; all their scratch memory is the caller's work area.
#pragma once

#include <cstdint>

namespace vornak {

inline constexpr std::uint32_t LZSS_WINDOW_SIZE = 1024;
inline constexpr int LZSS_POSITION_BITS = 10;
inline constexpr int LZSS_LENGTH_BITS = 4;
inline constexpr std::uint32_t LZSS_MIN_MATCH = 2;   // a best match of 0 or 1 byte goes as literal
inline constexpr std::uint32_t LZSS_LOOKAHEAD = 17;  // the longest match
inline constexpr std::uint32_t LZSS_STAGING_SIZE = 4096;
inline constexpr std::uint32_t LZSS_TREE_SLOTS = LZSS_WINDOW_SIZE + 1;  // positions, then the root
inline constexpr std::uint32_t LZSS_NODE_SIZE = 6;

static_assert(LZSS_WINDOW_SIZE == 1u << LZSS_POSITION_BITS);
static_assert(LZSS_LOOKAHEAD == LZSS_MIN_MATCH + (1u << LZSS_LENGTH_BITS) - 1);

// The work area's sizes are those of the format's own layout: the window, the input and the output
// staging blocks, then (compressor only) the match tree. Callers size their blocks by them; the
// calls themselves work straight between the caller's buffers and need less of it.
inline constexpr std::uint32_t LZSS_EXPAND_WORK_SIZE = LZSS_WINDOW_SIZE + 2 * LZSS_STAGING_SIZE;
inline constexpr std::uint32_t LZSS_COMPRESS_WORK_SIZE =
    LZSS_EXPAND_WORK_SIZE + LZSS_TREE_SLOTS * LZSS_NODE_SIZE;
static_assert(LZSS_EXPAND_WORK_SIZE == 9216);
static_assert(LZSS_COMPRESS_WORK_SIZE == 15366);

// The longest stream of a text of text_length bytes: every byte a literal, plus the end code.
constexpr std::uint32_t lzss_max_stream_size(std::uint32_t text_length) {
  return (9 * text_length + 11 + 7) / 8;
}

// Compresses source_length bytes of source into destination and returns the stream's length.
// The stream never runs past capacity: when it would not fit, the call stops, the destination
// holds no usable stream and the result is the larger of capacity + 1 and source_length, so that a
// caller who keeps the shorter form keeps the raw text. work_area: at least LZSS_COMPRESS_WORK_SIZE
// bytes, of which only the first LZSS_COMPRESS_WORK_SIZE are touched (a short text clears and
// uses less of them); what the block held before never changes a result.
std::uint32_t lzss_compress(const std::uint8_t* source, std::uint16_t source_length,
                            std::uint8_t* destination, std::uint32_t capacity,
                            std::uint8_t* work_area);

enum class LzssStatus {
  ok,
  truncated,  // the source ended before the end code
  overflow,   // the text would exceed the capacity
};

// Expands a stream of source_length bytes into destination and returns the number of text bytes
// written. Bytes after the end code are ignored. It reads no byte past source_length and writes
// none past capacity: on a truncated stream it stops at the last complete token, on overflow it
// fills the destination to capacity, and either way it returns the bytes written so far and, when
// status is given, says which. work_area: at least LZSS_EXPAND_WORK_SIZE bytes, of which only the
// first LZSS_EXPAND_WORK_SIZE are touched.
std::uint32_t lzss_expand(const std::uint8_t* source, std::uint32_t source_length,
                          std::uint8_t* destination, std::uint32_t capacity,
                          std::uint8_t* work_area, LzssStatus* status = nullptr);

}  // namespace vornak
