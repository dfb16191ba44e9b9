#include "driver/tic_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/files.hpp"
#include "support/native_platform.hpp"

namespace vornak {
namespace {

// The real platform, with every read giving at most a few bytes, as a read of a pipe or of a
// network file system may: the reader must take a file the same however its reads are cut.
class ShortReads : public test::NativePlatform {
 public:
  explicit ShortReads(std::size_t most) : most_(most), installed_(*this) {}
  long read_at(int fd, void* buffer, std::size_t size, std::int64_t offset) override {
    return test::NativePlatform::read_at(fd, buffer, std::min(size, most_), offset);
  }

 private:
  std::size_t most_;
  platform::ScopedPlatform installed_;
};

// Every line that reads of at most limit characters give.
std::vector<std::string> read_all(const std::string& bytes, std::size_t limit) {
  const test::TempDir dir;
  const std::string path = dir.path() + "/T.TIC";
  test::write_file(path, bytes);
  TicReader reader;
  EXPECT_TRUE(reader.open(path));
  std::vector<std::string> result;
  std::vector<char> buffer(limit + 1);
  while (reader.read_line(buffer)) result.emplace_back(buffer.data());
  EXPECT_TRUE(reader.at_eof());
  return result;
}

using Lines = std::vector<std::string>;

TEST(TicReader, ReadsLikeFgetsInDosTextMode) {
  const struct {
    const char* what;
    std::string bytes;
    std::size_t limit;
    Lines lines;
  } cases[] = {
      {"lines with their newlines", "ab\ncd\n", 32, {"ab\n", "cd\n"}},
      {"last line without newline", "ab\ncd", 32, {"ab\n", "cd"}},
      {"cut at the limit", "abcdefg\n", 3, {"abc", "def", "g\n"}},
      {"newline alone after a full chunk", "abc\n", 3, {"abc", "\n"}},
      {"Ctrl-Z ends the file",
       "ab\ncd\x1a"
       "ef\n",
       32,
       {"ab\n", "cd"}},
      {"Ctrl-Z first",
       "\x1a"
       "ab\n",
       32,
       {}},
      {"empty file", "", 32, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_all(c.bytes, c.limit), c.lines);
  }
}

// Mailers write CR LF, and a file that went through two text-mode copies CR CR LF; readers of
// TIC files also take a bare CR as a line end. A CR that a LF follows is dropped, a run of CRs
// that none follows is one newline, wherever the reads were cut.
TEST(TicReader, TakesEveryKindOfLineEnd) {
  const struct {
    const char* what;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"LF", "ab\ncd\n", {"ab\n", "cd\n"}},
      {"CR LF", "ab\r\ncd\r\n", {"ab\n", "cd\n"}},
      {"CR CR LF", "ab\r\r\ncd\r\r\r\n", {"ab\n", "cd\n"}},
      {"CR LF, an empty line", "ab\r\n\r\ncd", {"ab\n", "\n", "cd"}},
      {"bare CR",
       "Area CRTEST\rFile CR.ZIP\rPw SECRET99\r",
       {"Area CRTEST\n", "File CR.ZIP\n", "Pw SECRET99\n"}},
      {"a run of bare CRs is one line end", "ab\r\r\rcd", {"ab\n", "cd"}},
      {"bare CR, then CR LF", "ab\rcd\r\nef", {"ab\n", "cd\n", "ef"}},
      {"LF, then a bare CR: an empty line", "ab\n\rcd", {"ab\n", "\n", "cd"}},
      {"a file of one CR", "\r", {"\n"}},
      {"CRs at the end of the file", "ab\r\r", {"ab\n"}},
      {"CRs before a Ctrl-Z",
       "ab\r\r\x1a"
       "cd\n",
       {"ab\n"}},
      {"a Ctrl-Z after CR and a LF behind it",
       "ab\r\x1a"
       "\ncd",
       {"ab\n"}},
  };
  for (const std::size_t most : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    std::optional<ShortReads> short_reads;
    if (most > 0) short_reads.emplace(most);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", reads of at most " + std::to_string(most) + " bytes");
      EXPECT_EQ(read_all(c.bytes, 32), c.lines);
    }
  }
}

