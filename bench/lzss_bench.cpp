// The message-text coder against zlib's deflate (level 6) and inflate on the same 39999-byte
// texts, the longest the poster compresses: English-like text with many repeats, the text of a
// .tic file as the poster gathers it (lines ending in NUL, long Path and Seenby runs), and random
// bytes. Every benchmark is named <direction>/<coder>/<text> and counts the text's bytes, so that
// bytes_per_second of lzss over that of zlib is the coder's speed against zlib's.
//
// A run mostly compresses far shorter texts: a .tic file's gathered text is 0.2 to 1 KB. The
// first 200 and 1024 bytes of the .tic text (tic200, tic1k) are compressed as the poster does it,
// with the text's own length as the room, where what a whole-window text does not pay counts:
// the work area's set-up and the first searches in a tree that is still filling.
//
// zlib keeps one stream per benchmark and only resets it between texts, so its figure holds no
// allocation or table set-up: the anchor is zlib at its fastest for these texts.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codec/lzss.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kTextLength = 39999;
constexpr int kDeflateLevel = 6;
constexpr std::uint32_t kPosterWorkSize = 40000;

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

// The head of a .tic file, then the Path and Seenby lines that a file collects on its way through
// the echo, each line ended by the NUL that the message text puts in place of the newline.
Bytes tic_text() {
  std::mt19937 random(3);
  const auto pick = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
  std::string text;
  const auto line = [&text](const std::string& s) {
    text += s;
    text += '\0';
  };
  line("Area NODEDIFF");
  line("Areadesc Weekly nodelist differences");
  line("Origin 2:5020/1");
  line("From 2:5020/1");
  line("To Sysop, 2:5020/42");
  line("File NODEDIFF.Z34");
  line("Desc Nodelist difference for day 34");
  line("Size 18342");
  line("Crc 9A1C03F7");
  line("Created by hatch script");
  char buffer[96];
  std::uint32_t stamp = 1700000000;
  while (text.size() < kTextLength) {
    const unsigned zone = 1 + pick(4);
    const unsigned net = 5000 + pick(90);
    std::snprintf(buffer, sizeof buffer, "Path %u:%u/%u %u Tue Nov 14 22:%02u:%02u 2023 UTC", zone,
                  net, pick(400), stamp, pick(60), pick(60));
    line(buffer);
    stamp += pick(5000);
    for (unsigned i = pick(4); i-- > 0;) {
      std::string seenby = "Seenby";
      for (unsigned j = 0; j < 3 + pick(4); ++j) {
        std::snprintf(buffer, sizeof buffer, " %u:%u/%u", zone, net + pick(3), pick(400));
        seenby += buffer;
      }
      line(seenby);
    }
  }
  text.resize(kTextLength);
  return Bytes(text.begin(), text.end());
}

Bytes random_text() {
  std::mt19937 random(2);
  Bytes text(kTextLength);
  for (auto& b : text) b = static_cast<std::uint8_t>(random());
  return text;
}

constexpr std::size_t kShortTexts[] = {200, 1024};

Bytes prefix(const Bytes& text, std::size_t length) {
  return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

void report(benchmark::State& state, std::size_t text_length, std::size_t compressed) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_length));
  state.counters["compressed"] = static_cast<double>(compressed);
  state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(text_length);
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
  if (compress2(stream.data(), &length, text.data(), kTextLength, kDeflateLevel) != Z_OK) return {};
  stream.resize(length);
  return stream;
}

