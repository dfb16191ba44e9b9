#include "driver/message_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/work_buffers.hpp"
#include "support/files.hpp"

namespace vornak {
namespace {

// The gathered text of a .tic file of these bytes; checks that nothing behind it was written.
std::string gathered(const std::string& bytes) {
  const test::TempDir dir;
  const std::string path = dir.path() + "/T.TIC";
  test::write_file(path, bytes);
  TicReader reader;
  EXPECT_TRUE(reader.open(path));
  std::vector<std::uint8_t> buffer(WORK_BUFFER_SIZE, 0xEE);
  const std::uint16_t length = gather_text(reader, buffer.data());
  if (length == 0) {
    EXPECT_EQ(buffer[0], 0) << "an empty text still starts with its NUL";
  }
  for (std::size_t i = std::max<std::size_t>(length, 1); i < buffer.size(); ++i) {
    if (buffer[i] != 0xEE) {
      ADD_FAILURE() << "byte " << i << " written behind the text of length " << length;
      break;
    }
  }
  return std::string(buffer.begin(), buffer.begin() + length);
}

// The stored form of these lines: each followed by its NUL.
std::string text_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\0';
  return text;
}

std::string repeated_lines(int count, const std::string& line) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += line + "\n";
  return bytes;
}

TEST(MessageText, LinesBecomeNulTerminatedWithoutNewlines) {
  using Lines = std::vector<std::string>;
  const std::string long_line(300, 'L');
  const struct {
    const char* what;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"empty file", "", {}},
      {"plain lines", "Area FIDONEWS\nFile A.ZIP\n", {"Area FIDONEWS", "File A.ZIP"}},
      {"last line without newline", "a\nb", {"a", "b"}},
      {"empty lines as one blank", "\n\nx\n\n", {" ", " ", "x", " "}},
      {"CRLF as LF", "a\r\n\r\nb\r\n", {"a", " ", "b"}},
      {"Ctrl-Z ends the text",
       "a\nb\x1a"
       "c\nd\n",
       {"a", "b"}},
      {"NUL ends a line's text", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}},
      {"line starting with NUL", std::string("\0cd\nef\n", 7), {" ", "ef"}},
      {"300 characters as 255 and 45",
       long_line + "\n",
       {long_line.substr(0, 255), long_line.substr(255)}},
      {"255 characters and the newline as a blank line",
       std::string(255, 'x') + "\nz\n",
       {std::string(255, 'x'), " ", "z"}},
      {"254 characters and the newline",
       std::string(254, 'x') + "\nz\n",
       {std::string(254, 'x'), "z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(gathered(c.bytes), text_of(c.lines));
  }
}

TEST(MessageText, AtMostTwoHundredLines) {
  std::vector<std::string> first_200;
  for (int i = 0; i < 200; ++i) first_200.push_back("line " + std::to_string(i));
  std::string bytes;
  for (int i = 0; i < 250; ++i) bytes += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(gathered(bytes), text_of(first_200));

  // The pieces of a long line count as lines of their own.
  std::vector<std::string> pieces;
  for (int i = 0; i < 100; ++i) {
    pieces.push_back(std::string(255, 'p'));
    pieces.push_back(std::string(45, 'p'));
  }
  EXPECT_EQ(gathered(repeated_lines(101, std::string(300, 'p'))), text_of(pieces));
}

TEST(MessageText, AtMost39999BytesAndTheFirstLineThatDoesNotFitEndsTheText) {
  // 156 lines of 255 bytes each with its NUL come to 39780 bytes.
  const std::string full(254, 'f');
  const std::vector<std::string> head(156, full);

  std::vector<std::string> exact = head;
  exact.push_back(std::string(218, 'e'));  // 39999 bytes
  const std::string exact_text = gathered(repeated_lines(156, full) + exact.back() + "\nx\n");
  EXPECT_EQ(exact_text.size(), 39999u);
  EXPECT_EQ(exact_text, text_of(exact));

  // One byte more: that line and the short one behind it, which would fit, are left out.
  const std::string over_text =
      gathered(repeated_lines(156, full) + std::string(219, 'o') + "\nx\n");
  EXPECT_EQ(over_text, text_of(head));
}

