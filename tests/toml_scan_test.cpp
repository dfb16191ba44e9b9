// The scan before toml++: what it refuses, where and with which words, and that what TOML allows
// (characters beyond ASCII in strings and comments, every kind of value, nesting as deep as the
// bound) goes through.
#include "driver/toml_scan.hpp"

#include <gtest/gtest.h>

#include <string>

#include "driver/configuration.hpp"
#include "support/files.hpp"

namespace vornak {
namespace {

// "LINE:COLUMN: what", "what" for the file as a whole, or "" when the scan finds nothing.
std::string scanned(const std::string& text) {
  const std::optional<TomlScanFault> fault = scan_toml_text(text);
  if (!fault) return "";
  if (fault->line == 0) return fault->what;
  return std::to_string(fault->line) + ":" + std::to_string(fault->column) + ": " + fault->what;
}

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int n = 0; n < times; ++n) text += piece;
  return text;
}

// The pieces one after another, built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on
// a one-letter literal put before a temporary string.
std::string joined(std::initializer_list<std::string> pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  return text;
}

const std::string BEYOND_ASCII =
    " outside a string or a comment (TOML allows characters beyond ASCII only there)";
const std::string NO_VALUE =
    " is no value that TOML knows (a number, a date or a time, true or false; a string needs its "
    "quotes)";
const std::string BAD_HEADER =
    "a table header's name must begin with a letter, a digit, '_', '-' or a quote";
const std::string TOO_DEEP =
    "nested deeper than 64 levels of tables, keys, arrays and inline tables";

