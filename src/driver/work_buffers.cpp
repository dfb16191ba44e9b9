#include "driver/work_buffers.hpp"

#include <new>

#include "msgbase/error_hook.hpp"

namespace vornak {

namespace {

std::unique_ptr<std::uint8_t[]> allocate_work_buffer() {
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[WORK_BUFFER_SIZE]);
  if (!buffer) error_hook("Not enough memory!");
  return buffer;
}

}  // namespace

WorkBuffers allocate_work_buffers() {
  WorkBuffers buffers;
  buffers.text_buffer = allocate_work_buffer();
  buffers.packed_buffer = allocate_work_buffer();
  buffers.packer_work = allocate_work_buffer();
  return buffers;
}

}  // namespace vornak
