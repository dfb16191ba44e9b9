// The poster's three work buffers, obtained once at start-up so that posting a message never
// allocates: the gathered text, its compressed form and the compressor's work area.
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
};

// All three, in this order; "Not enough memory!" through error_hook when one cannot be had.
WorkBuffers allocate_work_buffers();

}  // namespace vornak
