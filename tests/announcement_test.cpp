/*
 * Checks the announcement templates in memory, with no files or message base involved. A template
 * text goes through parse_template, which gives either a Template of pieces or a TemplateFault
 * with its place. The expansion tests pass the Template to expand with a filled AnnouncementValues
 * and compare the whole text, while the fault tests look at the rejected outcome alone. The last
 * test covers without_line_breaks on its own, since it needs neither a template nor values.
 */
#include "driver/announcement.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

namespace vornak {
namespace {

// Parses a template that the calling test expects to be valid. A fault is recorded with
// ADD_FAILURE rather than a fatal assertion, because gtest's ASSERT macros cannot return from a
// function that has a result; the caller then goes on with an empty Template.
Template parsed(std::string_view text) {
  auto result = parse_template(text);
  if (const auto* fault = std::get_if<TemplateFault>(&result)) {
    ADD_FAILURE() << "fault at " << fault->line << ":" << fault->column << ": " << fault->what;
    return {};
  }
  return std::get<Template>(result);
}

// A .tic as a file echo hub passes it on, its text already gathered with the Pw value masked.
AnnouncementValues apod() {
  AnnouncementValues values;
  values.area = "NASA";
  values.file = "APOD0412.ZIP";
  // Not a multiple of 1024, so that {size_kb} shows its rounding: 123456 / 1024 is about 120.6,
  // and 121 is expected.
  values.size = 123456;
  values.crc = "1A2B3C4D";
  values.date = "2024-04-12";
  values.desc = "Astronomy picture of the day";
  // The empty middle entry must come out as an empty line of its own.
  values.ldesc = {"Astronomy picture of the day,", "", "12 April 2024"};
  values.origin = "1:2/3";
  values.from = "2:280/464";
  values.replaces = "APOD0411.ZIP";
  // The \x01 here would be dropped from the other text values; {tic} must keep it.
  values.tic = "Area NASA\nFile APOD0412.ZIP\nPw ********\nSeenby 2:280/464\x01\n";
  return values;
}

TEST(Announcement, TemplatesExpandToTheirText) {
  const struct {
    // Doubled braces pair from the left: in {{{area}}} the first two give {, then {area} is the
    // placeholder, and the }} left over gives }, hence {NASA}.
    const char* text;
    std::string expanded;
  } cases[] = {
      {"", ""},
      {"No placeholder at all\n", "No placeholder at all\n"},
      {"New in {area}: {file}\n", "New in NASA: APOD0412.ZIP\n"},
      {"{size} bytes, {size_kb} KB", "123456 bytes, 121 KB"},
      {"{crc} {date} {origin} {from} {replaces}",
       "1A2B3C4D 2024-04-12 1:2/3 2:280/464 APOD0411.ZIP"},
      {"[{desc}]", "[Astronomy picture of the day]"},
      {"{ldesc}\n", "Astronomy picture of the day,\n\n12 April 2024\n"},
      {"{file}{file}", "APOD0412.ZIPAPOD0412.ZIP"},
      {"{{area}} is {area}", "{area} is NASA"},
      {"}}{{", "}{"},
      {"{{{area}}}", "{NASA}"},
      {"--\n{tic}--\n",
       "--\nArea NASA\nFile APOD0412.ZIP\nPw ********\nSeenby 2:280/464\x01\n--\n"},
      {"File: {file}\nSize: {size_kb} KB\nDate: {date}\n\n{ldesc}\n",
       "File: APOD0412.ZIP\nSize: 121 KB\nDate: 2024-04-12\n\n"
       "Astronomy picture of the day,\n\n12 April 2024\n"},
  };
  const AnnouncementValues values = apod();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(expand(parsed(c.text), values), c.expanded);
  }
}

TEST(Announcement, ValuesAsTheTicGivesThem) {
  using Change = std::function<void(AnnouncementValues&)>;
  // Kilobytes round up, so 1025 bytes give 2, while 0 stays 0. An absent size expands to nothing,
  // which keeps it distinct from a size of 0. The 5,000,000,000 row fails if the size is ever held
  // in 32 bits.
  const struct {
    const char* name;
    Change change;
    const char* text;
    std::string expanded;
  } cases[] = {
      {"no size", [](auto& v) { v.size.reset(); }, "[{size}][{size_kb}]", "[][]"},
      {"size 0", [](auto& v) { v.size = 0; }, "{size} {size_kb}", "0 0"},
      {"size 1", [](auto& v) { v.size = 1; }, "{size} {size_kb}", "1 1"},
      {"size 1024", [](auto& v) { v.size = 1024; }, "{size} {size_kb}", "1024 1"},
      {"size 1025", [](auto& v) { v.size = 1025; }, "{size} {size_kb}", "1025 2"},
      {"size beyond 4 GiB", [](auto& v) { v.size = 5'000'000'000; }, "{size} {size_kb}",
       "5000000000 4882813"},
      {"empty values", [](auto& v) { v = AnnouncementValues{}; },
       "[{area}][{file}][{crc}][{date}][{desc}][{ldesc}][{origin}][{from}][{replaces}][{tic}]",
       "[][][][][][][][][][]"},
      {"no Ldesc line gives the Desc", [](auto& v) { v.ldesc.clear(); }, "{ldesc}",
       "Astronomy picture of the day"},
      {"one blank Ldesc line is still an Ldesc", [](auto& v) { v.ldesc = {""}; }, "[{ldesc}]",
       "[]"},
      {"Ldesc blank at the end",
       [](auto& v) {
         // Line feeds join the entries and none follows the last, so the blank last entry shows as
         // a trailing line feed. Only a list without entries falls back to desc.
         v.ldesc = {"one", ""};
       },
       "[{ldesc}]", "[one\n]"},
      {"CP437 bytes kept", [](auto& v) { v.desc = "Caf\x82 \xB0\xB1\xB2 \x9B\xFF"; }, "{desc}",
       "Caf\x82 \xB0\xB1\xB2 \x9B\xFF"},
      {"control bytes dropped but tab",
       [](auto& v) {
         // The explicit length carries the text past the embedded NUL; 16 is the 15 bytes written
         // plus the literal's own terminating NUL, which is dropped as well. The literal is split
         // after \x01 because a c right behind it would be read as another hex digit.
         v.desc = std::string(
             "a\tb\x01"
             "c\x1B[0m\x7F\r\nd\0e",
             16);
       },
       "{desc}", "a\tbc[0mde"},
      {"control bytes dropped in each Ldesc line",
       [](auto& v) {
         // A line feed inside an entry is dropped like other control bytes, but those that join
         // entries stay; the entry left empty by its \x0C still takes up a line.
         v.ldesc = {"one\r", "\x0C", "two\nthree"};
       },
       "{ldesc}", "one\n\ntwothree"},
      {"control bytes dropped from a short value",
       [](auto& v) {
         v.area = "NA\x07SA";
         v.file = "A\x08.ZIP";
         v.from = "2:280/464\r";
       },
       "{area} {file} {from}", "NASA A.ZIP 2:280/464"},
      {"the tic text as it stands", [](auto& v) { v.tic = "Area X\n\x01\x7F\x82\n"; }, "{tic}",
       "Area X\n\x01\x7F\x82\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh values for each row, so that one row's change cannot leak into the next.
    AnnouncementValues values = apod();
    c.change(values);
    EXPECT_EQ(expand(parsed(c.text), values), c.expanded);
  }
}

TEST(Announcement, LiteralTextBetweenPlaceholdersIsOnePiece) {
  const Template text = parsed("a{{b}}\nc{file}d\n{{");
  // Fatal, since the checks below index the three pieces.
  ASSERT_EQ(text.pieces.size(), 3u);
  EXPECT_EQ(text.pieces[0].literal, "a{b}\nc");
  EXPECT_FALSE(text.pieces[0].placeholder);
  EXPECT_EQ(text.pieces[1].placeholder, Placeholder::file);
  EXPECT_EQ(text.pieces[1].literal, "");
  EXPECT_EQ(text.pieces[2].literal, "d\n{");
  EXPECT_FALSE(text.pieces[2].placeholder);
  EXPECT_TRUE(parsed("").pieces.empty());
}

TEST(Announcement, FaultsAreTheFirstWithTheirPlace) {
  const struct {
    const char* text;
    // Lines count from 0 but columns from 1: a fault at the very start is 0, 1.
    std::size_t line;
    std::size_t column;
    // A name runs to the first } and may hold a {, but a line end before it leaves the { unclosed.
    // For a stray }, the column is that of the brace left after pairing, so }}} faults at 3.
    const char* what;
  } cases[] = {
      {"{", 0, 1, "unclosed {"},
      {"New: {file", 0, 6, "unclosed {"},
      {"ab{area\n}", 0, 3, "unclosed {"},
      {"{sise} {", 0, 1, "unknown placeholder {sise}"},
      {"one\ntwo {sise}", 1, 5, "unknown placeholder {sise}"},
      {"{Area}", 0, 1, "unknown placeholder {Area}"},
      {"{ area }", 0, 1, "unknown placeholder { area }"},
      {"{}", 0, 1, "unknown placeholder {}"},
      {"{ar{ea}", 0, 1, "unknown placeholder {ar{ea}"},
      {"a}b", 0, 2, "a } that no { opened"},
      {"{area}}", 0, 7, "a } that no { opened"},
      {"}}}", 0, 3, "a } that no { opened"},
      {"{{area}", 0, 7, "a } that no { opened"},
      {"{{\n\n\x82\x82{tic} {x}", 2, 9, "unknown placeholder {x}"},  // bytes, CP437 one each
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = parse_template(c.text);
    const auto* fault = std::get_if<TemplateFault>(&result);
    // Fatal, because fault is dereferenced next; a template wrongly accepted ends the test and
    // skips the remaining rows.
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(fault->line, c.line);
    EXPECT_EQ(fault->column, c.column);
    EXPECT_EQ(fault->what, c.what);
  }
}

// A subject is one line: each run of CR and LF becomes one blank, wherever it stands.
TEST(Announcement, LineBreaksBecomeOneBlankEach) {
  const struct {
    const char* text;
    // Blanks already beside a break are not merged with the new one: " \n " becomes three blanks.
    const char* one_line;
  } cases[] = {
      {"", ""},
      {"no break", "no break"},
      {"one\ntwo", "one two"},
      {"one\r\n\r\n\ntwo\rthree", "one two three"},
      {"\nlead and trail\n", " lead and trail "},
      {"tab\tstays \n blanks stay", "tab\tstays   blanks stay"},
      {"\r", " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(without_line_breaks(c.text), c.one_line);
  }
}

}  // namespace
}  // namespace vornak
