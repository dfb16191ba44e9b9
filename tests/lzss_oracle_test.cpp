// The fast coder against the straightforward one kept in src/reference: on generated texts of 1 to
// 39999 bytes of many kinds, both directions must give the same bytes, the same count and the
// same status, and neither may touch a byte beyond its destination's capacity or its part of the
// work area. Every seed is fixed, so a failure names a case that can be run again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/lzss.hpp"
#include "reference/lzss_oracle.hpp"
#include "support/process.hpp"

#include "codec/lzss_dispatch.hpp"

namespace vornak {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kCanary = 0xA5;
constexpr std::uint32_t kLongestText = 39999;
constexpr std::size_t kGuard = 64;  // canary bytes behind every buffer

// Lengths from 1 to 39999 with every order of magnitude well represented, but weighted towards
// short texts so that the comparison also runs in the sanitizer build within minutes: one text in
// twenty is long (4 KB up to the poster's limit), the others are log-uniform up to 4 KB.
std::uint32_t pick_length(std::mt19937& random) {
  if (random() % 20 == 0) return 4096 + random() % (kLongestText - 4096 + 1);
  const double exponent = std::uniform_real_distribution<double>(0.0, 12.0)(random);
  return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::exp2(exponent)), 1, 4096);
}

// Carries the case's description into every failure message.
std::string describe(const char* kind, unsigned index, std::size_t length) {
  char text[96];
  std::snprintf(text, sizeof text, "%s #%u, %zu bytes", kind, index, length);
  return text;
}

// Runs both compressors on the same text with the same capacity, each with its own work area full
// of different garbage, and returns the oracle's stream. The destinations start as canaries; on
// success both must hold the same stream, on overflow both report the same result and each may
// have written only a prefix of the full stream.
Bytes compare_compress(const Bytes& text, std::uint32_t capacity, const Bytes* full_stream,
                       std::uint8_t garbage = 0x3C) {
  // The fast coder's work area starts at an odd address: the caller's block may start anywhere.
  Bytes fast_work(1 + LZSS_COMPRESS_WORK_SIZE + kGuard, garbage);
  Bytes oracle_work(LZSS_COMPRESS_WORK_SIZE, 0xC3);
  Bytes fast_out(capacity + kGuard, kCanary);
  Bytes oracle_out(capacity + kGuard, kCanary);
  const auto length = static_cast<std::uint16_t>(text.size());
  const std::uint32_t fast =
      lzss_compress(text.data(), length, fast_out.data(), capacity, fast_work.data() + 1);
  const std::uint32_t oracle = lzss_oracle::lzss_compress(text.data(), length, oracle_out.data(),
                                                          capacity, oracle_work.data());
  EXPECT_EQ(fast, oracle);
  EXPECT_EQ(fast_work[0], garbage) << "work area touched before its start";
  EXPECT_TRUE(std::all_of(fast_work.begin() + 1 + LZSS_COMPRESS_WORK_SIZE, fast_work.end(),
                          [garbage](std::uint8_t b) { return b == garbage; }))
      << "work area touched beyond its size";
  EXPECT_TRUE(std::all_of(fast_out.begin() + capacity, fast_out.end(), [](std::uint8_t b) {
    return b == kCanary;
  })) << "stream written beyond the capacity";
  if (oracle <= capacity) {
    EXPECT_TRUE(std::equal(fast_out.begin(), fast_out.begin() + oracle, oracle_out.begin()))
        << "streams differ";
    oracle_out.resize(oracle);
    return oracle_out;
  }
  if (full_stream != nullptr) {
    // What the fast coder put into the destination before it ran out of room is the stream so far.
    std::size_t written = capacity;
    while (written > 0 && fast_out[written - 1] == kCanary) --written;
    EXPECT_TRUE(std::equal(fast_out.begin(), fast_out.begin() + written, full_stream->begin()))
        << "an overflowing stream differs from the full one where it was written";
  }
  return {};
}

