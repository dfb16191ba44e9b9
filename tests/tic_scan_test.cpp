/*
 * Runs the scans over small .tic files on disk, and the name rules over plain strings.
 * tic_names_area and find_file_line take an open TicReader and look at its text in chunks: a chunk
 * ends at a newline or after 32 characters, and only the first 21 or the first 11 of them count.
 * What find_file_line returns goes on to announced_name_of, which trims it to a name, while
 * judge_announced_name is given its names directly. The fixture opens a new reader for each file
 * case, over one path that is rewritten.
 */
#include "driver/tic_scan.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.hpp"

namespace vornak {
namespace {

namespace fs = std::filesystem;

class TicScanTest : public ::testing::Test {
 protected:
  std::string write_tic(const std::string& bytes) {
    const std::string path = (dir_ / "T.TIC").string();
    test::write_file(path, bytes);
    return path;
  }
  bool names_area(const std::string& bytes, const std::string& tag) {
    TicReader reader;
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, so it cannot stand in
    // a function that gives one back.
    EXPECT_TRUE(reader.open(write_tic(bytes)));
    return tic_names_area(reader, tag);
  }
  std::optional<std::string> rest_of(const std::string& bytes) {
    TicReader reader;
    EXPECT_TRUE(reader.open(write_tic(bytes)));
    return find_file_line(reader);
  }

