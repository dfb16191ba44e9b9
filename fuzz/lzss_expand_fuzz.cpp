// lzss_expand on any bytes: the first two (little-endian) give the capacity, the rest is the
// stream. The destination is exactly capacity bytes on the heap, so a write past it is caught.
// The text must also be the same prefix, with the matching status, as with room to spare.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/lzss.hpp"

namespace {

// Every 15 bits of stream give at most 17 bytes of text.
std::uint32_t room_to_spare(std::size_t stream_length) {
  return static_cast<std::uint32_t>(stream_length * 8 / 15 * 17 + 17);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 1u << 20) return 0;
  const std::uint32_t capacity = data[0] | static_cast<std::uint32_t>(data[1]) << 8;
  const std::uint8_t* stream = data + 2;
  const auto stream_length = static_cast<std::uint32_t>(size - 2);

  const auto work = std::make_unique<std::uint8_t[]>(vornak::LZSS_EXPAND_WORK_SIZE);
  const auto text = std::make_unique<std::uint8_t[]>(capacity);
  vornak::LzssStatus status{};
  const std::uint32_t length =
      vornak::lzss_expand(stream, stream_length, text.get(), capacity, work.get(), &status);

  const std::uint32_t spare = room_to_spare(stream_length);
  const auto full = std::make_unique<std::uint8_t[]>(spare);
  vornak::LzssStatus full_status{};
  const std::uint32_t full_length =
      vornak::lzss_expand(stream, stream_length, full.get(), spare, work.get(), &full_status);

  if (full_status == vornak::LzssStatus::overflow) std::abort();  // the bound above is wrong
  if (length > capacity || length != std::min(capacity, full_length)) std::abort();
  if (std::memcmp(text.get(), full.get(), length) != 0) std::abort();
  const vornak::LzssStatus expected =
      full_length > capacity ? vornak::LzssStatus::overflow : full_status;
  if (status != expected) std::abort();
  return 0;
}