// Runs both expanders on the same stream and capacity. The destinations start as canaries and
// must end byte for byte the same, with the same count and the same status.
void compare_expand(const Bytes& stream, std::uint32_t capacity) {
  // An exact heap copy, so that a read past the stream trips the sanitizer build.
  const Bytes source(stream);
  Bytes fast_work(LZSS_EXPAND_WORK_SIZE + kGuard, 0x5A);
  Bytes oracle_work(LZSS_EXPAND_WORK_SIZE, 0xA5);
  Bytes fast_out(capacity + kGuard, kCanary);
  Bytes oracle_out(capacity + kGuard, kCanary);
  LzssStatus fast_status = LzssStatus::ok;
  LzssStatus oracle_status = LzssStatus::overflow;
  const auto source_length = static_cast<std::uint32_t>(source.size());
  const std::uint32_t fast = lzss_expand(source.data(), source_length, fast_out.data(), capacity,
                                         fast_work.data(), &fast_status);
  const std::uint32_t oracle =
      lzss_oracle::lzss_expand(source.data(), source_length, oracle_out.data(), capacity,
                               oracle_work.data(), &oracle_status);
  EXPECT_EQ(fast, oracle);
  EXPECT_EQ(fast_status, oracle_status);
  EXPECT_TRUE(fast_out == oracle_out) << "destinations differ";
  EXPECT_TRUE(std::all_of(fast_work.begin() + LZSS_EXPAND_WORK_SIZE, fast_work.end(),
                          [](std::uint8_t b) { return b == 0x5A; }))
      << "work area touched beyond its size";
  // Without a status the call must still come to the same count.
  Bytes again(capacity + kGuard, kCanary);
  EXPECT_EQ(lzss_expand(source.data(), source_length, again.data(), capacity, fast_work.data()),
            fast);
}

// The full comparison of one text: the stream, then the stream expanded with room to spare, with
// exactly the room it needs and with less.
void compare_text(const Bytes& text, std::mt19937& random) {
  const auto length = static_cast<std::uint32_t>(text.size());
  const Bytes stream = compare_compress(text, lzss_max_stream_size(length), nullptr);
  ASSERT_FALSE(stream.empty());
  compare_expand(stream, length + 17);
  compare_expand(stream, length);
  compare_expand(stream, static_cast<std::uint32_t>(random() % length));
}

Bytes english_text(std::uint32_t length, std::mt19937& random) {
  static const char* const words[] = {
      "the ",  "file ",    "echo ", "area ",   "node ",   "mail ", "sysop ",     "new ",
      "in ",   "of ",      "is ",   "BBS ",    "from ",   "to ",   "and ",       "uploaded ",
      "zip ",  "a ",       "with ", "for ",    "archive", ". ",    "door ",      "game ",
      "week ", "update\r", "list ", "user\0",  "Seenby ", "2:",    "5020/",      "Path ",
      "The ",  "Sysop",    "NODE",  "release", "\r\n",    "1",     "1700000000 "};
  Bytes text;
  while (text.size() < length) {
    const std::string word = words[random() % std::size(words)];
    text.insert(text.end(), word.begin(), word.end());
  }
  text.resize(length);
  return text;
}

Bytes random_text(std::uint32_t length, std::mt19937& random) {
  Bytes text(length);
  for (auto& b : text) b = static_cast<std::uint8_t>(random());
  return text;
}

// Two to five symbols, sometimes with one symbol far more likely than the rest: long equal keys,
// the replacing of equal keys, deep trees.
Bytes small_alphabet_text(std::uint32_t length, std::mt19937& random) {
  const unsigned symbols = 2 + random() % 4;
  const std::uint8_t base = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
  const bool skewed = random() % 2 == 0;
  Bytes text(length);
  for (auto& b : text) {
    const unsigned r = random();
    const unsigned symbol = skewed && r % 8 != 0 ? 0 : (r >> 3) % symbols;
    b = static_cast<std::uint8_t>(base + symbol);
  }
  return text;
}

