// vornak-base pack and unpack, run as the sysop runs them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "support/bytes.hpp"
#include "support/process.hpp"

namespace vornak {
namespace {

using test::ProcessResult;
using test::run_process;

ProcessResult vornak_base(const std::string& command, const std::string& input) {
  return run_process({VORNAK_BASE_BIN, command}, input, {}, test::ChildOutput::bytes);
}

// The standard fixes the sequence of mt19937, so a seed gives the same text on every platform.
// Bytes run from 0 to alphabet - 1: an alphabet of 4 leaves pack much to gain.
std::string random_text(std::size_t length, unsigned seed, int alphabet) {
  std::mt19937 random(seed);
  std::string text(length, '\0');
  for (char& c : text) c = static_cast<char>(random() % static_cast<unsigned>(alphabet));
  return text;
}

// Builds a stream bit by bit, for streams that no text of 65535 bytes gives.
class StreamWriter {
 public:
  void bits(unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      // Bits go in highest first, and a new zero byte starts whenever the last one is full. On a
      // new writer, bits(0x100 | 'a', 9) puts down 1 0110 0001, which gives the bytes b0 80.
      if (filled_ % 8 == 0) stream_ += '\0';
      if ((value >> i) & 1u)
        stream_.back() = static_cast<char>(stream_.back() | (0x80 >> filled_ % 8));
      ++filled_;
    }
  }
  const std::string& stream() const { return stream_; }

 private:
  std::string stream_;
  std::size_t filled_ = 0;
};

void expect_refused(const ProcessResult& result) {
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  ASSERT_FALSE(result.err.empty());
  // An empty err must not get this far: size() - 1 would wrap to npos, which is also what find
  // returns, and the check would pass.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "not one line: " << result.err;
  EXPECT_TRUE(result.err.starts_with("vornak-base: standard input: ")) << result.err;
}

// A change made alike to pack and unpack would still pass the round trip below; these fixed bytes
// show it.
TEST(VornakBaseCodec, PackWritesTheGoldenStream) {
  const ProcessResult result = vornak_base("pack", "abcxabcyabcz");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(test::hex(result.out), "b0 d8 ac 77 80 02 37 90 0a 37 a0 00");
  EXPECT_EQ(result.err, "");
}

TEST(VornakBaseCodec, UnpackGivesBackWhatPackWasGiven) {
  const std::string texts[] = {
      "",
      "x",
      random_text(39999, 1, 256),  // barely compresses: its stream is longer than the text
      random_text(39999, 2, 4),
      std::string(39999, ' '),
      random_text(65535, 3, 256),  // the longest text, its stream near the all-literal bound
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    const ProcessResult packed = vornak_base("pack", text);
    ASSERT_EQ(packed.exit_status, 0) << packed.err;
    const ProcessResult unpacked = vornak_base("unpack", packed.out);
    ASSERT_EQ(unpacked.exit_status, 0) << unpacked.err;
    EXPECT_EQ(unpacked.out, text);
  }
}

TEST(VornakBaseCodec, RefusesWithOneLineAndNoOutput) {
  StreamWriter too_long;  // 'a', then copies of 17 bytes past 65535
  too_long.bits(0x100 | 'a', 9);
  // The literal and 3856 copies make 1 + 3856 * 17 = 65553 bytes; 3854 copies would still fit,
  // with 65519.
  for (int i = 0; i < 3856; ++i) too_long.bits(1u << 4 | 15u, 15);
  too_long.bits(0, 11);

  const std::string stream = vornak_base("pack", random_text(5000, 4, 16)).out;
  struct Case {
    const char* name;
    const char* command;
    std::string input;
  };
  // The last two inputs are one byte over their limits. 65535 literals of 9 bits and 11 closing
  // bits take 589826 bits, which is 73729 bytes once rounded up.
  const Case cases[] = {
      {"truncated stream", "unpack", stream.substr(0, stream.size() - 1)},
      {"empty stream", "unpack", ""},
      {"text too long", "unpack", too_long.stream()},
      {"stream too long", "unpack", std::string(73730, '\0')},
      {"text too long to pack", "pack", std::string(65536, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(vornak_base(c.command, c.input));
  }
}

}  // namespace
}  // namespace vornak
