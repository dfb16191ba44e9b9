// The configuration file: each fault is one line with its place, and a good file gives its values
// with the paths made absolute from the file's own directory.
#include "driver/configuration.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vornak {
namespace {

const std::string HEAD = "bbsmain = \"bbs\"\ninbound = \"in\"\ndone = \"done\"\n";

// Gives the parser's message, or an empty string when the text is accepted, so a faulty text that
// wrongly parses shows up as a mismatch against the expected message. The name passed in is what
// the messages begin with.
std::string fault_of(const std::string& text) {
  const auto result = parse_configuration(text, "vornak.toml", "/etc/vornak");
  return result.ok() ? "" : result.reason();
}

// A bad value is placed at the value, an unknown key at the key, and a missing key at its [[area]]
// or [[link]] header, or at 1:1 when it belongs to the file itself. In check = "no" the key, the
// spaces and the equals sign take columns 1 to 8, so the fault is at 4:9.
TEST(Configuration, EachFaultIsOneLineWithItsPlace) {
  const struct {
    // Many texts break just one rule, since a text gives one message only. Limits are tried from
    // just outside, as with conference 0 and 32768 for the range 1 to 32767. The two links given
    // as 2:280/464.0 and 2:280/464@fidonet count as the same, because point 0 and the domain make
    // no difference there.
    std::string text;
    // Compared whole, so a change to a message's wording, line or column must be made here as
    // well. For a template the place is that of the brace: in subject = "{file}: {sise}" the quote
    // is at column 11, {file} fills 12 to 17, and the second brace is at 20.
    std::string fault;
  } cases[] = {
      {"bbsmain = \"/srv/bbs\"\ninbound = \"/in\"\n",
       "vornak.toml:1:1: missing required key 'done'"},
      {HEAD + "chek = false\n", "vornak.toml:4:1: unknown key 'chek'"},
      {HEAD + "check = \"no\"\n", "vornak.toml:4:9: 'check' must be true or false"},
      {HEAD + "hold_hours = \"48\"\n", "vornak.toml:4:14: 'hold_hours' must be an integer"},
      {HEAD + "hold_hours = -1\n", "vornak.toml:4:14: 'hold_hours' must be from 0 to 8784"},
      {HEAD + "after_posting = \"moved\"\n",
       "vornak.toml:4:17: 'after_posting' must be \"move\", \"keep\" or \"delete\""},
      {HEAD + "[[area]]\ntag = \"A\"\nconference = 1\nafter_posting = 1\n",
       "vornak.toml:7:17: 'after_posting' must be a string"},
      {HEAD + "keep_days = -1\n", "vornak.toml:4:13: 'keep_days' must be from 0 to 36600"},
      {HEAD + "unknown = \"drop\"\n", "vornak.toml:4:11: 'unknown' must be \"leave\" or \"bad\""},
      {HEAD + "bad = \"\"\n", "vornak.toml:4:7: 'bad' is empty"},
      {HEAD + "secure = true\n", "vornak.toml:4:10: 'secure' is true but no [[link]] is given"},
      {HEAD + "recipient = \"  \"\n", "vornak.toml:4:13: 'recipient' is blank"},
      {HEAD + "recipient = \"Somebody With A Name Too Long For It\"\n",
       "vornak.toml:4:13: 'recipient' is longer than 30 characters"},
      {HEAD + "recipient = \"Euro \xE2\x82\xAC Man\"\n",
       "vornak.toml:4:13: 'recipient' holds a character the BBS's character set (CP437) lacks"},
      {HEAD + "area = \"FIDONEWS\"\n", "vornak.toml:4:8: 'area' must be given as [[area]] tables"},
      {HEAD + "[[area]]\nconference = 3\n",
       "vornak.toml:4:1: missing required key 'tag' in [[area]]"},
      {HEAD + "[[area]]\ntag = \"FIDONEWS\"\n",
       "vornak.toml:4:1: missing required key 'conference' in [[area]]"},
      {HEAD + "[[area]]\ntag = \"FIDONEWS\"\nconference = 0\n",
       "vornak.toml:6:14: 'conference' must be from 1 to 32767"},
      {HEAD + "[[area]]\ntag = \"FIDONEWS\"\nconference = 32768\n",
       "vornak.toml:6:14: 'conference' must be from 1 to 32767"},
      {HEAD + "[[area]]\ntag = \"FIDONEWS\"\nconference = \"3\"\n",
       "vornak.toml:6:14: 'conference' must be an integer"},
      {HEAD + "[[area]]\ntag = \" \"\nconference = 3\n", "vornak.toml:5:7: 'tag' is blank"},
      {HEAD + "[[area]]\ntag = \"A\"\nconference = 3\nconferance = 4\n",
       "vornak.toml:7:1: unknown key 'conferance' in [[area]]"},
      {HEAD +
           "[[area]]\ntag = \"NASA\"\nconference = 3\n[[area]]\ntag = \"nasa\"\nconference = 4\n",
       "vornak.toml:8:7: area tag 'nasa' is given twice (tags are compared case-blind)"},
      {HEAD + "[[link]]\naddress = \"280/464\"\npassword = \"x\"\n",
       "vornak.toml:5:11: 'address' is no FidoNet address (zone:net/node, with .point and @domain "
       "optional)"},
      {HEAD + "[[link]]\naddress = \"2:280/464\"\n",
       "vornak.toml:4:1: missing required key 'password' in [[link]]"},
      {HEAD + "[[link]]\naddress = \"2:280/464\"\npassword = ''\n",
       "vornak.toml:6:12: 'password' is empty, which no Pw line can match"},
      {HEAD + "[[link]]\naddress = \"2:280/464.0\"\npassword = \"a\"\n"
              "[[link]]\naddress = \"2:280/464@fidonet\"\npassword = \"b\"\n",
       "vornak.toml:8:11: link 2:280/464 is given twice"},
      // A template's faults are told at their own place in the file.
      {HEAD + "subject = \"{file}: {sise}\"\n",
       "vornak.toml:4:20: 'subject': unknown placeholder {sise}"},
      {HEAD + "template = \"\"\"\nNew: {file}\n{desc\n\"\"\"\n",
       "vornak.toml:6:1: 'template': unclosed {"},
      {HEAD + "template = '''\nline one\n  {file} and }\n'''\n",
       "vornak.toml:6:14: 'template': a } that no { opened"},
      {HEAD + "template = \"\"\"{tic}{Area}\"\"\"\n",
       "vornak.toml:4:20: 'template': unknown placeholder {Area}"},
      {HEAD + "[[area]]\ntag = \"A\"\nconference = 1\nsubject = \"{file}\\n{desc}\"\n",
       "vornak.toml:7:11: 'subject' holds a control character or a line break"},
      {HEAD + "template = \"Euro \\u20AC\"\n",
       "vornak.toml:4:12: 'template' holds a character the BBS's character set (CP437) lacks"},
      // What the scan before toml++ refuses has its place too, or is the file's as a whole.
      {HEAD + "[\x01",
       "vornak.toml:4:2: a table header's name must begin with a letter, a digit, "
       "'_', '-' or a quote"},
      {HEAD + "check = \xCF\x9A\n",
       "vornak.toml:4:9: U+03DA outside a string or a comment (TOML "
       "allows characters beyond ASCII only there)"},
      {HEAD + std::string(1 << 20, '#'),
       "vornak.toml: larger than 1 MiB, which no configuration comes near"},
      // A byte order mark is no column of the first line.
      {"\xEF\xBB\xBFsubject = \"{sise}\"\n" + HEAD,
       "vornak.toml:1:12: 'subject': unknown placeholder {sise}"},
  };
  // EXPECT lets the loop go on after a mismatch, and the trace names the text that caused it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fault_of(c.text), c.fault);
  }
  // The parser's own faults carry their place too.
  const std::string syntax = fault_of("bbsmain = \"/srv/bbs\n");
  // Only the start is compared, which leaves the column and the library's own wording open. If the
  // unclosed string were accepted, fault_of would give an empty string and this would fail.
  EXPECT_TRUE(syntax.starts_with("vornak.toml:1:")) << syntax;
  EXPECT_GT(syntax.size(), std::string("vornak.toml:1:1: ").size()) << syntax;
}