// Bytes past a NUL are kept, so compare whole buffers rather than C strings.
TEST(TicReader, KeepsNulBytesInTheBuffer) {
  const test::TempDir dir;
  const std::string path = dir.path() + "/T.TIC";
  test::write_file(path, std::string("a\0b\nc", 5));
  TicReader reader;
  ASSERT_TRUE(reader.open(path));
  std::array<char, 8> buffer{};
  ASSERT_TRUE(reader.read_line(buffer));
  EXPECT_EQ(std::string(buffer.data(), 5), std::string("a\0b\n\0", 5));
  EXPECT_FALSE(reader.at_eof());
  ASSERT_TRUE(reader.read_line(buffer));
  EXPECT_STREQ(buffer.data(), "c");
  EXPECT_TRUE(reader.at_eof());
  EXPECT_FALSE(reader.read_line(buffer));
}

TEST(TicReader, ReadsAcrossItsBlocks) {
  std::string bytes;
  for (int i = 0; i < 2000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  const Lines lines = read_all(bytes, 255);
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines[1999], "line 1999\n");
  EXPECT_EQ(lines[1000], "line 1000\n");
}

// The file is read when it is opened: what happens to it afterwards does not change the text, and
// each rewind starts the same text again, as a second open of the unchanged file would.
TEST(TicReader, ReadsTheFileOnceAndRewindsToItsStart) {
  const test::TempDir dir;
  const std::string path = dir.path() + "/T.TIC";
  test::write_file(path, "Area A\r\nFile B.ZIP\r\n");
  TicReader reader;
  ASSERT_TRUE(reader.open(path));
  test::write_file(path, "changed\n");
  std::array<char, 8> buffer{};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::vector<std::string> lines;
    while (reader.read_line(buffer)) lines.emplace_back(buffer.data());
    EXPECT_EQ(lines, (Lines{"Area A\n", "File B.", "ZIP\n"}));
    EXPECT_TRUE(reader.at_eof());
    reader.rewind();
    EXPECT_FALSE(reader.at_eof());
  }
}

// Only what anything can read of a .tic file is kept (the message text's 200 lines of 255
// characters), however many carriage returns it holds; the text ends there. The CRs come in the
// first line's end, so that its run spans the first two reads.
TEST(TicReader, KeepsTheTextUpToItsLimitWhateverTheCarriageReturns) {
  const std::string line(254, 'x');
  std::string bytes = line + std::string(70000, '\r') + "\n";
  for (int i = 0; i < 250; ++i) bytes += line + "\r\n";
  const Lines lines = read_all(bytes, 255);
  ASSERT_EQ(lines.size(), TIC_TEXT_LIMIT / 255);
  EXPECT_EQ(lines.front(), line + "\n");
  EXPECT_EQ(lines[1], line + "\n");
  EXPECT_EQ(lines.back(), line + "\n");
}

// The checksum covers the file's bytes as they are on the disk, carriage returns and a Ctrl-Z
// included, as far as the reads went: to the end of the file, or to the end of the read that met
// a Ctrl-Z or filled the text (the bytes behind a Ctrl-Z in that read count too).
TEST(TicReader, ChecksumsTheBytesItRead) {
  const std::string bytes(
      "Area X\r\nPw S\r\n\x1a"
      "after",
      20);
  const struct {
    const char* what;
    std::string bytes;
    std::size_t most;
    std::uint32_t crc;
    std::int64_t count;
  } cases[] = {
      {"one read, past the Ctrl-Z", bytes, 0, 0x42766674u, 20},
      {"reads of 3 bytes, the last one meets the Ctrl-Z", bytes, 3, 0x61F7F661u, 15},
      {"reads of 3 bytes, no Ctrl-Z", bytes.substr(0, 14), 3, 0x9363C2E2u, 14},
      {"empty file", "", 0, 0u, 0},
      {"longer than what is kept", std::string(60000, 'x'), 0, 0x536BEC3Du,
       static_cast<std::int64_t>(TIC_TEXT_LIMIT)},
  };
  const test::TempDir dir;
  const std::string path = dir.path() + "/T.TIC";
  TicReader reader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ShortReads> short_reads;
    if (c.most > 0) short_reads.emplace(c.most);
    test::write_file(path, c.bytes);
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.raw_crc32(), c.crc);
    EXPECT_EQ(reader.raw_bytes(), c.count);
  }
  EXPECT_FALSE(reader.open(dir.path() + "/MISSING.TIC"));
  EXPECT_EQ(reader.raw_crc32(), 0u);
  EXPECT_EQ(reader.raw_bytes(), 0);
}

TEST(TicReader, OpenOfAMissingFileFails) {
  TicReader reader;
  EXPECT_FALSE(reader.open("/nonexistent/vornak/T.TIC"));
  std::array<char, 8> buffer{};
  EXPECT_FALSE(reader.read_line(buffer));
}

}  // namespace
}  // namespace vornak
