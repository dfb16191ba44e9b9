// The fast coder against the one kept in src/reference as the oracle, on any bytes: the first two
// (little-endian) give a capacity, the rest is both a text to compress and a stream to expand.
// Each direction must give the oracle's bytes, count and status, at that capacity, at the text's
// own length (the room the poster gives) and with room to spare, and write nothing past the
// capacity; the compressed text is expanded both ways too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/lzss.hpp"
#include "reference/lzss_oracle.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kCanary = 0xA5;
constexpr std::size_t kGuard = 32;

bool untouched(const Bytes& bytes, std::size_t from) {
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                     [](std::uint8_t b) { return b == kCanary; });
}

// Returns the stream when it fitted.
Bytes compare_compress(const std::uint8_t* text, std::uint16_t length, std::uint32_t capacity) {
  Bytes fast_work(vornak::LZSS_COMPRESS_WORK_SIZE + kGuard, kCanary);
  Bytes oracle_work(vornak::LZSS_COMPRESS_WORK_SIZE);
  Bytes fast(capacity + kGuard, kCanary);
  Bytes oracle(capacity + kGuard, kCanary);
  const std::uint32_t fast_result =
      vornak::lzss_compress(text, length, fast.data(), capacity, fast_work.data());
  const std::uint32_t oracle_result =
      vornak::lzss_oracle::lzss_compress(text, length, oracle.data(), capacity, oracle_work.data());
  if (fast_result != oracle_result) std::abort();
  if (!untouched(fast, capacity) || !untouched(fast_work, vornak::LZSS_COMPRESS_WORK_SIZE))
    std::abort();
  if (oracle_result > capacity) return {};
  if (std::memcmp(fast.data(), oracle.data(), oracle_result) != 0) std::abort();
  oracle.resize(oracle_result);
  return oracle;
}

void compare_expand(const std::uint8_t* stream, std::uint32_t stream_length,
                    std::uint32_t capacity) {
  Bytes fast_work(vornak::LZSS_EXPAND_WORK_SIZE + kGuard, kCanary);
  Bytes oracle_work(vornak::LZSS_EXPAND_WORK_SIZE);
  Bytes fast(capacity + kGuard, kCanary);
  Bytes oracle(capacity + kGuard, kCanary);
  vornak::LzssStatus fast_status{};
  vornak::LzssStatus oracle_status{};
  const std::uint32_t fast_count = vornak::lzss_expand(stream, stream_length, fast.data(), capacity,
                                                       fast_work.data(), &fast_status);
  const std::uint32_t oracle_count = vornak::lzss_oracle::lzss_expand(
      stream, stream_length, oracle.data(), capacity, oracle_work.data(), &oracle_status);
  if (fast_count != oracle_count || fast_status != oracle_status || fast != oracle) std::abort();
  if (!untouched(fast_work, vornak::LZSS_EXPAND_WORK_SIZE)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 65537) return 0;
  const std::uint32_t capacity = data[0] | static_cast<std::uint32_t>(data[1]) << 8;
  // An exact heap copy, so that a read past the end trips the sanitizer.
  const Bytes body(data + 2, data + size);
  const auto length = static_cast<std::uint32_t>(body.size());

  compare_compress(body.data(), static_cast<std::uint16_t>(length), capacity);
  compare_compress(body.data(), static_cast<std::uint16_t>(length), length);  // the poster's room
  const Bytes stream = compare_compress(body.data(), static_cast<std::uint16_t>(length),
                                        vornak::lzss_max_stream_size(length));
  if (stream.empty()) std::abort();  // the all-literal bound always fits

  compare_expand(body.data(), length, capacity);
  compare_expand(stream.data(), static_cast<std::uint32_t>(stream.size()), capacity);
  compare_expand(stream.data(), static_cast<std::uint32_t>(stream.size()), length);
  return 0;
}