// The keys for the whole file stand before the first [[area]], because in TOML a key after a table
// header belongs to that table. Both areas post to conference 3, which is allowed: tags must
// differ, conferences need not.
TEST(Configuration, AGoodFileGivesItsValuesWithAbsolutePaths) {
  const auto result = parse_configuration(
      HEAD +
          "bad = \"/var/spool/bad\"\nlog = \"log/vornak.events\"\ncheck = false\n"
          "recipient = \"  jOHN mcDONALD \"\nhold_hours = 72\nsecure = true\n"
          "after_posting = \"delete\"\nkeep_days = 7\nunknown = \"bad\"\n"
          "[[area]]\ntag = \"[HNET] INFO\"\nconference = 3\n"
          "[[area]]\ntag = \"NASA\"\nconference = 3\nrecipient = \"space fans\"\n"
          "after_posting = \"keep\"\n"
          "[[link]]\naddress = \"2:280/464.0@fidonet\"\npassword = \"Secret\"\n",
      "vornak.toml", "/etc/vornak");
  // ASSERT ends the test here, since the result is dereferenced next and holds no configuration
  // after a fault.
  ASSERT_TRUE(result.ok()) << result.reason();
  const Configuration& c = *result;
  EXPECT_EQ(c.bbsmain, "/etc/vornak/bbs");
  EXPECT_EQ(c.inbound, "/etc/vornak/in");
  EXPECT_EQ(c.done, "/etc/vornak/done");
  // A path that is already absolute is kept as it is, while the relative ones are joined to
  // /etc/vornak.
  EXPECT_EQ(c.bad, "/var/spool/bad");
  EXPECT_EQ(c.log, "/etc/vornak/log/vornak.events");
  EXPECT_FALSE(c.check);
  // Outer blanks are dropped, and each word gets one capital followed by small letters, so "  jOHN
  // mcDONALD " loses its inner capital D as well.
  EXPECT_EQ(c.recipient, "John Mcdonald");
  EXPECT_EQ(c.hold_hours, 72);
  // The key is accepted as true because a [[link]] follows; without one the same line is a fault.
  EXPECT_TRUE(c.secure);
  ASSERT_EQ(c.areas.size(), 2u);
  EXPECT_EQ(c.areas[0].tag, "[HNET] INFO");
  EXPECT_EQ(c.areas[0].conference, 3);
  // The first area names no recipient and takes the file's, already put in its final form; the
  // second area's own one wins and is capitalised the same way.
  EXPECT_EQ(c.areas[0].recipient, "John Mcdonald");
  EXPECT_EQ(c.areas[1].recipient, "Space Fans");
  EXPECT_EQ(c.areas[0].after_posting, AfterPosting::remove) << "the file's own";
  EXPECT_EQ(c.areas[1].after_posting, AfterPosting::keep);
  EXPECT_EQ(c.keep_days, 7);
  EXPECT_TRUE(c.unknown_to_bad);
  ASSERT_EQ(c.links.size(), 1u);
  // The point .0 and the domain do not appear in the address as text.
  EXPECT_EQ(to_string(c.links[0].address), "2:280/464");
  EXPECT_EQ(c.links[0].password, "Secret");

  // With the required keys alone, the optional ones show their defaults. The file above gives
  // check, hold_hours, after_posting, keep_days and unknown other values than these, so a key that
  // was ignored would be noticed there.
  const auto defaults = parse_configuration(HEAD, "vornak.toml", "/etc/vornak");
  ASSERT_TRUE(defaults.ok());
  const Configuration& d = *defaults;
  EXPECT_TRUE(d.check);
  EXPECT_EQ(d.recipient, "All");
  EXPECT_EQ(d.hold_hours, 48);
  EXPECT_FALSE(d.secure);
  // A path that was not given tests as false, which differs from bad = "": that is refused as a
  // fault.
  EXPECT_FALSE(d.bad);
  EXPECT_FALSE(d.log);
  EXPECT_EQ(d.after_posting, AfterPosting::move);
  EXPECT_EQ(d.keep_days, 30);
  EXPECT_FALSE(d.unknown_to_bad);
}

