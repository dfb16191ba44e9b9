// Announcements through the real programs: templates of the configuration against .tic files in
// the style hubs write them (long Seenby lists in both spellings, Path lines, Ldesc with a blank
// line inside, a To line with a name, CP437 bytes and an escape sequence in a description), each
// message read back with vornak-base read and compared whole.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bbs_fixture.hpp"
#include "support/files.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

// The NASA echo's .tic as a hub that passed it on writes it.
std::string hub_tic() {
  std::vector<std::string> lines = {"Created by a hub's tosser 2.1",
                                    "Area NASA",
                                    "File APOD1225.JPG",
                                    "Replaces APOD1224.JPG",
                                    "Desc Astronomy picture of the day",
                                    "Ldesc The Moon over the Andes,",
                                    "Ldesc",
                                    "Ldesc seen from 4,000 m (\x82t\xE9 2026).",
                                    "Ldesc \x1B[31mred\x1B[0m text",
                                    "Origin 1:103/705",
                                    "From 2:280/464",
                                    "To Sysop, 2:280/999",
                                    "Size 5000",
                                    "Crc 1c291ca3",
                                    "Pw HUBSECRET"};
  for (int i = 0; i < 17; ++i) lines.push_back("Seenby 2:280/" + std::to_string(100 + i));
  for (int i = 0; i < 17; ++i) lines.push_back("SeenBy 1:103/" + std::to_string(200 + i));
  lines.push_back("Path 1:103/705 1766650000 Thu Dec 25 10:00:00 2026 UTC");
  lines.push_back("Path 2:2/0 1766650100");
  lines.push_back("PATH 2:280/464 @20261225.100300.UTC");
  return tic_file(lines);
}

// The message part of vornak-base read's output: what follows the header's lines.
std::string message_of(const ProcessResult& read) {
  const auto blank = read.out.find("\n\n");
  return blank == std::string::npos ? read.out : read.out.substr(blank + 2);
}

std::string subject_of(const ProcessResult& read) {
  const auto at = read.out.find("Subject: ");
  return read.out.substr(at + 9, read.out.find('\n', at) - at - 9);
}