TEST(TomlScan, RefusesWhatTripsTomlPlusPlusWithItsPlace) {
  const struct {
    std::string text;
    std::string fault;
  } cases[] = {
      // Beyond ASCII where a key or a value belongs: toml++'s table of blanks.
      {"\xCF\x9A", "1:1: U+03DA" + BEYOND_ASCII},
      {"a = 1\nb = \xC3\xA9\n", "2:5: U+00E9" + BEYOND_ASCII},
      {"a = \"x\" \xE3\x80\x80\n", "1:9: U+3000" + BEYOND_ASCII},
      // ... and where toml++ reads past a quote for the end of a number.
      {"a = 0\"\xC3\xA9\"\n", "1:7: U+00E9" + BEYOND_ASCII},
      // ... and after a backslash of a multi-line string, and the blanks and line ends behind it.
      {"s = \"\"\"\\\xC3\xA9\"\"\"\n",
       "1:9: a character beyond ASCII after a backslash in a "
       "multi-line string"},
      {"s = \"\"\"x\\  \n \t\n  \xC3\xA9\"\"\"\n",
       "3:3: a character beyond ASCII after a "
       "backslash in a multi-line string"},
      // Control characters where no string is.
      {"a = \x01", "1:5: control character 0x01 outside a string or a comment"},
      {"a = 1\x7F\n", "1:6: control character 0x7F outside a string or a comment"},
      {"a = 1\rb = 2\n", "1:6: a carriage return that no line feed follows"},
      // What a table header's name begins with is taken for a key without a look.
      {"[\x01", "1:2: " + BAD_HEADER},
      {"[{x}]\n", "1:2: " + BAD_HEADER},
      {"[[ [a]]]\n", "1:4: " + BAD_HEADER},
      {"[\n", "1:2: " + BAD_HEADER},
      {"a = 1\n  [ .b]\n", "2:5: " + BAD_HEADER},
      // A "}" where an array expects a value.
      {"a = [1, }]\n", "1:9: a '}' in an array, which no '{' in it opened"},
      {"a = {b = [\n}]}\n", "2:1: a '}' in an array, which no '{' in it opened"},
      // Values outside the grammar, which toml++ reads by guesswork and assertions.
      {"t = 1979-05-27Tx7:32:00Z\n", "1:5: 1979-05-27Tx7:32:00Z" + NO_VALUE},
      {"t = 1979-05-27 07:3:00\n", "1:5: 1979-05-27 07:3:00" + NO_VALUE},
      {"bbsmain = /srv/bbs\n", "1:11: /srv/bbs" + NO_VALUE},
      {"check = yes\n", "1:9: yes" + NO_VALUE},
      {"n = 1__000\n", "1:5: 1__000" + NO_VALUE},
      {"n = 0x\n", "1:5: 0x" + NO_VALUE},
      {"n = .5\n", "1:5: .5" + NO_VALUE},
      {"n = 012\n", "1:5: 012" + NO_VALUE},
      {"n = " + repeated("9", 50) + "x\n", "1:5: " + repeated("9", 40) + "..." + NO_VALUE},
      // UTF-8 that is none, in strings and comments.
      {"a = \"\xC3\x28\"\n", "1:6: invalid UTF-8 (byte 0xC3) in a string"},
      {"a = 'x\xC0\xAF'\n", "1:7: invalid UTF-8 (byte 0xC0) in a string"},
      {"# \xED\xA0\x80 a surrogate\n", "1:3: invalid UTF-8 (byte 0xED) in a comment"},
      {"s = '''\n\xF4\x90\x80\x80'''\n", "2:1: invalid UTF-8 (byte 0xF4) in a string"},
      {"a = \"x\xE2\x82\"", "1:7: invalid UTF-8 (byte 0xE2) in a string"},
      {"\x80", "1:1: invalid UTF-8 (byte 0x80)"},
      // Columns count characters, as toml++ does, and the byte order mark is none of them.
      {"a = \"\xC3\xA9t\xC3\xA9\" \xC3\xA9", "1:11: U+00E9" + BEYOND_ASCII},
      {"\xEF\xBB\xBF\xC3\xA9", "1:1: U+00E9" + BEYOND_ASCII},
      // Nesting: a header, a dotted key, arrays, inline tables, and all of them at once.
      {joined({"[", repeated("a.", 64), "a]\n"}), "1:129: " + TOO_DEEP},
      {repeated("a.", 64) + "a = 1\n", "1:128: " + TOO_DEEP},
      {"a = " + repeated("[", 64), "1:68: " + TOO_DEEP},
      {"a = " + repeated("{b = ", 32), "1:161: " + TOO_DEEP},
      {joined({"[", repeated("t.", 31), "t]\nk", repeated(".k", 30), " = [{x = 1}, [{y = "}),
       "2:66: " + TOO_DEEP},
      {repeated("a.", 400'000) + "a = 1\n", "1:128: " + TOO_DEEP},
      // Larger than the bound, whatever it holds.
      {"# " + std::string(MOST_CONFIGURATION_BYTES - 2, 'x') + "\n",
       "larger than 1 MiB, which no configuration comes near"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(scanned(c.text), c.fault);
  }
}

TEST(TomlScan, LetsThroughWhatTomlAllows) {
  const std::string cases[] = {
      test::read_file(std::string(VORNAK_SOURCE_DIR) + "/examples/vornak.toml"),
      "recipient = \"J\xC3\xBCrgen\"  # caf\xC3\xA9, \xCF\x9A, \xE3\x80\x80, \xF0\x9F\x98\x80\n",
      "\xEF\xBB\xBF"
      "bbsmain = \"bbs\"\r\ninbound = 'in'\r\n",
      "\"k\xC3\xA9y\".'s\xC3\xBC' = 1\n[\"t\xC3\xA9\".u]\n",
      "s = '''\\\xC3\xA9''' # a literal string has no escapes\n",
      "s = \"\"\"\\\\\xC3\xA9 \\\"\"\" \"\"\"\"\"\n",
      "s = \"\"\"x\\\n   y\"\"\"\nt = '''a''''' # quotes at the end are text\n",
      "x = [1_000, -0, +17, 0xDEAD_beef, 0o17, 0b101, 3.14, -0.5e-3, 1E+06, +inf, -nan, true, "
      "false]\n",
      "d = [1979-05-27, 07:32:00.999, 1979-05-27T07:32:00Z, 1979-05-27t07:32:00.5+01:30, "
      "1979-05-27 07:32:00, 1979-05-27 07:32:00-08:00]\n",
      "a = [\n  1, # one\n  [2, {b = 3}],\n]\nc = {d.e = \"]\", f = '}'}\n",
      joined({"[", repeated("a.", 63), "a]\n"}),
      repeated("a.", 63) + "a = 1\n",
      "a = " + repeated("[", 63) + repeated("]", 63) + "\n",
      "[[area]]\ntag = \"A\"\n[[area]]\ntag = \"B\"\n" + repeated("[[x]]\n", 1000),
      "# " + std::string(MOST_CONFIGURATION_BYTES - 3, 'x') + "\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_EQ(scanned(text), "");
    // toml++ reads each: what is wrong with it is only what the configuration's reader finds.
    const auto read = parse_configuration(text, "t.toml", "/etc/vornak");
    if (!read.ok()) {
      EXPECT_TRUE(read.reason().find("missing required key") != std::string::npos ||
                  read.reason().find("unknown key") != std::string::npos)
          << read.reason();
    }
  }
}

}  // namespace
}  // namespace vornak
