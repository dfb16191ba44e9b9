#include "codec/lzss.hpp"

#include "codec/crc32.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.hpp"

namespace vornak {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kCanary = 0xA5;
constexpr std::uint32_t kPosterWorkSize = 40000;

Bytes from_text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes from_hex(std::string_view hex_text) {
  return from_text(test::unhex(hex_text));
}

// The cyclic sequence 0 0 1 0 2 ... 0 255 1 1 2 1 3 ... in which every pair of bytes occurs once:
// the Lyndon words of length 1 and 2 in lexical order. Any prefix of it compresses to literals.
Bytes pairs_never_repeat(std::size_t length) {
  Bytes bytes;
  for (int a = 0; a < 256 && bytes.size() < length; ++a) {
    bytes.push_back(static_cast<std::uint8_t>(a));
    for (int b = a + 1; b < 256; ++b) {
      bytes.push_back(static_cast<std::uint8_t>(a));
      bytes.push_back(static_cast<std::uint8_t>(b));
    }
  }
  bytes.resize(length);
  return bytes;
}

Bytes english_like(std::size_t length, unsigned seed) {
  static const char* const words[] = {"the ",   "file ", "echo ", "area ",    "node ", "mail ",
                                      "sysop ", "new ",  "in ",   "of ",      "is ",   "BBS ",
                                      "from ",  "to ",   "and ",  "upload\r", "zip ",  "a "};
  std::mt19937 random(seed);
  Bytes bytes;
  while (bytes.size() < length) {
    const std::string word = words[random() % std::size(words)];
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  bytes.resize(length);
  return bytes;
}

Bytes random_bytes(std::size_t length, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(length);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Reads a stream token by token, to check the coder's choices where golden bytes would be long.
class TokenReader {
 public:
  explicit TokenReader(const Bytes& stream) : stream_(stream) {}
  unsigned bits(int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i, ++position_)
      value = (value << 1) | ((stream_.at(position_ / 8) >> (7 - position_ % 8)) & 1u);
    return value;
  }

 private:
  const Bytes& stream_;
  std::size_t position_ = 0;
};

// The work area comes filled with a canary that must survive behind the part each call may use,
// and the garbage in front of it must not matter.
class LzssTest : public ::testing::Test {
 protected:
  LzssTest() : work_(kPosterWorkSize, kCanary) {}

  void TearDown() override {
    EXPECT_TRUE(std::all_of(work_.begin() + LZSS_COMPRESS_WORK_SIZE, work_.end(),
                            [](std::uint8_t b) { return b == kCanary; }))
        << "work area touched beyond its size";
  }

  Bytes compress(const Bytes& text, std::uint32_t capacity = kPosterWorkSize) {
    Bytes stream(capacity);
    const std::uint32_t length = lzss_compress(text.data(), static_cast<std::uint16_t>(text.size()),
                                               stream.data(), capacity, work_.data());
    EXPECT_LE(length, capacity);
    stream.resize(std::min(length, capacity));
    return stream;
  }

  Bytes expand(const Bytes& stream, std::uint32_t capacity = 65535,
               LzssStatus expected = LzssStatus::ok) {
    std::fill(work_.begin() + LZSS_EXPAND_WORK_SIZE, work_.end(), kCanary);
    Bytes text(capacity);
    LzssStatus status{};
    const std::uint32_t length =
        lzss_expand(stream.data(), static_cast<std::uint32_t>(stream.size()), text.data(), capacity,
                    work_.data(), &status);
    EXPECT_EQ(status, expected);
    EXPECT_TRUE(std::all_of(work_.begin() + LZSS_EXPAND_WORK_SIZE, work_.end(), [](std::uint8_t b) {
      return b == kCanary;
    })) << "expander touched the compressor's part of the work area";
    text.resize(length);
    return text;
  }

  Bytes work_;
};

TEST_F(LzssTest, GoldenStreamsInBothDirections) {
  struct Case {
    std::string text;
    std::string stream;
  };
  const Case cases[] = {
      {"", "00 00"},
      {"abc", "b0 d8 ac 60 00"},
      {"aaaaaaaa", "b0 80 15 00 00"},  // the copy overlaps the bytes it produces
      {"abcabcabcabc", "b0 d8 ac 60 05 c0 00"},
      {"abcxabcyabcz", "b0 d8 ac 77 80 02 37 90 0a 37 a0 00"},  // the later abc, compared last
      {"abcyabcxabcz", "b0 d8 ac 77 90 02 37 80 02 37 a0 00"},  // the later abc is off the path
      {std::string(18, 'a'), "b0 80 1f 00 00"},
      {std::string(19, 'a'), "b0 80 1f b0 80 00"},  // one byte left goes as a literal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(test::hex(compress(from_text(c.text))), c.stream);
    EXPECT_EQ(expand(from_hex(c.stream)), from_text(c.text));
  }
}

TEST_F(LzssTest, GarbageInTheWorkAreaDoesNotMatter) {
  const Bytes text = english_like(9000, 7);
  const Bytes clean = compress(text);
  std::fill(work_.begin(), work_.begin() + LZSS_COMPRESS_WORK_SIZE, 0xFF);
  EXPECT_EQ(compress(text), clean);
  std::fill(work_.begin(), work_.begin() + LZSS_EXPAND_WORK_SIZE, 0x5C);
  EXPECT_EQ(expand(clean), text);
}

TEST_F(LzssTest, WorkAreasOfExactlyTheStatedSizeSuffice) {
  // Heap blocks of the exact sizes, so that the sanitizer build catches a read past them too.
  const Bytes text = english_like(10000, 3);
  const auto compress_work = std::make_unique<std::uint8_t[]>(LZSS_COMPRESS_WORK_SIZE);
  const auto expand_work = std::make_unique<std::uint8_t[]>(LZSS_EXPAND_WORK_SIZE);
  Bytes stream(lzss_max_stream_size(10000));
  stream.resize(lzss_compress(text.data(), 10000, stream.data(),
                              static_cast<std::uint32_t>(stream.size()), compress_work.get()));
  EXPECT_EQ(stream, compress(text));
  Bytes back(10000);
  EXPECT_EQ(lzss_expand(stream.data(), static_cast<std::uint32_t>(stream.size()), back.data(),
                        10000, expand_work.get()),
            10000u);
  EXPECT_EQ(back, text);
}

TEST_F(LzssTest, TextThatDoesNotFitGivesMoreThanCapacityAndWritesNothingBeyond) {
  const Bytes text = pairs_never_repeat(39999);
  struct Case {
    std::uint32_t capacity;
    std::uint32_t result;
  };
  const Case cases[] = {
      {50000, 45001},  // all literals: (9 * 39999 + 11) / 8 rounded up
      {45001, 45001},  // fits exactly
      {45000, 45001},  // one byte short
      {40000, 40001},  // the poster's destination
      {100, 39999},    // the text's length is the larger
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    Bytes destination(50000 + 64, kCanary);
    EXPECT_EQ(lzss_compress(text.data(), 39999, destination.data(), c.capacity, work_.data()),
              c.result);
    EXPECT_TRUE(std::all_of(destination.begin() + c.capacity, destination.end(),
                            [](std::uint8_t b) { return b == kCanary; }));
  }
  EXPECT_EQ(expand(compress(text, 45001)), text);
}

TEST_F(LzssTest, TokenAtWindowPositionZeroIsALiteral) {
  // 1023 literals fill positions 1 to 1023; text byte 1023 lands at position 0 and repeats a run
  // that starts at text byte 100 (window position 101), well inside the window. The pair (3, 50)
  // that ends at position 0 is new, so position 0 starts a token, and that token is a literal.
  Bytes text = pairs_never_repeat(1023);
  ASSERT_EQ(text[1022], 3);
  ASSERT_EQ(text[100], 50);
  text.insert(text.end(), text.begin() + 100, text.begin() + 140);

  const Bytes stream = compress(text);
  TokenReader tokens(stream);
  for (int i = 0; i < 1023; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(tokens.bits(9), 0x100u | text[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(tokens.bits(9), 0x100u | 50u);  // position 0: a literal, not the copy from 101
  EXPECT_EQ(tokens.bits(1), 0u);            // the run then goes on as a copy from position 102
  EXPECT_EQ(tokens.bits(LZSS_POSITION_BITS), 102u);
  EXPECT_EQ(tokens.bits(LZSS_LENGTH_BITS), 15u);
  EXPECT_EQ(expand(stream), text);
}

TEST_F(LzssTest, LargeTextsRoundTripAcrossStagingBlocksAndWindowWraps) {
  struct Case {
    const char* name;
    Bytes text;
  };
  Bytes period_1023(30000), period_1025(30000);
  for (std::size_t i = 0; i < 30000; ++i) {
    period_1023[i] = static_cast<std::uint8_t>((i % 1023) * 7);
    period_1025[i] = static_cast<std::uint8_t>((i % 1025) * 13);
  }
  Bytes mixed = english_like(20000, 11);
  const Bytes noise = random_bytes(19999, 12);
  mixed.insert(mixed.begin() + 5000, noise.begin(), noise.end());
  const Case cases[] = {
      {"english", english_like(39999, 1)},
      {"random", random_bytes(39999, 2)},
      {"zeros", Bytes(39999, 0)},
      {"0xFF", Bytes(39999, 0xFF)},
      {"period 1023", period_1023},
      {"period 1025", period_1025},
      {"english with noise", mixed},
      {"longest text", english_like(65535, 4)},
      {"one staging block", english_like(4096, 5)},
      {"one block and a byte", english_like(4097, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = compress(c.text, lzss_max_stream_size(65535));
    EXPECT_LE(stream.size(), lzss_max_stream_size(static_cast<std::uint32_t>(c.text.size())));
    EXPECT_EQ(expand(stream), c.text);
  }
}

// Past 1024 bytes the tree's own habits shape the matches: removing position 0 through slot 0's
// record, the order of the tests in a splice. A round trip cannot see a change there, since any
// tree gives a stream that expands, so the stream of a long text is pinned. The figures were taken
// from this coder; a change of them is a change of format and needs a reason.
TEST_F(LzssTest, LongTextKeepsItsPinnedStream) {
  const Bytes stream = compress(english_like(39999, 1));
  ASSERT_EQ(stream.size(), 11140u);
  EXPECT_EQ(block_crc32(stream.data(), static_cast<std::uint16_t>(stream.size())), 0xB2E84DE4u);
}

// Bytes of a plain linear congruential generator, so that the same texts can be made anywhere.
Bytes lcg_bytes(std::uint32_t seed, std::size_t count) {
  Bytes bytes(count);
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return bytes;
}

Bytes over(std::string_view alphabet, std::uint32_t seed, std::size_t count) {
  Bytes bytes = lcg_bytes(seed, count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(alphabet[b % alphabet.size()]);
  return bytes;
}

// Long texts whose streams were computed by a second, separately written model of the coder:
// texts that live on long matches and on the replacing of equal keys, the zero-filled start of
// the window, a period just longer than the window, and one just past a staging block.
TEST_F(LzssTest, LongTextsGiveTheStreamsOfAnIndependentModel) {
  Bytes zeros_then_noise(20000, 0);
  const Bytes noise = lcg_bytes(3, 19999);
  zeros_then_noise.insert(zeros_then_noise.end(), noise.begin(), noise.end());
  Bytes period;
  const Bytes one_period = lcg_bytes(4, 1025);
  while (period.size() < 39999) period.insert(period.end(), one_period.begin(), one_period.end());
  period.resize(39999);
  const struct {
    const char* what;
    Bytes text;
    std::size_t stream_size;
    std::uint32_t stream_crc;
  } cases[] = {
      {"two letters", over("ab", 1, 39999), 7341, 0x30b42eb3u},
      {"letters and blanks", over(std::string_view(" etaoinshrdlu\n\0", 15), 2, 39999), 33000,
       0xc2fee2e3u},
      {"zeros then noise", zeros_then_noise, 24598, 0x68e83565u},
      {"period 1025", period, 44827, 0xf9191e9eu},
      {"four letters, 4097", over("abcd", 5, 4097), 1645, 0x2a953b4cu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes stream = compress(c.text, 65535);
    ASSERT_EQ(stream.size(), c.stream_size);
    EXPECT_EQ(block_crc32(stream.data(), static_cast<std::uint16_t>(stream.size())), c.stream_crc);
    EXPECT_EQ(expand(stream), c.text);
  }
}

TEST_F(LzssTest, ExpandStopsAtTheEndCodeAndIgnoresWhatFollows) {
  Bytes stream = from_hex("b0 d8 ac 60 00 ff ff");
  EXPECT_EQ(expand(stream), from_text("abc"));
}

TEST_F(LzssTest, ExpandReportsATruncatedStreamWithoutReadingPastIt) {
  const Bytes text = english_like(12000, 9);
  const Bytes full = compress(text);
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, full.size() / 2, full.size() - 1}) {
    SCOPED_TRACE(cut);
    // An exact heap copy, so that a read past the cut trips the sanitizer build.
    const Bytes source(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    const Bytes prefix = expand(source, 65535, LzssStatus::truncated);
    EXPECT_LE(prefix.size(), text.size());  // a cut inside the end code loses no text
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), text.begin()));
  }
  for (const char* golden : {"b0 d8 ac 60", "b0 d8 ac 77 80 02 37 90 0a 37 a0"}) {
    SCOPED_TRACE(golden);
    expand(from_hex(golden), 65535, LzssStatus::truncated);
  }
}

TEST_F(LzssTest, ExpandStopsAtCapacity) {
  const Bytes stream = from_hex("b0 d8 ac 60 05 c0 00");  // abcabcabcabc
  struct Case {
    std::uint32_t capacity;
    LzssStatus status;
    std::string text;
  };
  const Case cases[] = {
      {12, LzssStatus::ok, "abcabcabcabc"},
      {11, LzssStatus::overflow, "abcabcabcab"},  // inside the copy
      {2, LzssStatus::overflow, "ab"},            // inside the literals
      {0, LzssStatus::overflow, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    Bytes text(c.capacity + 16, kCanary);
    LzssStatus status{};
    const std::uint32_t length =
        lzss_expand(stream.data(), static_cast<std::uint32_t>(stream.size()), text.data(),
                    c.capacity, work_.data(), &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(std::string(text.begin(), text.begin() + length), c.text);
    EXPECT_TRUE(std::all_of(text.begin() + c.capacity, text.end(),
                            [](std::uint8_t b) { return b == kCanary; }));
  }
  const Bytes big = english_like(20000, 10);
  EXPECT_EQ(expand(compress(big), 9000, LzssStatus::overflow),
            Bytes(big.begin(), big.begin() + 9000));
}

}  // namespace
}  // namespace vornak
