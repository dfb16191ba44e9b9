/*
 * Allocates the work buffers through one helper, which sends a failed allocation to error_hook.
 */
#include "driver/work_buffers.hpp"

#include <new>

#include "msgbase/error_hook.hpp"

namespace vornak {

namespace {

std::unique_ptr<std::uint8_t[]> allocate_work_buffer(std::size_t size = WORK_BUFFER_SIZE) {
  // Plain new would throw; nothrow gives null for the test below. The bytes start uninitialised.
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]);
  if (!buffer) error_hook("Not enough memory!");
  return buffer;
}

}  // namespace

WorkBuffers allocate_work_buffers() {
  WorkBuffers buffers;
  buffers.text_buffer = allocate_work_buffer();
  buffers.packed_buffer = allocate_work_buffer();
  buffers.packer_work = allocate_work_buffer();
  buffers.block_buffer = allocate_work_buffer(TEXT_BLOCK_BUFFER_SIZE);
  return buffers;
}

}  // namespace vornak
