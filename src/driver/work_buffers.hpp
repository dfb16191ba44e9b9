// The poster's three work buffers, obtained once at start-up so that posting a message never
// allocates: the gathered text, its compressed form and the compressor's work area. A fourth
// holds a text block whole (its head, then the stored text), so that it is appended to M####.TXT
// in one write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vornak {

inline constexpr std::size_t WORK_BUFFER_SIZE = 40000;

struct WorkBuffers {
  std::unique_ptr<std::uint8_t[]> text_buffer;
  std::unique_ptr<std::uint8_t[]> packed_buffer;
  std::unique_ptr<std::uint8_t[]> packer_work;
  std::unique_ptr<std::uint8_t[]> block_buffer;  // TEXT_BLOCK_BUFFER_SIZE bytes
};

// A block's 4-byte head and at most a work buffer's bytes.
inline constexpr std::size_t TEXT_BLOCK_BUFFER_SIZE = 4 + WORK_BUFFER_SIZE;

// The three, in this order, then the block buffer; "Not enough memory!" through error_hook when one
// cannot be had.
WorkBuffers allocate_work_buffers();

}  // namespace vornak
