// What build/vornak makes of a .tic file's text and name, run as a sysop's batch job runs it: the
// Pw line masked wherever the line buffer cuts it and whatever NUL bytes the lines hold, the line
// ends that TIC readers accept, an area tag of blanks, a .tic whose own name holds a control byte,
// and standard error with its control bytes escaped.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "driver/startup.hpp"
#include "msgbase/records.hpp"
#include "support/bbs_fixture.hpp"
#include "support/conference_reader.hpp"
#include "support/files.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"
#include "support/windows_skip.hpp"

namespace vornak {
namespace {

using Lines = std::vector<std::string>;

using test::after_start_up;
using test::message_text;

const std::string REPORT = "Tic Information Inserted into Message Base!\n";
const std::string END_LINE = "\nNo .tic files to process!\n";

template <std::size_t N>
std::string field_text(const std::array<char, N>& field) {
  return std::string(field.data(), std::find(field.begin(), field.end(), '\0'));
}

std::string blanks(std::size_t count) {
  return std::string(count, ' ');
}

class TicTextRun : public test::EndToEndRun {
 protected:
  // The options, then the five arguments of a run into conference 1.
  test::ProcessResult post(std::vector<std::string> options, const std::string& areatag) {
    for (const std::string& argument :
         {std::string("Sysop"), std::string("1"), base_->root(), inbound_, areatag})
      options.push_back(argument);
    return run(options);
  }

  std::vector<test::StoredMessage> messages() const {
    return test::read_conference(*base_, 1).messages;
  }