// Once a link is listed, a sender that no link names is refused unless the file says otherwise.
TEST(Configuration, SecureIsTheDefaultOnceALinkIsListed) {
  // Must come last in each text: a secure line after it would be read as a key of the [[link]]
  // table.
  const std::string link = "[[link]]\naddress = \"2:280/464\"\npassword = \"x\"\n";
  const struct {
    std::string text;
    // A written value wins over the default in both directions. The case of secure = true without
    // a link is left out because it does not parse.
    bool secure;
  } cases[] = {
      {HEAD, false},
      {HEAD + "secure = false\n", false},
      {HEAD + link, true},
      {HEAD + "secure = false\n" + link, false},
      {HEAD + "secure = true\n" + link, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = parse_configuration(c.text, "vornak.toml", "/etc/vornak");
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_EQ(result->secure, c.secure);
  }
}

// The input is UTF-8 and the result has one byte per character: U+00DC goes from C3 9C to 9A, and
// U+00FC from C3 BC to 81.
TEST(Configuration, TextOfTheFileIsConvertedToTheBbsCharacterSet) {
  const auto result = parse_configuration(
      HEAD +
          "[[area]]\ntag = \"F\xC3\x9C\x4E\x46\"\nconference = 1\nrecipient = \"J\xC3\xBCrgen\"\n",
      "vornak.toml", "/etc/vornak");
  ASSERT_TRUE(result.ok()) << result.reason();
  EXPECT_EQ(result->areas[0].tag,
            "F\x9A"
            "NF");
  // The letter after the converted one stays small, so a character beyond ASCII does not start a
  // new word when the name is capitalised.
  EXPECT_EQ(result->areas[0].recipient, "J\x81rgen");
}

}  // namespace
}  // namespace vornak