// Runs of one byte of random lengths, up to far longer than a match: zeros as the window starts,
// 0xFF, and others.
Bytes runs_text(std::uint32_t length, std::mt19937& random) {
  Bytes text;
  while (text.size() < length) {
    const unsigned kind = random() % 4;
    const std::uint8_t byte = kind == 0   ? 0
                              : kind == 1 ? 0xFF
                                          : static_cast<std::uint8_t>(random());
    const unsigned run = random() % 3 == 0 ? 1 + random() % 4 : 1 + random() % 3000;
    text.insert(text.end(), run, byte);
  }
  text.resize(length);
  return text;
}

// A random block repeated with a period near the window's size (or near the look-ahead's), now and
// then one byte changed: matches that reach exactly to the edge of the window and just past it.
Bytes periodic_text(std::uint32_t length, std::mt19937& random) {
  static const std::uint32_t periods[] = {1005, 1006, 1007, 1008, 1009, 1016, 1020, 1021, 1022,
                                          1023, 1024, 1025, 1026, 1027, 1030, 1040, 2047, 2048,
                                          2049, 16,   17,   18,   34,   511,  512,  513};
  const std::uint32_t period = periods[random() % std::size(periods)];
  const Bytes block =
      random() % 3 == 0 ? english_text(period, random) : random_text(period, random);
  const unsigned change_every = random() % 2 == 0 ? 0 : 50 + random() % 2000;
  Bytes text(length);
  for (std::uint32_t i = 0; i < length; ++i) {
    text[i] = block[i % period];
    if (change_every != 0 && random() % change_every == 0) text[i] ^= 0x20;
  }
  return text;
}

// Texts that switch between the kinds above, so that the tree holds keys of very different shapes.
Bytes mixed_text(std::uint32_t length, std::mt19937& random) {
  Bytes text;
  while (text.size() < length) {
    const auto piece = static_cast<std::uint32_t>(1 + random() % 3000);
    Bytes part;
    switch (random() % 4) {
      case 0:
        part = english_text(piece, random);
        break;
      case 1:
        part = random_text(piece, random);
        break;
      case 2:
        part = small_alphabet_text(piece, random);
        break;
      default:
        part = runs_text(piece, random);
        break;
    }
    text.insert(text.end(), part.begin(), part.end());
  }
  text.resize(length);
  return text;
}

using Generator = Bytes (*)(std::uint32_t, std::mt19937&);

void compare_many(const char* kind, Generator generate, unsigned count, std::uint32_t seed) {
  std::mt19937 random(seed);
  for (unsigned i = 0; i < count; ++i) {
    const Bytes text = generate(pick_length(random), random);
    SCOPED_TRACE(describe(kind, i, text.size()));
    compare_text(text, random);
    if (testing::Test::HasFailure()) return;  // one case is enough to see the fault
  }
}

// Together 10,000 texts.
TEST(LzssOracleTest, EnglishLikeTexts) {
  compare_many("english", english_text, 2000, 101);
}
TEST(LzssOracleTest, RandomBytes) {
  compare_many("random", random_text, 1500, 102);
}
TEST(LzssOracleTest, SmallAlphabets) {
  compare_many("small alphabet", small_alphabet_text, 2000, 103);
}
TEST(LzssOracleTest, LongRuns) {
  compare_many("runs", runs_text, 1500, 104);
}
TEST(LzssOracleTest, PeriodsNearTheWindowSize) {
  compare_many("periodic", periodic_text, 1500, 105);
}
TEST(LzssOracleTest, MixedTexts) {
  compare_many("mixed", mixed_text, 1500, 106);
}

// Every length around the staging block and window sizes, and the shortest texts, exactly.
TEST(LzssOracleTest, LengthsAtTheEdges) {
  std::mt19937 random(107);
  std::vector<std::uint32_t> lengths;
  for (std::uint32_t n = 1; n <= 40; ++n) lengths.push_back(n);
  for (const std::uint32_t edge : {1007u, 1024u, 4096u, 8192u, kLongestText - 8})
    for (std::uint32_t n = edge - 8; n <= edge + 8 && n <= kLongestText; ++n) lengths.push_back(n);
  for (const std::uint32_t n : lengths) {
    for (const Generator generate : {english_text, random_text, small_alphabet_text}) {
      const Bytes text = generate(n, random);
      SCOPED_TRACE(describe("edge", n, text.size()));
      compare_text(text, random);
    }
  }
}

