// Any text of up to 65535 bytes compresses within the all-literal bound and expands back to
// itself; with one byte less room than its stream needs, the compressor reports the overflow and
// stays inside a destination of exactly that size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/lzss.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65535) return 0;
  const auto length = static_cast<std::uint16_t>(size);
  const auto work = std::make_unique<std::uint8_t[]>(vornak::LZSS_COMPRESS_WORK_SIZE);

  const std::uint32_t bound = vornak::lzss_max_stream_size(length);
  const auto stream = std::make_unique<std::uint8_t[]>(bound);
  const std::uint32_t stream_length =
      vornak::lzss_compress(data, length, stream.get(), bound, work.get());
  if (stream_length > bound || stream_length < 2) std::abort();

  const auto text = std::make_unique<std::uint8_t[]>(length);
  vornak::LzssStatus status{};
  const std::uint32_t text_length =
      vornak::lzss_expand(stream.get(), stream_length, text.get(), length, work.get(), &status);
  if (status != vornak::LzssStatus::ok || text_length != length) std::abort();
  if (length != 0 && std::memcmp(text.get(), data, length) != 0) std::abort();

  const std::uint32_t short_room = stream_length - 1;
  const auto cramped = std::make_unique<std::uint8_t[]>(short_room);
  if (vornak::lzss_compress(data, length, cramped.get(), short_room, work.get()) !=
      std::max(stream_length, std::uint32_t{length}))
    std::abort();
  return 0;
}