  const test::TempDir& work_ = tree_.work;
  const std::string& inbound_ = tree_.inbound;
  std::optional<test::BbsFixture>& base_ = tree_.base;
};

// Each case is a .tic of its own in one run; the message of each holds its lines as gathered.
TEST_F(TicTextRun, APwLineIsMaskedWhereverItsLineIsCutAndWhateverNulBytesTheLinesHold) {
  const struct {
    const char* what;
    std::string body;  // after the Area and File lines
    Lines lines;       // the message's lines after those two
  } cases[] = {
      {"254 blanks before the keyword",
       blanks(254) + "Pw secret\r\nDesc keep\r\n",
       {blanks(254) + "P", "w ********", "Desc keep"}},
      {"255 blanks", blanks(255) + "Pw secret\r\n", {blanks(255), "Pw ********"}},
      {"300 blanks", blanks(300) + "Pw secret\r\n", {blanks(255), blanks(45) + "Pw ********"}},
      {"a NUL in the line before",
       std::string("Desc a\0b\r\nPw secret\r\n", 21),
       {"Desc a", "Pw ********"}},
      {"a NUL where the value begins",
       std::string("Pw \0x\r\nDesc keep me\r\n", 21),
       {"Pw ", "Desc keep me"}},
      {"a NUL inside the value",
       std::string("Pw sec\0ret\r\nDesc keep me\r\n", 26),
       {"Pw ********", "Desc keep me"}},
  };
  test::write_file(inbound_ + "/NAME.ZIP", "hello");
  int number = 0;
  for (const auto& c : cases)
    write_inbound(test::numbered_name("P", ++number, ".TIC"),
                  "Area FIDONEWS\r\nFile NAME.ZIP\r\n" + c.body);

  const test::ProcessResult result = post({}, "FIDONEWS");
  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  const std::vector<test::StoredMessage> stored = messages();
  ASSERT_EQ(stored.size(), std::size(cases));
  number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::StoredMessage& message = stored[static_cast<std::size_t>(number)];
    EXPECT_EQ(field_text(message.header.subject), test::numbered_name("P", ++number, ".TIC"));
    Lines lines = {"Area FIDONEWS", "File NAME.ZIP"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(message.text, message_text(lines));
  }
}

// A bare CR ends a line as a LF does; CR LF and CR CR LF lose their CRs. All three post the same.
TEST_F(TicTextRun, BareCarriageReturnsEndLinesAsLineFeedsDo) {
  const struct {
    const char* tic_name;
    std::string bytes;
  } files[] = {
      {"A.TIC", "Area CRTEST\rFile CR.ZIP\rPw SECRET99\r"},
      {"B.TIC", "Area CRTEST\r\r\nFile CR.ZIP\r\r\nPw SECRET99\r\r\n"},
      {"C.TIC", "Area CRTEST\nFile CR.ZIP\nPw SECRET99\n"},
  };
  test::write_file(inbound_ + "/CR.ZIP", "hello");
  std::string expected_out;
  for (const auto& file : files) {
    write_inbound(file.tic_name, file.bytes);
    expected_out +=
        "\nReading... " + std::string(file.tic_name) + "\nProcessing File: CR.ZIP\n " + REPORT;
  }

  const test::ProcessResult result = post({}, "CRTEST");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(after_start_up(result.out), expected_out + END_LINE);
  EXPECT_EQ(result.err, "");
  const std::vector<test::StoredMessage> stored = messages();
  ASSERT_EQ(stored.size(), std::size(files));
  for (const test::StoredMessage& message : stored) {
    SCOPED_TRACE(field_text(message.header.subject));
    EXPECT_EQ(field_text(message.header.attached_file), "CR.ZIP");
    EXPECT_EQ(message.text, message_text({"Area CRTEST", "File CR.ZIP", "Pw ********"}));
  }
  EXPECT_EQ(test::read_file(base_->path("MWORK/CR.ZIP")), "hello");
}

// A blank occurs in nearly every .tic file: a tag of blanks would post every one of every area.
TEST_F(TicTextRun, AnAreaTagOfBlanksIsRefusedBeforeAnythingIsRead) {
  write_inbound("B.TIC", "Area OTHER\r\nFile NAME.ZIP\r\n");
  write_inbound("NAME.ZIP", "hello");
  const test::Snapshot before = test::snapshot_of(work_.path());
  for (const char* areatag : {" ", "   "}) {
    SCOPED_TRACE('"' + std::string(areatag) + '"');
    const test::ProcessResult result = post({}, areatag);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(after_start_up(result.out), "The areatag argument is blank\n");
    EXPECT_EQ(test::first_difference(before, test::snapshot_of(work_.path())), "");
  }
}

// The .tic file's name becomes the message's subject, which the BBS shows its callers: one with a
// control byte is passed over, and every stream and the log show the name escaped.
TEST_F(TicTextRun, ATicWhoseNameHoldsAControlByteIsPassedOver) {
  VORNAK_SKIP_ON_WINDOWS(test::linux_only::CONTROL_BYTES_IN_NAMES);
  const Lines control_named = {"\x1b[2JB.TIC", "B\tT.TIC", "B\nN.TIC",
                               "B\x7f"
                               "D.TIC"};
  const Lines shown = {"\\x1B[2JB.TIC", "B\\x09T.TIC", "B\\x0AN.TIC", "B\\x7FD.TIC"};
  const std::string tic = "Area FIDONEWS\r\nFile NAME.ZIP\r\n";
  for (const std::string& name : control_named) write_inbound(name, tic);
  write_inbound("C.TIC", tic);
  write_inbound("NAME.ZIP", "hello");
  const std::string log = work_.path() + "/vornak.log";

  const test::ProcessResult result = post({"--log", log}, "FIDONEWS");
  EXPECT_EQ(result.exit_status, 0);
  std::string expected_out;
  std::string expected_err;
  for (const std::string& name : shown) {
    expected_out += "\nReading... " + name;
    expected_err += "vornak: " + name + ": its name holds a control byte, passed over\n";
  }
  expected_out += "\nReading... C.TIC\nProcessing File: NAME.ZIP\n " + REPORT + END_LINE;
  EXPECT_EQ(after_start_up(result.out), expected_out);
  EXPECT_EQ(result.err, expected_err);

  const std::vector<test::StoredMessage> stored = messages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(field_text(stored[0].header.subject), "C.TIC");
  const std::string logged = test::read_file(log);
  for (const std::string& name : shown)
    EXPECT_NE(logged.find("passed over " + name + ": its name holds a control byte\n"),
              std::string::npos)
        << logged;
  EXPECT_NE(logged.find("end: exit status 0; 1 posted, 0 held, 4 passed over\n"), std::string::npos)
      << logged;
}

TEST_F(TicTextRun, StandardErrorShowsControlBytesEscaped) {
  const std::string missing = work_.path() + "/no\x1b[31mdir";
  const std::string missing_shown = work_.path() + "/no\\x1B[31mdir";
  const struct {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {{VORNAK_BIN, "--done", missing, "Sysop", "1", base_->root(), inbound_, "FIDONEWS"},
       "vornak: --done " + missing_shown + ": no such directory\n"},
      {{VORNAK_BIN,
        "--ch\x1b"
        "eck",
        "Sysop", "1", base_->root(), inbound_, "FIDONEWS"},
       "vornak: unknown option --ch\\x1Beck\nvornak: try 'vornak --help' for more information\n"},
      {{VORNAK_BIN, "--log", missing + "/vornak.log", "Sysop", "1", base_->root(), inbound_,
        "FIDONEWS"},
       "vornak: --log " + missing_shown + "/vornak.log: No such file or directory\n"},
      // A failure's detail is escaped once, as the log writes it.
      {{VORNAK_BIN, "Sysop", "1", missing, inbound_, "FIDONEWS"},
       "vornak: " + missing_shown + "/SYSDAT1.DAT: No such file or directory\n"},
      {{VORNAK_BASE_BIN, "list", missing, "1"},
       "vornak-base: " + missing_shown +
           "/MWORK/MCONF.DAT: cannot open: No such file or "
           "directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const test::ProcessResult result = test::run_process(c.argv, {}, work_.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, c.err);
  }
}

}  // namespace
}  // namespace vornak