// A text that ends in zero bytes, as the window beyond the text starts: the keys of its last
// positions match on into the zeros past its end.
Bytes zero_tail_text(std::uint32_t length, std::mt19937& random) {
  Bytes text = english_text(length, random);
  const std::uint32_t zeros = std::min<std::uint32_t>(length, 1 + random() % 40);
  std::fill(text.end() - zeros, text.end(), 0);
  return text;
}

// Every length of a .tic file's text, 0 to 2 KB, across the window's edges: the coder clears only
// what a text can reach of its work area, so the rest is left as garbage, once bytes that read as
// links to real positions (0x0101) and once bytes that point nowhere. Then the room the poster
// gives, the text's own length: the stream it keeps is the same as with room to spare, and for a
// stream that would not be shorter than the text the result is not shorter either, so the raw
// text is kept as before.
TEST(LzssOracleTest, ShortTextsOfEveryLengthOverGarbage) {
  std::mt19937 random(111);
  const std::pair<const char*, Generator> kinds[] = {{"english", english_text},
                                                     {"small alphabet", small_alphabet_text},
                                                     {"runs", runs_text},
                                                     {"zero tail", zero_tail_text},
                                                     {"random", random_text}};
  for (std::uint32_t n = 0; n <= 2048; ++n) {
    for (const auto& [kind, generate] : kinds) {
      const Bytes text = generate(n, random);
      SCOPED_TRACE(describe(kind, n, text.size()));
      const Bytes full = compare_compress(text, lzss_max_stream_size(n), nullptr, 0x01);
      ASSERT_FALSE(full.empty());
      const Bytes posted = compare_compress(text, n, &full, 0x3C);
      if (full.size() < n) {
        EXPECT_EQ(posted, full);
      } else {
        Bytes room(n + kGuard);
        Bytes work(LZSS_COMPRESS_WORK_SIZE, 0x01);
        EXPECT_GE(
            lzss_compress(text.data(), static_cast<std::uint16_t>(n), room.data(), n, work.data()),
            n);
      }
      if (testing::Test::HasFailure()) return;
    }
  }
}

// Capacities from nothing up to one byte short of the stream, and the texts too long to fit the
// poster's destination: the same result, nothing written past the capacity.
TEST(LzssOracleTest, CompressorCapacities) {
  std::mt19937 random(108);
  for (unsigned i = 0; i < 300; ++i) {
    const Generator generate = i % 3 == 0 ? random_text : i % 3 == 1 ? english_text : mixed_text;
    const Bytes text = generate(pick_length(random), random);
    SCOPED_TRACE(describe("capacity", i, text.size()));
    const auto length = static_cast<std::uint32_t>(text.size());
    const Bytes stream = compare_compress(text, lzss_max_stream_size(length), nullptr);
    const auto size = static_cast<std::uint32_t>(stream.size());
    for (const std::uint32_t capacity :
         {0u, 1u, 2u, size / 2, size - 1, size, static_cast<std::uint32_t>(random() % size)}) {
      SCOPED_TRACE(capacity);
      compare_compress(text, capacity, &stream);
    }
  }
  for (const Generator generate : {random_text, mixed_text}) {
    std::mt19937 seeded(109);
    const Bytes text = generate(kLongestText, seeded);
    for (const std::uint32_t capacity : {40000u, 4096u, 4097u, 8191u, 36000u}) {
      SCOPED_TRACE(capacity);
      compare_compress(text, capacity, nullptr);
    }
  }
}