// With room for the whole stream, so that every text is coded to its end, and the poster's
// 40000-byte work area.
void compress_lzss(benchmark::State& state, const Bytes& text) {
  const auto text_length = static_cast<std::uint16_t>(text.size());
  Bytes stream(vornak::lzss_max_stream_size(text_length));
  Bytes work(kPosterWorkSize);
  std::uint32_t length = 0;
  for (auto _ : state) {
    length = vornak::lzss_compress(text.data(), text_length, stream.data(),
                                   static_cast<std::uint32_t>(stream.size()), work.data());
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  report(state, text.size(), length);
}

// As the poster calls it: the room is the text's length, since a stream that long is not kept.
void compress_lzss_as_posted(benchmark::State& state, const Bytes& text) {
  const auto text_length = static_cast<std::uint16_t>(text.size());
  Bytes stream(kPosterWorkSize);
  Bytes work(kPosterWorkSize);
  std::uint32_t length = 0;
  for (auto _ : state) {
    length =
        vornak::lzss_compress(text.data(), text_length, stream.data(), text_length, work.data());
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  if (length >= text_length) state.SkipWithError("the short text did not compress");
  report(state, text.size(), length);
}

void compress_deflate(benchmark::State& state, const Bytes& text) {
  Bytes stream(compressBound(static_cast<uLong>(text.size())));
  z_stream z{};
  if (deflateInit(&z, kDeflateLevel) != Z_OK) {
    state.SkipWithError("deflateInit failed");
    return;
  }
  std::size_t length = 0;
  for (auto _ : state) {
    deflateReset(&z);
    z.next_in = const_cast<Bytef*>(text.data());
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
      state.SkipWithError("deflate did not finish");
      break;
    }
    length = z.total_out;
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  deflateEnd(&z);
  report(state, text.size(), length);
}

void expand_lzss(benchmark::State& state, const Bytes& text) {
  const Bytes stream = lzss_stream(text);
  Bytes back(kPosterWorkSize);
  Bytes work(kPosterWorkSize);
  for (auto _ : state) {
    if (vornak::lzss_expand(stream.data(), static_cast<std::uint32_t>(stream.size()), back.data(),
                            static_cast<std::uint32_t>(back.size()), work.data()) != kTextLength) {
      state.SkipWithError("lzss_expand lost bytes");
      break;
    }
    benchmark::ClobberMemory();
  }
  if (!std::equal(text.begin(), text.end(), back.begin()))
    state.SkipWithError("lzss_expand gave another text");
  report(state, text.size(), stream.size());
}

void expand_inflate(benchmark::State& state, const Bytes& text) {
  const Bytes stream = zlib_stream(text);
  Bytes back(kPosterWorkSize);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    state.SkipWithError("inflateInit failed");
    return;
  }
  for (auto _ : state) {
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = back.data();
    z.avail_out = static_cast<uInt>(back.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.total_out != kTextLength) {
      state.SkipWithError("inflate did not finish");
      break;
    }
    benchmark::ClobberMemory();
  }
  inflateEnd(&z);
  if (!std::equal(text.begin(), text.end(), back.begin()))
    state.SkipWithError("inflate gave another text");
  report(state, text.size(), stream.size());
}

}  // namespace

int main(int argc, char** argv) {
  static const struct {
    const char* name;
    Bytes text;
  } corpora[] = {
      {"english", english_text()},
      {"tic", tic_text()},
      {"random", random_text()},
  };
  static const struct {
    const char* name;
    void (*run)(benchmark::State&, const Bytes&);
  } coders[] = {
      {"compress/lzss/", compress_lzss},
      {"compress/deflate6/", compress_deflate},
      {"expand/lzss/", expand_lzss},
      {"expand/inflate/", expand_inflate},
  };
  for (const auto& corpus : corpora) {
    for (const auto& coder : coders) {
      benchmark::RegisterBenchmark((std::string(coder.name) + corpus.name).c_str(), coder.run,
                                   corpus.text);
    }
  }
  // The short texts, compression only: the expander's set-up is a few stores whatever the text.
  static const Bytes short_texts[] = {prefix(corpora[1].text, kShortTexts[0]),
                                      prefix(corpora[1].text, kShortTexts[1])};
  static const char* const short_names[] = {"tic200", "tic1k"};
  for (std::size_t i = 0; i < std::size(short_texts); ++i) {
    benchmark::RegisterBenchmark((std::string("compress/lzss/") + short_names[i]).c_str(),
                                 compress_lzss_as_posted, short_texts[i]);
    benchmark::RegisterBenchmark((std::string("compress/deflate6/") + short_names[i]).c_str(),
                                 compress_deflate, short_texts[i]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