TEST(Announcements, TemplatesMakeTheMessagesCallersRead) {
  const struct {
    const char* what;
    std::string settings;  // the area's template and subject
    std::string subject;
    std::string message;  // as vornak-base read shows it: a line feed after each line
  } cases[] = {
      {"a template a sysop would keep",
       "subject = \"{file}: {desc}\"\n"
       "template = \"\"\"\nNew in {area}: {file}, {size} bytes ({size_kb} KB), {date}\n\n{ldesc}"
       "\n\nFrom {origin}; replaces {replaces}.\n\"\"\"\n",
       "APOD1225.JPG: Astronomy picture of the d",  // the field holds 40 characters
       "New in NASA: APOD1225.JPG, 5000 bytes (5 KB), 2026-12-20\n \nThe Moon over the Andes,\n"
       " \nseen from 4,000 m (\x82t\xE9 2026).\n[31mred[0m text\n \nFrom 1:103/705; replaces "
       "APOD1224.JPG.\n"},
      {"the .tic text as today, with a line of its own before it",
       "template = \"\"\"\nAnnounced by the hub:\n{tic}\"\"\"\n", "NASA.TIC", ""},
      {"braces, a CRC and the sender", "template = \"{{{crc}}} from {from}, {file}\"\n", "NASA.TIC",
       "{1c291ca3} from 2:280/464, APOD1225.JPG\n"},
      {"a subject longer than the field", "subject = \"{desc} and a great deal more\"\n",
       "Astronomy picture of the day and a great", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunTree tree;
    write_file(tree.inbound + "/NASA.TIC", hub_tic());
    write_file(tree.inbound + "/APOD1225.JPG", std::string(5000, 'j'));
    // The file's time, which {date} shows: 20 December 2026, noon local time.
    struct tm noon {};
    noon.tm_year = 126;
    noon.tm_mon = 11;
    noon.tm_mday = 20;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    set_modified_time(tree.inbound + "/APOD1225.JPG", std::mktime(&noon));
    write_file(tree.work.path() + "/vornak.toml",
               "bbsmain = \"bbs\"\ninbound = \"inbound\"\ndone = \"done\"\ncheck = false\n"
               "[[area]]\ntag = \"NASA\"\nconference = 1\n" +
                   c.settings);
    const ProcessResult run =
        run_process({VORNAK_BIN, "--config", tree.work.path() + "/vornak.toml"});
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    const ProcessResult read =
        run_process({VORNAK_BASE_BIN, "read", "--raw", tree.base->root(), "1", "1"});
    ASSERT_EQ(read.exit_status, 0) << read.err;
    EXPECT_EQ(subject_of(read), c.subject);
    if (!c.message.empty()) {
      EXPECT_EQ(message_of(read), c.message);
    } else {
      // The .tic text as the five-argument mode posts it: the hub's lines, the password masked.
      const std::string message = message_of(read);
      EXPECT_NE(message.find("\nPw ********\n"), std::string::npos) << message;
      EXPECT_EQ(message.find("HUBSECRET"), std::string::npos);
      EXPECT_NE(message.find("\nSeenBy 1:103/216\n"), std::string::npos) << message;
    }
  }
}

// What the sender drew stays drawn: a Desc and Ldesc lines indented by several blanks (an info
// pack's block art in CP437) keep every blank after the one that follows the keyword, so that the
// art's columns stay in place; {size} and {crc} are both the .tic's claims (with the check off
// the file beside it may be another), and {size} is the file's only where no Size line claims
// one. The message as stored, byte for byte.
TEST(Announcements, TemplatesKeepWhatTheSenderDrew) {
  const std::string art_tic = tic_file(
      {"Area INFO", "File INFOPACK.ZIP", "Desc    An info pack, indented", "Ldesc     \xDB\xDB\xDB",
       "Ldesc    \xDB\xB0\xB0\xDB", "Ldesc", "Ldesc\t  tab, then two", "Size 100", "Crc 1c291ca3"});
  const struct {
    const char* what;
    std::string tic;
    std::string message;
  } cases[] = {
      {"drawn lines and the claims", art_tic,
       "[   An info pack, indented]\n100 bytes, 1 KB, crc 1c291ca3\n    \xDB\xDB\xDB\n"
       "   \xDB\xB0\xB0\xDB\n \n  tab, then two\n"},
      {"no Size line: the file's own size",
       tic_file({"Area INFO", "File INFOPACK.ZIP", "Desc Plain", "Crc 1c291ca3"}),
       "[Plain]\n5000 bytes, 5 KB, crc 1c291ca3\nPlain\n"},
      {"a Size line that is no size", tic_file({"Area INFO", "File INFOPACK.ZIP", "Size 5 KB"}),
       "[]\n bytes,  KB, crc \n \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunTree tree;
    write_file(tree.inbound + "/INFO.TIC", c.tic);
    write_file(tree.inbound + "/INFOPACK.ZIP", std::string(5000, 'i'));
    write_file(tree.work.path() + "/vornak.toml",
               "bbsmain = \"bbs\"\ninbound = \"inbound\"\ndone = \"done\"\ncheck = false\n"
               "[[area]]\ntag = \"INFO\"\nconference = 1\n"
               "template = \"[{desc}]\\n{size} bytes, {size_kb} KB, crc {crc}\\n{ldesc}\\n\"\n");
    const ProcessResult run =
        run_process({VORNAK_BIN, "--config", tree.work.path() + "/vornak.toml"});
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    const ProcessResult read =
        run_process({VORNAK_BASE_BIN, "read", "--raw", tree.base->root(), "1", "1"});
    ASSERT_EQ(read.exit_status, 0) << read.err;
    EXPECT_EQ(message_of(read), c.message);
  }
}

}  // namespace
}  // namespace vornak::test
