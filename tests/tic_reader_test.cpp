#include "driver/tic_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/files.hpp"

namespace vornak {
namespace {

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
      {"every carriage return dropped", "a\r\r\nb\rc\r", 32, {"a\n", "bc"}},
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
// characters), however many carriage returns come before it; the text ends there.
TEST(TicReader, KeepsTheTextUpToItsLimitWhateverTheCarriageReturns) {
  const std::string line(254, 'x');
  std::string bytes(70000, '\r');
  for (int i = 0; i < 250; ++i) bytes += line + "\r\n";
  const Lines lines = read_all(bytes, 255);
  ASSERT_EQ(lines.size(), TIC_TEXT_LIMIT / 255);
  EXPECT_EQ(lines.front(), line + "\n");
  EXPECT_EQ(lines.back(), line + "\n");
}

TEST(TicReader, OpenOfAMissingFileFails) {
  TicReader reader;
  EXPECT_FALSE(reader.open("/nonexistent/vornak/T.TIC"));
  std::array<char, 8> buffer{};
  EXPECT_FALSE(reader.read_line(buffer));
}

}  // namespace
}  // namespace vornak
