// The message-text coder against zlib's deflate (level 6) and inflate on the same 39999-byte
// texts: English-like text with many repeats, and random bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/lzss.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kTextLength = 39999;

Bytes english_text() {
  static const char* const words[] = {
      "the ",  "file ",   "echo ", "area ", "node ",     "mail ",  "sysop ", "new ",
      "in ",   "of ",     "is ",   "BBS ",  "from ",     "to ",    "and ",   "uploaded ",
      "zip ",  "a ",      "with ", "for ",  "archive ",  "net ",   "door ",  "game ",
      "week ", "update ", "list ", "user ", "message\r", "point ", "hub ",   "release\r"};
  std::mt19937 random(1);
  Bytes text;
  while (text.size() < kTextLength) {
    const std::string word = words[random() % std::size(words)];
    text.insert(text.end(), word.begin(), word.end());
  }
  text.resize(kTextLength);
  return text;
}

Bytes random_text() {
  std::mt19937 random(2);
  Bytes text(kTextLength);
  for (auto& b : text) b = static_cast<std::uint8_t>(random());
  return text;
}

const Bytes& text_of(std::int64_t kind) {
  static const Bytes english = english_text();
  static const Bytes noise = random_text();
  return kind == 0 ? english : noise;
}

void name_text(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "english" : "random");
}

void report(benchmark::State& state, std::size_t compressed) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTextLength));
  state.counters["compressed"] = static_cast<double>(compressed);
  state.counters["ratio"] = static_cast<double>(compressed) / kTextLength;
  name_text(state);
}

Bytes lzss_stream(const Bytes& text) {
  Bytes stream(vornak::lzss_max_stream_size(kTextLength));
  Bytes work(vornak::LZSS_COMPRESS_WORK_SIZE);
  stream.resize(vornak::lzss_compress(text.data(), kTextLength, stream.data(),
                                      static_cast<std::uint32_t>(stream.size()), work.data()));
  return stream;
}

Bytes zlib_stream(const Bytes& text) {
  uLongf length = compressBound(kTextLength);
  Bytes stream(length);
  compress2(stream.data(), &length, text.data(), kTextLength, 6);
  stream.resize(length);
  return stream;
}

void BM_lzss_compress(benchmark::State& state) {
  const Bytes& text = text_of(state.range(0));
  Bytes stream(vornak::lzss_max_stream_size(kTextLength));
  Bytes work(40000);
  std::uint32_t length = 0;
  for (auto _ : state) {
    length = vornak::lzss_compress(text.data(), kTextLength, stream.data(),
                                   static_cast<std::uint32_t>(stream.size()), work.data());
    benchmark::DoNotOptimize(stream.data());
  }
  report(state, length);
}

void BM_zlib_deflate(benchmark::State& state) {
  const Bytes& text = text_of(state.range(0));
  Bytes stream(compressBound(kTextLength));
  uLongf length = 0;
  for (auto _ : state) {
    length = stream.size();
    if (compress2(stream.data(), &length, text.data(), kTextLength, 6) != Z_OK)
      state.SkipWithError("compress2 failed");
    benchmark::DoNotOptimize(stream.data());
  }
  report(state, length);
}

void BM_lzss_expand(benchmark::State& state) {
  const Bytes stream = lzss_stream(text_of(state.range(0)));
  Bytes text(kTextLength);
  Bytes work(40000);
  for (auto _ : state) {
    if (vornak::lzss_expand(stream.data(), static_cast<std::uint32_t>(stream.size()), text.data(),
                            kTextLength, work.data()) != kTextLength)
      state.SkipWithError("lzss_expand lost bytes");
    benchmark::DoNotOptimize(text.data());
  }
  report(state, stream.size());
}

void BM_zlib_inflate(benchmark::State& state) {
  const Bytes stream = zlib_stream(text_of(state.range(0)));
  Bytes text(kTextLength);
  for (auto _ : state) {
    uLongf length = kTextLength;
    if (uncompress(text.data(), &length, stream.data(), stream.size()) != Z_OK)
      state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(text.data());
  }
  report(state, stream.size());
}

BENCHMARK(BM_lzss_compress)->Arg(0)->Arg(1);
BENCHMARK(BM_zlib_deflate)->Arg(0)->Arg(1);
BENCHMARK(BM_lzss_expand)->Arg(0)->Arg(1);
BENCHMARK(BM_zlib_inflate)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