// The password that a hub and its node share for the file echo is never posted for callers to read.
TEST(MessageText, ThePasswordOfAPwLineIsMasked) {
  using Lines = std::vector<std::string>;
  const std::string long_password(300, 's');
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"Area FIDONEWS\r\nPw SECRET\r\nFile A.ZIP\r\n",
       {"Area FIDONEWS", "Pw ********", "File A.ZIP"}},
      {"PW\tx\n", {"PW\t********"}},
      {"  pw  hunter2  \n", {"  pw  ********"}},
      {"Pw\n", {"Pw"}},
      {"Pw   \n", {"Pw   "}},
      {"Pwd secret\nPassword secret\nXPw secret\n",
       {"Pwd secret", "Password secret", "XPw secret"}},
      // Longer than one line buffer: the rest of it comes as more pieces, masked whole.
      {"Pw " + long_password + "\nDesc after\n", {"Pw ********", "********", "Desc after"}},
      {"Pw" + std::string(252, ' ') + "x\n", {"Pw" + std::string(252, ' ') + "*", " "}},
      // So many blanks before the value that it only comes in the second piece: still masked.
      {"Pw" + std::string(253, ' ') + "hunter2\n", {"Pw" + std::string(253, ' '), "********"}},
      {"Pw" + std::string(300, ' ') + "s\n", {"Pw" + std::string(253, ' '), "********"}},
      {std::string(10, ' ') + "pW" + std::string(243, '\t') + "v\n",
       {std::string(10, ' ') + "pW" + std::string(243, '\t'), "********"}},
      // The keyword counts only at the start of a line: the second piece of a long line that
      // happens to begin with it is the line's own text, and so is the line after it.
      {std::string(255, 'x') + "Pw secret\nDesc after\n",
       {std::string(255, 'x'), "Pw secret", "Desc after"}},
      {std::string(255, 'x') + std::string(255, 'y') + "Pw z\nPw real\n",
       {std::string(255, 'x'), std::string(255, 'y'), "Pw z", "Pw ********"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    EXPECT_EQ(gathered(c.bytes), text_of(c.lines));
  }
}

// A line is a Pw line by its first word alone: however many blanks come before the keyword, so
// that the line buffer cuts the line before the keyword, inside it or before its value, and
// whatever NUL bytes the line or the lines before it hold, since only a newline ends a line. The
// mask stays inside its own line.
TEST(MessageText, APwLineIsMaskedWhereverItsPiecesAreCut) {
  using Lines = std::vector<std::string>;
  const auto blanks = [](std::size_t count) { return std::string(count, ' '); };
  const struct {
    const char* what;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"252 blanks: the value begins the second piece",
       blanks(252) + "Pw secret\nDesc keep\n",
       {blanks(252) + "Pw ", "********", "Desc keep"}},
      {"253 blanks: the first piece ends after the keyword",
       blanks(253) + "Pw secret\nDesc keep\n",
       {blanks(253) + "Pw", "********", "Desc keep"}},
      {"254 blanks: the keyword cut in two",
       blanks(254) + "Pw secret\nDesc keep\n",
       {blanks(254) + "P", "w ********", "Desc keep"}},
      {"255 blanks: the keyword begins the second piece",
       blanks(255) + "Pw secret\nDesc keep\n",
       {blanks(255), "Pw ********", "Desc keep"}},
      {"300 blanks", blanks(300) + "pw secret\n", {blanks(255), blanks(45) + "pw ********"}},
      {"510 blanks: the keyword in the third piece",
       blanks(510) + "Pw secret\n",
       {blanks(255), blanks(255), "Pw ********"}},
      {"a keyword cut at a piece's end counts whatever follows",
       blanks(253) + "Pwd secret\n",
       {blanks(253) + "Pw", "********"}},
      {"not a Pw line, cut in the same place",
       blanks(254) + "Pad x\n",
       {blanks(254) + "P", "ad x"}},
      {"the mask ends with its line after a cut before the newline",
       "Pw" + blanks(253) + "\nDesc keep\n",
       {"Pw" + blanks(253), " ", "Desc keep"}},
      {"a NUL in the line before",
       std::string("Desc a\0b\nPw secret\n", 19),
       {"Desc a", "Pw ********"}},
      {"a NUL in an earlier piece of a long line",
       std::string(10, 'x') + '\0' + std::string(289, 'y') + "\nPw secret\n",
       {std::string(10, 'x'), std::string(45, 'y'), "Pw ********"}},
      {"a NUL where the value begins",
       std::string("Pw \0x\nDesc keep me\n", 19),
       {"Pw ", "Desc keep me"}},
      {"a NUL inside the value",
       std::string("Pw sec\0ret\nDesc keep me\n", 24),
       {"Pw ********", "Desc keep me"}},
      {"a NUL before the keyword", std::string("\0Pw secret\nDesc keep\n", 21), {" ", "Desc keep"}},
      {"bare CR line ends",
       "Area CRTEST\rFile CR.ZIP\rPw SECRET99\r",
       {"Area CRTEST", "File CR.ZIP", "Pw ********"}},
      {"CR CR LF line ends", "Pw secret\r\r\nDesc keep\r\r\n", {"Pw ********", "Desc keep"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(gathered(c.bytes), text_of(c.lines));
  }
}

}  // namespace
}  // namespace vornak