// Streams cut anywhere, inside a token, inside the end code and just before it, and streams of
// random bits: matches from the zero-filled window, from position 0, end codes anywhere.
TEST(LzssOracleTest, ExpanderOnTruncatedAndArbitraryStreams) {
  std::mt19937 random(110);
  for (unsigned i = 0; i < 400; ++i) {
    const Bytes text = mixed_text(pick_length(random), random);
    SCOPED_TRACE(describe("truncated", i, text.size()));
    Bytes stream = compare_compress(
        text, lzss_max_stream_size(static_cast<std::uint32_t>(text.size())), nullptr);
    const auto length = static_cast<std::uint32_t>(text.size());
    for (std::size_t cut : {stream.size() - 1, stream.size() - 2, random() % stream.size()}) {
      const Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
      compare_expand(prefix, length);
      compare_expand(prefix, static_cast<std::uint32_t>(random() % (length + 1)));
    }
  }
  for (unsigned i = 0; i < 2000; ++i) {
    // Bits biased towards literals, towards matches, or even.
    const unsigned bias = i % 3;
    Bytes stream(1 + random() % 6000);
    for (auto& b : stream) {
      const unsigned r = random();
      b = static_cast<std::uint8_t>(bias == 0 ? r : bias == 1 ? r | (r >> 8) : r & (r >> 8));
    }
    SCOPED_TRACE(describe("arbitrary", i, stream.size()));
    compare_expand(stream, 65535);
    compare_expand(stream, static_cast<std::uint32_t>(random() % 20000));
    if (testing::Test::HasFailure()) return;
  }
}

// The expander takes runs of literals with the processor's wide byte shuffles, its narrow ones, or
// plain shifts, whichever it has, and the coder is built once for any processor and once for one
// with LZCNT and MOVBE. This machine's tests use the widest; the same comparisons run again in a
// child that the C library is told to show neither wide shuffles nor LZCNT, then in one shown no
// shuffles and no MOVBE: both children take the coder's plain form.
constexpr const char* kMaskedRuns =
    "LzssOracleTest.RandomBytes:LzssOracleTest.MixedTexts:LzssOracleTest.LengthsAtTheEdges:"
    "LzssOracleTest.CompressorCapacities:LzssOracleTest.ExpanderOnTruncatedAndArbitraryStreams:"
    "LzssOracleTest.ShortTextsOfEveryLengthOverGarbage:LzssOracleTest.ChildSeesTheMask";

TEST(LzssOracleTest, PathsForNarrowerProcessors) {
  if (!lzss_paths_detail::processor_features_maskable())
    GTEST_SKIP() << "no way here to hide processor features from a child";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const char* mask : {"-AVX2,-LZCNT", "-AVX2,-SSSE3,-MOVBE"}) {
    SCOPED_TRACE(mask);
    const test::ProcessResult child =
        test::run_process({"/usr/bin/env", std::string("GLIBC_TUNABLES=glibc.cpu.hwcaps=") + mask,
                           std::string("VORNAK_LZSS_EXPECTED_MASK=") + mask, self,
                           std::string("--gtest_filter=") + kMaskedRuns});
    EXPECT_EQ(child.exit_status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 7 tests"), std::string::npos) << child.out;
  }
}

// The child's own test: that the mask reached the processor features the codec asks about, so
// that the comparisons in the child did take the other paths. It exists only in a child started
// with VORNAK_LZSS_EXPECTED_MASK, where kMaskedRuns selects it; a run of the suite neither lists
// nor runs it.
class ChildSeesTheMask : public testing::Test {
 public:
  explicit ChildSeesTheMask(std::string mask) : mask_(std::move(mask)) {}

  void TestBody() override {
    using lzss_paths_detail::Extension;
    using lzss_paths_detail::processor_has;
    ASSERT_TRUE(lzss_paths_detail::processor_features_maskable())
        << "the parent starts this child only where features can be hidden";
    EXPECT_FALSE(processor_has(Extension::wide_shuffles));
    EXPECT_EQ(processor_has(Extension::narrow_shuffles), mask_.find("-SSSE3") == std::string::npos);
    EXPECT_FALSE(processor_has(Extension::leading_zeros_and_swapped_loads));
  }

 private:
  std::string mask_;
};

[[maybe_unused]] const bool child_test_registered = [] {
  const char* const mask = std::getenv("VORNAK_LZSS_EXPECTED_MASK");
  if (mask == nullptr) return false;
  testing::RegisterTest("LzssOracleTest", "ChildSeesTheMask", nullptr, nullptr, __FILE__, __LINE__,
                        [expected = std::string(mask)]() -> testing::Test* {
                          return new ChildSeesTheMask(expected);
                        });
  return true;
}();

}  // namespace
}  // namespace vornak
