#include "driver/text_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vornak {
namespace {

std::string normalised(const std::string& name) {
  std::string text(strip_spaces(name));
  proper_case(text);
  return text;
}

TEST(TextRules, RecipientNamesAreStrippedThenProperCased) {
  const struct {
    const char* given;
    const char* recorded;
  } cases[] = {
      {"  jOHN   mcDONALD ", "John   Mcdonald"},
      {"o'brien-smith", "O'brien-smith"},
      {"     ", ""},
      {"", ""},
      {"aNNA.b dR.who", "Anna.b Dr.who"},
      // Only the blank separates words and only blanks are stripped: a tab is a character.
      {"\tjohn doe", "\tjohn Doe"},
      {"john\t ", "John\t"},
      // Letters outside A to Z stay as they are.
      {"\xe4rger \xc4RGER 1st", "\xe4rger \xc4rger 1st"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(normalised(c.given), c.recorded);
  }
}

TEST(TextRules, ChopNewlineTakesAtMostOne) {
  EXPECT_EQ(chop_newline("NAME.ZIP\n"), "NAME.ZIP");
  EXPECT_EQ(chop_newline("NAME.ZIP\n\n"), "NAME.ZIP\n");
  EXPECT_EQ(chop_newline("NAME.ZIP  "), "NAME.ZIP  ");
  EXPECT_EQ(chop_newline(""), "");
  EXPECT_EQ(strip_spaces("  NAME.ZIP  \n"), "NAME.ZIP  \n");
}

TEST(TextRules, ConferenceNumberConversion) {
  const struct {
    const char* given;
    std::int16_t number;
  } cases[] = {
      {"abc", 0},
      {"12abc", 12},
      {"-3", -3},
      {"", 0},
      {"+7", 7},
      {" \t\n\v\f\r5", 5},
      {"- 5", 0},
      {"--5", 0},
      {"0x10", 0},
      {"32767", 32767},
      {"-32768", -32768},
      {"0032767", 32767},
      // Beyond a signed 16-bit word: no wrap onto another conference.
      {"32768", 0},
      {"65537", 0},
      {"65535", 0},
      {"-65535", 0},
      {"-32769", 0},
      {"4294967297", 0},
      {"12345678901", 0},
      {"99999999999999999999999", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(conference_number_from(c.given), c.number);
  }
}

TEST(TextRules, UpperCaseChangesOnlyTheSmallLetters) {
  EXPECT_EQ(upper_case("b-2.tic"), "B-2.TIC");
  EXPECT_EQ(upper_case("\xe4.tic"), "\xe4.TIC");
}

TEST(TextRules, ControlBytesAreTheOnesBelowABlankAndDel) {
  const struct {
    std::string text;
    bool control;
  } cases[] = {
      {"B.TIC", false},
      {"", false},
      {"\x1b[2JB.TIC", true},
      {"B\t.TIC", true},
      {std::string("B\0.TIC", 6), true},
      {"B.TIC\x7f", true},
      {"\x1f", true},
      // A blank, and the bytes of a name in another code page, are characters like any other.
      {" B.TIC ~", false},
      {"\x80\xe4\xff.TIC", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(has_control_byte(c.text), c.control);
  }
}

}  // namespace
}  // namespace vornak
