#include "driver/run_settings.hpp"

#include <gtest/gtest.h>

#include "msgbase/error_hook.hpp"
#include "msgbase/records.hpp"

namespace vornak {
namespace {

RunSettings settings_from(const char* name, const char* number, const char* bbsmain,
                          const char* ticdirectory, const char* areatag) {
  const char* const arguments[RUN_ARGUMENTS] = {name, number, bbsmain, ticdirectory, areatag};
  return record_run_settings(arguments, "/start/here");
}

TEST(RunSettings, RecordsTheArgumentsWithTheDirectoriesMadeAbsolute) {
  const RunSettings s = settings_from("  jOHN   mcDONALD ", "12abc", "./bbs", "in/", "FIDONEWS");
  EXPECT_EQ(s.name, "John   Mcdonald");
  EXPECT_EQ(s.conferencenumber, 12);
  EXPECT_EQ(s.bbsmain, "/start/here/./bbs");
  EXPECT_EQ(s.ticdirectory, "/start/here/in/");
  EXPECT_EQ(s.ticdirectory_as_given, "in/");
  EXPECT_EQ(s.areatag, "FIDONEWS");
  EXPECT_EQ(SENDER_NAME, "Vornak Registered");

  const RunSettings absolute = settings_from("x", "2", "/bbs/", "/in", " tag ");
  EXPECT_EQ(absolute.bbsmain, "/bbs/");
  EXPECT_EQ(absolute.ticdirectory, "/in");
  EXPECT_EQ(absolute.areatag, " tag ");
}

TEST(RunSettings, AbsolutePathIsLexical) {
  EXPECT_EQ(absolute_path("../bbs", "/a/b"), "/a/b/../bbs");
  EXPECT_EQ(absolute_path("bbs", "/"), "/bbs");
  EXPECT_EQ(absolute_path("", "/a"), "/a");
  EXPECT_EQ(absolute_path("bbs", ""), "bbs");
}

TEST(RunSettings, ARecipientOfMoreThanThirtyCharactersAfterNormalisingIsRefused) {
  // Thirty characters once the blanks around it are gone: accepted.
  EXPECT_EQ(settings_from("   abcdefghij abcdefghij abcdefgh   ", "1", "/b", "/t", "T").name,
            "Abcdefghij Abcdefghij Abcdefgh");
  try {
    settings_from("abcdefghij abcdefghij abcdefghi", "1", "/b", "/t", "T");
    FAIL() << "a 31-character name was accepted";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(),
                 "Recipient name longer than 30 characters: Abcdefghij Abcdefghij Abcdefghi\n");
  }
}

// An empty area tag, or one of blanks, would match every .tic file; an empty directory would be
// the start directory.
TEST(RunSettings, EmptyDirectoriesAndAnEmptyOrBlankAreaTagAreRefused) {
  const struct {
    const char* bbsmain;
    const char* ticdirectory;
    const char* areatag;
    const char* message;
  } cases[] = {
      {"", "/t", "T", "The bbsmain argument is empty\n"},
      {"/b", "", "T", "The ticdirectory argument is empty\n"},
      {"/b", "/t", "", "The areatag argument is empty\n"},
      {"", "", "", "The bbsmain argument is empty\n"},
      {"/b", "/t", " ", "The areatag argument is blank\n"},
      {"/b", "/t", "   ", "The areatag argument is blank\n"},
      {"", "/t", " ", "The bbsmain argument is empty\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      settings_from("x", "1", c.bbsmain, c.ticdirectory, c.areatag);
      FAIL() << "accepted";
    } catch (const FatalError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Blanks around a tag are the sysop's own, and a tab is no blank.
  EXPECT_EQ(settings_from("x", "1", "/b", "/t", " FIDONEWS ").areatag, " FIDONEWS ");
  EXPECT_EQ(settings_from("x", "1", "/b", "/t", "\t").areatag, "\t");
  // A recipient of blanks is the empty name that the BBS records.
  EXPECT_EQ(settings_from("   ", "1", "/b", "/t", "T").name, "");
}

}  // namespace
}  // namespace vornak
