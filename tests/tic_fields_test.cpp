#include "driver/tic_fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornak {
namespace {

TEST(TicFields, KeywordsAreCaseBlindInAnyOrderAndUnknownOnesArePassedOver) {
  // A value starts after the blanks or the tab behind its keyword and loses the blanks at its end:
  // "PW  Secret " gives "Secret".
  const TicFields f = read_tic_fields(
      "Created by SomeTosser 1.0\n"
      "file NODEDIFF.Z34\n"
      "AREA [HNET] INFO  \n"
      "Origin 2:280/464\n"
      "From\tAnn Other, 2:280/464.1\n"
      "To Sysop, 2:280/999\n"
      "Seenby 2:280/1\nSeenBy 2:280/2\nPath 2:280/464 1735000000\n"
      "PW  Secret \n"
      "Size 118\nCrc 0a1b2c3d\n"
      "Desc The weekly nodelist difference\n"
      "Ldesc first line\nLdesc\nLdesc third line\n"
      "Replaces NODEDIFF.Z27\n"
      "Magic NODEDIFF");
  EXPECT_EQ(f.area, "[HNET] INFO");
  EXPECT_EQ(f.file, "NODEDIFF.Z34");
  EXPECT_EQ(f.origin, "2:280/464");
  EXPECT_EQ(f.from, "Ann Other, 2:280/464.1");
  EXPECT_EQ(f.to, "Sysop, 2:280/999");
  EXPECT_EQ(f.pw, "Secret");
  EXPECT_EQ(f.size, "118");
  EXPECT_EQ(f.crc, "0a1b2c3d");
  EXPECT_EQ(f.desc, "The weekly nodelist difference");
  EXPECT_EQ(f.ldesc, (std::vector<std::string>{"first line", "", "third line"}));
  EXPECT_EQ(f.replaces, "NODEDIFF.Z27");
  EXPECT_FALSE(f.date);
  EXPECT_EQ(f.extra_area_lines, 0);
}

TEST(TicFields, TheFirstAreaAndFileCountAndAnEmptyValueIsAbsent) {
  const TicFields f =
      read_tic_fields("Area\nFile   \nArea FIRST\nArea SECOND\nFile A.ZIP\nFile B.ZIP\nFile C\n");
  EXPECT_EQ(f.area, "FIRST");
  EXPECT_EQ(f.file, "A.ZIP");
  // The bare Area line does not count, so SECOND is the one extra; for File, B.ZIP and C make two.
  EXPECT_EQ(f.extra_area_lines, 1);
  EXPECT_EQ(f.extra_file_lines, 2);
  EXPECT_FALSE(read_tic_fields("Areas X\nFiles Y\n").area);
  EXPECT_FALSE(read_tic_fields("").file);
}

// A description keeps its drawing: what follows the one blank or tab after Desc or Ldesc stays,
// blanks at its end go, a line of blanks alone is an empty Ldesc and no Desc at all. Every other
// value loses its leading blanks as ever.
TEST(TicFields, DescriptionsKeepTheirLeadingBlanksAfterTheFirst) {
  const TicFields f = read_tic_fields(
      "Desc   two blanks before  \nLdesc    \xDB\xDB\nLdesc\t\t tab and blank\nLdesc     \n"
      "Ldesc one\nFrom   2:280/464\n");
  EXPECT_EQ(f.desc, "  two blanks before");
  EXPECT_EQ(f.ldesc, (std::vector<std::string>{"   \xDB\xDB", "\t tab and blank", "", "one"}));
  EXPECT_EQ(f.from, "2:280/464");
  EXPECT_FALSE(read_tic_fields("Desc    \n").desc);
  EXPECT_EQ(read_tic_fields("Desc    \nDesc  second\n").desc, " second");
}

}  // namespace
}  // namespace vornak