  test::TempDir temp_;
  // Initialised from temp_, so it must stay declared after it: members are built in the order of
  // their declaration.
  fs::path dir_ = temp_.path();
};

// Each short line makes one chunk, so lines(20) puts the text that follows it into chunk 21.
std::string lines(int count, const std::string& line = "x\n") {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

// The tag is sought as it is spelt, anywhere within one chunk. With 30 x before it, "FI" ends the
// first chunk and "DONEWS" begins the second, so neither holds the whole tag.
TEST_F(TicScanTest, AreaTagInTheFirstTwentyOneChunks) {
  const std::string long_line = std::string(30, 'x');  // with "FIDONEWS" it spans two chunks
  // A text that holds a NUL is given with its length, because a std::string made from a bare
  // literal ends at the first NUL. The length of "Area \0FIDONEWS\n" is 5 + 1 + 8 + 1 = 15.
  const struct {
    const char* what;
    std::string bytes;
    std::string tag;
    bool found;
  } cases[] = {
      {"first line", "Area FIDONEWS\nFile A.ZIP\n", "FIDONEWS", true},
      {"in chunk 21", lines(20) + "Area FIDONEWS\n", "FIDONEWS", true},
      {"first in chunk 22", lines(21) + "Area FIDONEWS\n", "FIDONEWS", false},
      {"carriage returns make no chunks", lines(20, "x\r\n") + "FIDONEWS\r\n", "FIDONEWS", true},
      {"chunks of a long line count", std::string(32 * 20, 'x') + "FIDONEWS\n", "FIDONEWS", true},
      {"chunk 22 of a long line", std::string(32 * 21, 'x') + "FIDONEWS\n", "FIDONEWS", false},
      {"cut by the 32-character limit", long_line + "FIDONEWS\n", "FIDONEWS", false},
      {"in a description line", "Desc new FIDONEWS issue\n", "FIDONEWS", true},
      {"as part of a longer tag", "Area FIDONEWS2\n", "FIDONEWS", true},
      {"case differs", "Area FIDONEWS\n", "fidonews", false},
      {"tag longer than a chunk", "Area " + std::string(40, 'T') + "\n", std::string(33, 'T'),
       false},
      {"behind a NUL in its chunk", std::string("Area \0FIDONEWS\n", 15), "FIDONEWS", false},
      {"NUL in an earlier chunk only", std::string("\0x\nArea FIDONEWS\n", 17), "FIDONEWS", true},
      {"behind a Ctrl-Z",
       "Area X\n\x1a"
       "Area FIDONEWS\n",
       "FIDONEWS", false},
      {"last line without newline", "Desc x\nArea FIDONEWS", "FIDONEWS", true},
      {"empty file", "", "FIDONEWS", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(names_area(c.bytes, c.tag), c.found);
  }
}

// The chunk is chosen because "File " occurs somewhere in it, but what is dropped is its first
// five characters. "  File X.ZIP" therefore loses two blanks and "Fil", which leaves "e X.ZIP".
TEST_F(TicScanTest, FileChunkAndAnnouncedName) {
  const struct {
    const char* what;
    std::string bytes;
    std::optional<std::string> rest;
    std::string name;
  } cases[] = {
      {"plain", "Area X\nFile NAME.ZIP\nDesc y\n", "NAME.ZIP\n", "NAME.ZIP"},
      {"two blanks before the name", "File  NAME.ZIP\n", " NAME.ZIP\n", "NAME.ZIP"},
      {"blanks before the newline stay", "File NAME.ZIP  \n", "NAME.ZIP  \n", "NAME.ZIP  "},
      {"last line without newline", "Area X\nFile NAME.ZIP  ", "NAME.ZIP  ", "NAME.ZIP"},
      {"carriage return dropped", "File NAME.ZIP\r\n", "NAME.ZIP\n", "NAME.ZIP"},
      {"first five characters whatever they are", "Desc File list\n", "File list\n", "File list"},
      {"File not at the start", "  File X.ZIP\n", "e X.ZIP\n", "e X.ZIP"},
      {"cut at 32 characters", "File " + std::string(30, 'N') + "\n", std::string(27, 'N'),
       std::string(27, 'N')},
      {"in chunk 11", lines(10) + "File A.ZIP\n", "A.ZIP\n", "A.ZIP"},
      {"only in chunk 12", lines(11) + "File A.ZIP\n", std::nullopt, ""},
      {"FILE", "FILE NAME.ZIP\n", std::nullopt, ""},
      {"file", "file NAME.ZIP\n", std::nullopt, ""},
      {"tab after File", "File\tNAME.ZIP\n", std::nullopt, ""},
      {"behind a NUL", std::string("x\0File A.ZIP\n", 13), std::nullopt, ""},
      {"name cut at a NUL", std::string("File A.Z\0IP\n", 12), "A.Z", "A.Z"},
      {"no name", "File \n", "\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> rest = rest_of(c.bytes);
    EXPECT_EQ(rest, c.rest);
    if (rest) {
      // The name comes out as if blanks were stripped first and one newline cut after that: a
      // newline shields the blanks before it, so "NAME.ZIP  \n" keeps them and "NAME.ZIP  " does
      // not.
      EXPECT_EQ(announced_name_of(*rest), c.name);
    }
  }
}

// Blanks at the end do not change a verdict: "..  " is refused like "..", and "mconf.dat " is
// still a file of the base. The numbered base files have M, four or five digits and one of three
// extensions, so M001.PTR with three digits is plain.
TEST(TicScan, OnlyPlainNamesAreHandedOn) {
  const struct {
    std::string name;
    NameVerdict verdict;
  } cases[] = {
      {"NAME.ZIP", NameVerdict::plain},
      {"NAME.ZIP  ", NameVerdict::plain},
      {"File list", NameVerdict::plain},
      {"...", NameVerdict::plain},
      {std::string(80, 'N'), NameVerdict::plain},
      {std::string(81, 'N'), NameVerdict::too_long},
      {"", NameVerdict::not_plain},
      {".", NameVerdict::not_plain},
      {"..", NameVerdict::not_plain},
      {". ", NameVerdict::not_plain},
      {"..   ", NameVerdict::not_plain},
      {"... ", NameVerdict::plain},
      {"C:NAME.ZIP", NameVerdict::not_plain},
      {"FILES\\NAME.ZIP", NameVerdict::not_plain},
      {"../NAME.ZIP", NameVerdict::not_plain},
      {"*.ZIP", NameVerdict::not_plain},
      {"NAME?.ZIP", NameVerdict::not_plain},
      // Control characters: no DOS name holds one.
      {"NAME\x1b.ZIP", NameVerdict::not_plain},
      {"NAME\x7f.ZIP", NameVerdict::not_plain},
      {"NAME.ZIP\t", NameVerdict::not_plain},
      {"NAME\x80.ZIP", NameVerdict::plain},
      // The files of the message base in MWORK, in any case and with trailing blanks.
      {"USERS.DAT", NameVerdict::base_file},
      {"mconf.dat ", NameVerdict::base_file},
      {"Alias.Idx", NameVerdict::base_file},
      {"m0001.ptr", NameVerdict::base_file},
      {"M9999.TXT", NameVerdict::base_file},
      {"M32767.IDX", NameVerdict::base_file},
      {"M001.PTR", NameVerdict::plain},
      {"M0001.ZIP", NameVerdict::plain},
      {"M000A.PTR", NameVerdict::plain},
      {"MX0001.PTR", NameVerdict::plain},
      {"USERS.DAT.ZIP", NameVerdict::plain},
      {"SYSDAT1.DAT", NameVerdict::plain},  // in the BBS main directory, not in MWORK
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge_announced_name(c.name), c.verdict);
  }
}

}  // namespace
}  // namespace vornak
