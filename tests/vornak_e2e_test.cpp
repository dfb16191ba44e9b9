// build/vornak run as a sysop's batch job runs it, on BBS trees written by the sample-base writer:
// standard output exactly, the exit status, and the files of the base byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "codec/crc32.hpp"
#include "codec/lzss.hpp"
#include "driver/startup.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/records.hpp"
#include "support/bbs_fixture.hpp"
#include "support/bytes.hpp"
#include "support/conference_reader.hpp"
#include "support/files.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"
#include "support/windows_skip.hpp"

namespace vornak {
namespace {

namespace fs = std::filesystem;
using test::after_start_up;
using test::BbsFixture;
using test::FixtureOptions;
using test::hex;
using test::le16;
using test::le32;
using test::message_text;
using test::overwrite;
using test::Snapshot;
using test::START_UP;
using test::tic_file;

// Drives the built program from outside: a test lays out a sample BBS tree and an inbound
// directory of .tic files under a temporary directory, starts the program through post or run,
// then checks its output, exit status and the files left behind. The VornakRun fixture owns both
// directories, and its make_base has to come before post, which takes the tree's root from it.
// Expected bytes are built by the helpers at the top, with the program's own packer and CRC for
// the values that depend on them. Expected counters are the numbers set in base_options plus the
// messages posted.
constexpr const char* REPORT = "Tic Information Inserted into Message Base!\n";
// The leading newline closes a "Reading..." line, which the program leaves open when the area does
// not match. After a posting the line is already closed, so the same newline shows up there as a
// blank line.
constexpr const char* END_LINE = "\nNo .tic files to process!\n";

// A text field of width bytes: the text, its NUL and zeros behind (a run's first header).
std::string text_field(const std::string& text, std::size_t width) {
  // A text longer than width would be cut here and lose its NUL, so callers pass a width at least
  // one greater than the text length.
  std::string bytes = text;
  bytes.resize(width, '\0');
  return bytes;
}

// Runs the text through the same lzss_compress the program links, so a test can tell whether a
// text shrinks and what its packed bytes are. The text has to fit the work buffer and a 16-bit
// length, since it is copied in without a check.
std::string packed_form(const std::string& text) {
  WorkBuffers buffers = allocate_work_buffers();
  std::memcpy(buffers.text_buffer.get(), text.data(), text.size());
  const std::uint32_t length =
      lzss_compress(buffers.text_buffer.get(), static_cast<std::uint16_t>(text.size()),
                    buffers.packed_buffer.get(), WORK_BUFFER_SIZE, buffers.packer_work.get());
  // A length above the buffer size means that the packed form did not fit. The zeros returned are
  // one byte longer than the buffer, so a caller comparing sizes sees a result that is no gain
  // over the text.
  if (length > WORK_BUFFER_SIZE) return std::string(WORK_BUFFER_SIZE + 1, '\0');
  const std::uint8_t* packed = buffers.packed_buffer.get();
  return std::string(packed, packed + length);
}

// Gives 14 characters, such as "01/02/24 13:45", which fill the header's 15-byte date field
// together with one NUL.
std::string local_date_time(std::time_t when) {
  const std::tm parts = test::local_parts(when);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%y %H:%M", &parts);
  return text;
}

// The common starting point that the expected counters are worked out from. With high message
// numbers 7, 41 and 1000, the first posting into conference 1, 2 or 3 becomes message 8, 42 or
// 1001. The last two numbers of a user are the messages sent and received, so the second user goes
// from 99 to 100 sent after one posting. Changing a value here means changing the literals in the
// tests.
FixtureOptions base_options() {
  FixtureOptions options;
  options.conferences = 3;
  options.file_areas = 2;
  options.users = {{"Sysop", "", 5, 1},
                   {"Vornak Registered", "", 99, 0},
                   {"John   Mcdonald", "Night Owl", 12, 7}};
  options.high_message_numbers = {7, 41, 1000};
  options.conference_words = {0x1111, 0x2222, 0xBEEF};
  options.message_count = 300;
  options.seed = 77;
  return options;
}

// User numbers count from 1 in the order of the users list in base_options, so the record offset
// and the vector index both use SENDER - 1. Reordering that list breaks these two constants.
constexpr int SENDER = 2;
constexpr int RECIPIENT = 3;

// Gives a test its own temporary directory, with the inbound directory beside the BBS tree. The
// tree itself is made on request, because tests change the options first. work_ is declared before
// base_, so the directory outlives the fixture object that works inside it.
class VornakRun : public ::testing::Test {
 protected:
  void SetUp() override {
    inbound_ = work_.path() + "/inbound";
    fs::create_directories(inbound_);
  }

  // Builds the tree in "bbs" under the work directory. The reference stays good until the next
  // make_base call, since emplace destroys the previous fixture object.
  BbsFixture& make_base(FixtureOptions options = base_options()) {
    return base_.emplace(work_.path() + "/bbs", std::move(options));
  }

  void write_inbound(const std::string& name, const std::string& bytes) {
    test::write_file(inbound_ + "/" + name, bytes);
  }

  // B.TIC of area FIDONEWS announcing NAME.ZIP, and the file itself.
  void write_b_tic() {
    write_inbound("B.TIC", tic_file(B_TIC_LINES));
    write_inbound("NAME.ZIP", NAME_ZIP);
  }

  // The child starts in the work directory, which is why the relative names "bbs" and "inbound"
  // can be used as arguments.
  test::ProcessResult run(const std::vector<std::string>& arguments) {
    return test::run_vornak(arguments, work_.path());
  }
  // Puts the five arguments in command-line order: recipient, conference, BBS root, inbound
  // directory, area tag. It dereferences base_, so make_base must have been called; a test with
  // its own tree uses run instead.
  test::ProcessResult post(const std::string& name, const std::string& conference,
                           const std::string& areatag = "FIDONEWS") {
    return run({name, conference, base_->root(), inbound_, areatag});
  }

  // The empty last line is deliberate: B_TEXT expects it in the message as a line of one blank.
  const std::vector<std::string> B_TIC_LINES = {"Area FIDONEWS", "Origin 2:999/1", "File NAME.ZIP",
                                                "Desc A small file", ""};
  // The count of 23 takes in the literal's closing NUL after its 22 characters, so the file ends
  // in a zero byte and a copy that stopped at a NUL would be noticed.
  const std::string NAME_ZIP = std::string("PK\x03\x04 not really a zip\n", 23);
  const std::string B_TEXT =
      message_text({"Area FIDONEWS", "Origin 2:999/1", "File NAME.ZIP", "Desc A small file", " "});
  const std::string B_OUTPUT =
      "\nReading... B.TIC\nProcessing File: NAME.ZIP\n " + std::string(REPORT) + END_LINE;

  test::TempDir work_;
  std::string inbound_;
  std::optional<BbsFixture> base_;
};

// A .tic file of another area is read and named in the output but goes no further: its announced
// file is not copied and it uses up no message number, so conference 1 moves only from 7 to 8.
TEST_F(VornakRun, OneTicOfAnotherAreaAndOneOfTheArea) {
  BbsFixture& base = make_base();
  write_inbound("A.TIC", tic_file({"Area OTHERAREA", "File OTHER.ZIP"}));
  write_inbound("OTHER.ZIP", "other");
  write_b_tic();

  const test::ProcessResult result = post("Sysop", "1");
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(after_start_up(result.out),
            "\nReading... A.TIC\nReading... B.TIC"
            "\nProcessing File: NAME.ZIP\n " +
                std::string(REPORT) + END_LINE);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(base.file_bytes("MWORK/NAME.ZIP"), NAME_ZIP);
  EXPECT_FALSE(fs::exists(base.path("MWORK/OTHER.ZIP")));
  EXPECT_EQ(base.high_message_number(1), 8u);
}

// Takes a snapshot of the tree, applies by hand the changes one posting should make, and compares
// the result with the tree after the run. A stray write to another file or offset therefore fails
// too.
TEST_F(VornakRun, EveryByteOfAPostingAndNothingElseChanged) {
  FixtureOptions options = base_options();
  options.message_count = 65535;  // the system's count wraps to 0
  BbsFixture& base = make_base(options);
  write_b_tic();
  const Snapshot before = base.snapshot();

  // The program stamps the header with its own clock, so the minute may turn while it runs. The
  // times taken before and after give the two dates that are accepted.
  const std::time_t started = std::time(nullptr);
  // The name goes in with outer blanks and mixed case and is expected as "John   Mcdonald": the
  // ends are trimmed, the three inner blanks stay, and each word gets one capital.
  const test::ProcessResult result = post("  jOHN   mcDONALD ", "3");
  const std::time_t ended = std::time(nullptr);
  ASSERT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(after_start_up(result.out), B_OUTPUT);

  // The expected block has 0 in its second word, meaning stored raw, which holds only if packing
  // brings no gain. Should B_TEXT ever become compressible, the test stops here with a clear
  // reason.
  ASSERT_GE(packed_form(B_TEXT).size(), B_TEXT.size()) << "the text must be one stored raw";
  const std::string text_block = le16(static_cast<std::uint16_t>(B_TEXT.size())) + le16(0) + B_TEXT;
  // All that follows the 15 date bytes, 224 bytes, making a header of 239. 0xBEEF is the third
  // conference word from base_options and 1001 is the old high number 1000 plus one. The attached
  // name is followed by its NUL, four blanks and another NUL, then zeros up to 81 bytes.
  const std::string header_after_date =
      text_field("Vornak Registered", 31) + text_field("John   Mcdonald", 31) +
      text_field("B.TIC", 41) + le16(0xBEEF) + std::string(2 + 2 + 22, '\0') + le32(0) +
      le32(1001) + le32(0) + std::string("NAME.ZIP\0    \0", 14) + std::string(81 - 14, '\0');
  // Sixteen bytes: the CRC of the sender's name, that of the recipient's, the message number and a
  // zero. The CRCs are taken over the names as the header holds them, not as typed on the command
  // line.
  const std::string index_entry = le32(name_crc32("Vornak Registered")) +
                                  le32(name_crc32("John   Mcdonald")) + le32(1001) + le32(0);

  const Snapshot after = base.snapshot();
  // A missing header file gives an empty string here, so the size check below reports it instead
  // of at() throwing.
  const std::string header = after.count("MWORK/M0003.PTR") ? after.at("MWORK/M0003.PTR") : "";
  ASSERT_EQ(header.size(), 239u);
  const std::string date = header.substr(0, 15);
  EXPECT_TRUE(date == text_field(local_date_time(started), 15) ||
              date == text_field(local_date_time(ended), 15))
      << hex(date);
  EXPECT_EQ(hex(header.substr(15)), hex(header_after_date));

  Snapshot expected = before;
  expected["MWORK/M0003.TXT"] = text_block;
  expected["MWORK/M0003.PTR"] = date + header_after_date;
  expected["MWORK/M0003.IDX"] = index_entry;
  expected["MWORK/NAME.ZIP"] = NAME_ZIP;
  // Conference records are 256 bytes, so the high message number of conference 3 lies at 2 * 256 +
  // 102 = 614.
  overwrite(expected["MWORK/MCONF.DAT"], 2 * 256 + 102, le32(1001));
  overwrite(expected["SYSDAT1.DAT"], 99, le16(0));
  overwrite(expected["MWORK/USERS.DAT"], (SENDER - 1) * 256 + 181, le32(100));
  // A supplementary user record here has 10 bytes for each of the three conferences and 2 for each
  // of the two file areas, 34 in all. The recipient's counter for conference 3 is then at 2 * 34 +
  // 2 * 10 + 8 = 96 and goes from 7 to 8.
  const std::size_t sup_size = 3 * 10 + 2 * 2;
  overwrite(expected["MWORK/USERS.SUP"], (RECIPIENT - 1) * sup_size + 2 * 10 + 8, le16(8));
  EXPECT_EQ(test::first_difference(expected, after), "");
  EXPECT_EQ(hex(after.at("MWORK/M0003.TXT")), hex(text_block));
  EXPECT_EQ(hex(after.at("MWORK/M0003.IDX")), hex(index_entry));
}

// The counterpart of the raw case: sixty equal lines pack well, so the block carries the packed
// length and a 1 in its second word. Reading the conference back must then return the full text.
TEST_F(VornakRun, ARepetitiveTextIsStoredCompressed) {
  BbsFixture& base = make_base();
  std::vector<std::string> lines = {"Area FIDONEWS", "File NAME.ZIP"};
  for (int i = 0; i < 60; ++i) lines.push_back("Ldesc the same long description line, again");
  write_inbound("B.TIC", tic_file(lines));
  write_inbound("NAME.ZIP", NAME_ZIP);

  const test::ProcessResult result = post("Sysop", "1");
  ASSERT_EQ(result.exit_status, 0) << result.out;
  const std::string text = message_text(lines);
  const std::string packed = packed_form(text);
  ASSERT_LT(packed.size(), text.size());
  EXPECT_EQ(hex(base.file_bytes("MWORK/M0001.TXT")),
            hex(le16(static_cast<std::uint16_t>(packed.size())) + le16(1) + packed));
  const test::ConferenceContents stored = test::read_conference(base, 1);
  ASSERT_EQ(stored.messages.size(), 1u);
  EXPECT_EQ(stored.messages[0].problem, "");
  EXPECT_EQ(stored.messages[0].text, text);
}

// Both messages come from one run, so the second depends on what the first left: numbers 42 and 43
// after 41, and a text offset just past the first block, which is its 4-byte prefix plus its text.
// The counters rise by two: 300 to 302 messages, 99 to 101 sent, 7 to 9 received.
TEST_F(VornakRun, TwoTicFilesGetConsecutiveNumbersAndAdjacentTextBlocks) {
  BbsFixture& base = make_base();
  write_inbound("A.TIC", tic_file({"Area FIDONEWS", "File ONE.ZIP"}));
  write_inbound("ONE.ZIP", "one");
  write_b_tic();

  const test::ProcessResult result = post("john   mcdonald", "2");
  ASSERT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(after_start_up(result.out),
            "\nReading... A.TIC\nProcessing File: ONE.ZIP\n " + std::string(REPORT) +
                "\nReading... B.TIC\nProcessing File: NAME.ZIP\n " + REPORT + END_LINE);

  const std::string first_text = message_text({"Area FIDONEWS", "File ONE.ZIP"});
  EXPECT_EQ(hex(base.file_bytes("MWORK/M0002.TXT")),
            hex(le16(static_cast<std::uint16_t>(first_text.size())) + le16(0) + first_text +
                le16(static_cast<std::uint16_t>(B_TEXT.size())) + le16(0) + B_TEXT));
  const std::string headers = base.file_bytes("MWORK/M0002.PTR");
  ASSERT_EQ(headers.size(), 2 * 239u);
  const auto first = test::record_from<MessageHeader>(headers, 0);
  const auto second = test::record_from<MessageHeader>(headers, 239);
  EXPECT_EQ(first.message_number.value(), 42u);
  EXPECT_EQ(first.text_offset.value(), 0u);
  EXPECT_EQ(field_text(first.subject), "A.TIC");
  EXPECT_EQ(second.message_number.value(), 43u);
  EXPECT_EQ(second.text_offset.value(), 4 + first_text.size());
  EXPECT_EQ(field_text(second.attached_file), "NAME.ZIP");

  const std::string index = base.file_bytes("MWORK/M0002.IDX");
  ASSERT_EQ(index.size(), 2 * 16u);
  EXPECT_EQ(test::record_from<MessageIndexEntry>(index, 16).message_number.value(), 43);
  EXPECT_EQ(base.high_message_number(2), 43u);
  EXPECT_EQ(base.message_count(), 302);
  EXPECT_EQ(base.messages_sent(SENDER), 101u);
  EXPECT_EQ(base.messages_received(RECIPIENT, 2), 9);
}

// The header file decides the record number: a partial last header is overwritten from its
// start, and the index entry goes to the same record whatever the index file's own length.
TEST_F(VornakRun, HeaderAndIndexEntryGoToTheHeaderFilesNextRecord) {
  BbsFixture& base = make_base();
  // One whole header and 11 bytes of a second: 250 / 239 gives one complete record, so the new
  // header starts at byte 239 and the file ends at 478. The index file is empty, yet its entry
  // belongs at 16, which makes it 32 bytes long. The ten bytes of text put the new block at offset
  // 10.
  const std::string old_headers = test::random_bytes(239 + 11, 5);
  std::ofstream(base.path("MWORK/M0001.PTR"), std::ios::binary) << old_headers;
  std::ofstream(base.path("MWORK/M0001.IDX"), std::ios::binary) << "";
  std::ofstream(base.path("MWORK/M0001.TXT"), std::ios::binary) << "0123456789";
  write_b_tic();

  const test::ProcessResult result = post("Sysop", "1");
  ASSERT_EQ(result.exit_status, 0) << result.out;
  const std::string headers = base.file_bytes("MWORK/M0001.PTR");
  ASSERT_EQ(headers.size(), 2 * 239u);
  EXPECT_EQ(headers.substr(0, 239), old_headers.substr(0, 239));
  const auto header = test::record_from<MessageHeader>(headers, 239);
  EXPECT_EQ(header.text_offset.value(), 10u);
  EXPECT_EQ(header.message_number.value(), 8u);
  const std::string index = base.file_bytes("MWORK/M0001.IDX");
  ASSERT_EQ(index.size(), 2 * 16u);
  EXPECT_EQ(test::record_from<MessageIndexEntry>(index, 16).message_number.value(), 8);
}

// A run leaves the .tic file where it was and keeps no record of having posted it, so a second run
// posts the message again as number 9, behind the first one's text.
TEST_F(VornakRun, ASecondRunOverTheSameDirectoryPostsAgain) {
  BbsFixture& base = make_base();
  write_b_tic();
  // A sixth argument is no part of the command line.
  for (int i = 0; i < 2; ++i) {
    const test::ProcessResult result =
        run({"Sysop", "1", base.root(), inbound_, "FIDONEWS", "ignored"});
    ASSERT_EQ(result.exit_status, 0) << result.out;
    EXPECT_EQ(after_start_up(result.out), B_OUTPUT);
  }
  EXPECT_EQ(base.high_message_number(1), 9u);
  const std::string headers = base.file_bytes("MWORK/M0001.PTR");
  ASSERT_EQ(headers.size(), 2 * 239u);
  EXPECT_EQ(test::record_from<MessageHeader>(headers, 239).message_number.value(), 9u);
  EXPECT_EQ(test::record_from<MessageHeader>(headers, 239).text_offset.value(), 4 + B_TEXT.size());
  EXPECT_EQ(base.message_count(), 302);
  EXPECT_TRUE(fs::exists(inbound_ + "/B.TIC"));
}

// Names match without regard to case, and an alias counts only while aliases are enabled. Whoever
// is or is not found, the message is posted; only the counters of users that were found move.
TEST_F(VornakRun, CreditingThroughNamesAndAliases) {
  const struct {
    const char* what;
    bool alias_enable;
    bool sender_is_user;
    const char* recipient;
    bool recipient_credited;
  } cases[] = {
      {"name, aliases off", false, true, "john   mcdonald", true},
      {"name, aliases on", true, true, "JOHN   MCDONALD", true},
      {"alias, aliases on", true, true, "night owl", true},
      {"alias, aliases off", false, true, "night owl", false},
      {"unknown recipient", true, true, "Nobody Here", false},
      {"sender not a user", false, false, "John   Mcdonald", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir work;
    FixtureOptions options = base_options();
    options.alias_enable = c.alias_enable;
    // Renaming this record leaves no user called "Vornak Registered", so there is nobody whose
    // sent counter could be raised.
    if (!c.sender_is_user) options.users[SENDER - 1].name = "Someone Else";
    BbsFixture base(work.path() + "/bbs", options);
    const std::string users_before = base.file_bytes("MWORK/USERS.DAT");
    const std::string sup_before = base.file_bytes("MWORK/USERS.SUP");
    write_b_tic();

    // Uses run because the tree is local to this round and the fixture's base_ is empty.
    const test::ProcessResult result = run({c.recipient, "2", base.root(), inbound_, "FIDONEWS"});
    ASSERT_EQ(result.exit_status, 0) << result.out;
    EXPECT_EQ(base.high_message_number(2), 42u);
    if (c.sender_is_user) {
      EXPECT_EQ(base.messages_sent(SENDER), 100u);
    } else {
      EXPECT_EQ(base.file_bytes("MWORK/USERS.DAT"), users_before);
    }
    if (c.recipient_credited) {
      EXPECT_EQ(base.messages_received(RECIPIENT, 2), 8);
      // The recipient started with 7 in conference 1 as well, so this shows that only the counter
      // of the conference posted to has moved.
      EXPECT_EQ(base.messages_received(RECIPIENT, 1), 7);
    } else {
      EXPECT_EQ(base.file_bytes("MWORK/USERS.SUP"), sup_before);
    }
  }
}

// Valid numbers here are 1 to 3; the cases are zero, a negative number, one past the last, and a
// word. The run stops with status 1 and does not print the closing line.
TEST_F(VornakRun, AnInvalidConferenceEndsTheRunAtTheFirstPosting) {
  BbsFixture& base = make_base();
  write_b_tic();
  for (const char* conference : {"0", "-1", "4", "abc"}) {
    SCOPED_TRACE(conference);
    // A copy left by an earlier round would be part of the next snapshot and hide a wrong copy.
    // Removing a file that is not there is no error, so the first round passes through as well.
    fs::remove(base.path("MWORK/NAME.ZIP"));
    const Snapshot before = base.snapshot();
    const test::ProcessResult result = post("Sysop", conference);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(after_start_up(result.out),
              "\nReading... B.TIC\nProcessing File: NAME.ZIP\n Invalid conference number!\n");
    // The number is looked at before the copy: nothing is copied either.
    EXPECT_EQ(test::first_difference(before, base.snapshot()), "");
  }
}

// The conference number is judged only when there is something to post. With no .tic file of the
// area, even 0 leads to the normal end and status 0.
TEST_F(VornakRun, AnInvalidConferenceWithNothingToPostEndsNormally) {
  BbsFixture& base = make_base();
  write_inbound("A.TIC", tic_file({"Area OTHERAREA", "File OTHER.ZIP"}));
  const Snapshot before = base.snapshot();
  const test::ProcessResult result = post("Sysop", "0");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(after_start_up(result.out), "\nReading... A.TIC" + std::string(END_LINE));
  EXPECT_EQ(test::first_difference(before, base.snapshot()), "");
}

TEST_F(VornakRun, UsageWithTooFewArguments) {
  // The DOS program's usage text, byte for byte: batch jobs and logs have always shown it.
  const std::string usage =
      "Use as:\n\n"
      "VORNAK \"name\" conferencenumber bbsmain ticdirectory areatag\n\n"
      "Where:\n\n"
      "\"name\"               is the name of the recipient.\n"
      "conference number    is the number of the conference the message is\n"
      "                     tic information is to be posted to.\n"
      "bbsmain\t\t     is the bbs's main directory\n"
      "                     (ie. c:\\kelvox  NOTE: Without the trailing \\)\n"
      "ticdirectory         is the directory where your .tic files are.\n"
      "                     (ie. c:\\dbridge\\files NOTE: Without the trailing \\)\n"
      "areatag              is the file echo (ie. FIDONEWS) IS case sensitive.\n";
  BbsFixture& base = make_base();
  write_b_tic();
  const Snapshot before = base.snapshot();
  // No arguments at all, and four, one short of the five needed. Both get the usage text on
  // standard output and status 1.
  for (const auto& arguments : {std::vector<std::string>{},
                                std::vector<std::string>{"Sysop", "1", base.root(), inbound_}}) {
    SCOPED_TRACE(arguments.size());
    const test::ProcessResult result = run(arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, START_UP + usage);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(test::first_difference(before, base.snapshot()), "");
}

TEST_F(VornakRun, FatalStartUpPathsTouchNoFile) {
  BbsFixture& base = make_base();
  write_b_tic();
  const Snapshot before = base.snapshot();

  // Trimmed, the name has three words of 10 letters and two blanks, 32 characters against a limit
  // of 30. The message shows the name after trimming and capitalising.
  test::ProcessResult result = post(" abcdefghij abcdefghij abcdefghij ", "1");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(after_start_up(result.out),
            "Recipient name longer than 30 characters: Abcdefghij Abcdefghij Abcdefghij\n");

  // Relative directories are taken from where the job started, and named as given.
  result = run({"Sysop", "1", "bbs", "no/such/inbound", "FIDONEWS"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(after_start_up(result.out), "Unable to open: no/such/inbound\n");
  EXPECT_EQ(test::first_difference(before, base.snapshot()), "");

  // Done only after the snapshot comparison, which would otherwise report this removal. The error
  // names the bare file without its directory, and the run ends before NAME.ZIP is copied.
  fs::remove(base.path("SYSDAT1.DAT"));
  result = run({"Sysop", "1", "bbs", "inbound", "FIDONEWS"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(after_start_up(result.out), "Unable to open: SYSDAT1.DAT\n");
  EXPECT_FALSE(fs::exists(base.path("MWORK/NAME.ZIP")));
}

// Capitals sort before small letters, so C.Tic and LINK.TIC come before b.tic. The extension is
// matched in any case. A name starting with a dot, a directory and a link to nothing are passed
// over, while a link to a real file is read.
TEST_F(VornakRun, TicFilesAreTakenInByteOrderOfTheirNames) {
  make_base();
  for (const char* name : {"b.tic", "C.Tic", "A.TIC", ".hidden.tic", "notes.txt", "tic"})
    write_inbound(name, "Area OTHERAREA\n");
  fs::create_directory(inbound_ + "/DIR.TIC");
  // (wine makes no symbolic links)
  if (!test::WINDOWS) {
    fs::create_symlink(inbound_ + "/A.TIC", inbound_ + "/LINK.TIC");
    fs::create_symlink(inbound_ + "/MISSING", inbound_ + "/DANGLING.TIC");
  }

  const test::ProcessResult result = post("Sysop", "1");
  EXPECT_EQ(result.exit_status, 0);
  const std::string link = test::WINDOWS ? "" : "\nReading... LINK.TIC";
  EXPECT_EQ(after_start_up(result.out), "\nReading... A.TIC\nReading... C.Tic" + link +
                                            "\nReading... b.tic" + std::string(END_LINE));
}

// Two .tic files cover the two outcomes of the copy: the first finds name.zip although it asks for
// NAME.ZIP, the second finds nothing. Both are reported as inserted, and conference 1 moves from 7
// to 9.
TEST_F(VornakRun, CopyIntoMworkIsCaseBlindAndAFailedCopyOnlyWarns) {
  BbsFixture& base = make_base();
  std::ofstream(base.path("MWORK/name.zip"), std::ios::binary) << "old";
  write_inbound("A.TIC", tic_file({"Area FIDONEWS", "File NAME.ZIP  "}));
  write_inbound("name.zip", NAME_ZIP);
  write_inbound("B.TIC", tic_file({"Area FIDONEWS", "File GONE.ZIP"}));

  const test::ProcessResult result = post("Sysop", "1");
  ASSERT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(after_start_up(result.out),
            "\nReading... A.TIC\nProcessing File: NAME.ZIP  \n " + std::string(REPORT) +
                "\nReading... B.TIC\nProcessing File: GONE.ZIP\n " + REPORT + END_LINE);
  // The file that MWORK had under another case is replaced under its own name.
  EXPECT_EQ(base.file_bytes("MWORK/name.zip"), NAME_ZIP);
  // Looks for this exact spelling, because a plain existence test would also accept name.zip on a
  // file system that ignores case.
  EXPECT_FALSE(test::exists_as_named(base.path("MWORK/NAME.ZIP")));
  // The blanks before the newline are part of the attached name, not of the file's.
  const std::string headers = base.file_bytes("MWORK/M0001.PTR");
  EXPECT_EQ(field_text(test::record_from<MessageHeader>(headers, 0).attached_file), "NAME.ZIP  ");
  // The missing file is reported once on standard error; its message is posted all the same.
  EXPECT_NE(result.err.find("GONE.ZIP"), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(base.high_message_number(1), 9u);
}

// Root reads a file of any mode, so a run as root goes as the unprivileged user "nobody", who
// is given the whole tree first.
// A file that the run itself copied into MWORK is the one a later .tic file of the run replaces,
// whatever the case of its name there: MWORK never holds two names that differ only in case.
TEST_F(VornakRun, TwoTicFilesAnnouncingOneNameInTwoCasesLeaveOneFile) {
  BbsFixture& base = make_base();
  write_inbound("A.TIC", tic_file({"Area FIDONEWS", "File NEW.ZIP"}));
  write_inbound("B.TIC", tic_file({"Area FIDONEWS", "File new.zip"}));
  write_inbound("NEW.ZIP", "first");
  write_inbound("new.zip", "second");

  const test::ProcessResult result = post("Sysop", "1");
  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  // The names are read from the directory listing, which shows the stored spelling. The later
  // file's content must be there under the name that the first copy created.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(base.path("MWORK")))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(std::count(names.begin(), names.end(), "NEW.ZIP"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "new.zip"), 0);
  EXPECT_EQ(base.file_bytes("MWORK/NEW.ZIP"), "second");
}

// A DOS emulator may keep the whole tree in small letters: the run finds every file, and the
// files it creates get the names in capitals beside them.
TEST_F(VornakRun, ABaseKeptInSmallLettersIsPostedInto) {
  FixtureOptions options = base_options();
  options.lower_case_names = true;
  BbsFixture& base = make_base(options);
  write_b_tic();

  const test::ProcessResult result = post("Sysop", "1");
  ASSERT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(after_start_up(result.out), B_OUTPUT);
  EXPECT_EQ(base.file_bytes("mwork/NAME.ZIP"), NAME_ZIP);
  EXPECT_EQ(base.file_bytes("mwork/M0001.PTR").size(), sizeof(MessageHeader));
  EXPECT_EQ(base.high_message_number(1), 8u);
  EXPECT_EQ(base.message_count(), 301u);
  EXPECT_EQ(base.messages_sent(SENDER), 100u);
  EXPECT_EQ(base.messages_received(1, 1), 2);
  // The run must have worked inside the existing "mwork" and not have made a second directory in
  // capitals.
  EXPECT_FALSE(test::exists_as_named(base.path("MWORK")));
}

TEST_F(VornakRun, ATicFileThatCannotBeOpenedEndsTheRun) {
  // The skip acts when the test runs; the #if below is needed as well, because calls such as
  // geteuid and chown would not compile for Windows.
  VORNAK_SKIP_ON_WINDOWS(test::linux_only::OWNERSHIP);
#if !defined(_WIN32)
  make_base();
  write_inbound("a.tic", "Area FIDONEWS\n");
  test::ChildLimits as;
  // Declared outside the block so that the object behind the program's path is still alive when
  // the process is started further down.
  std::optional<test::ProgramsForAnyUser> programs;
  std::string vornak = VORNAK_BIN;
  if (::geteuid() == 0) {
    constexpr unsigned NOBODY = 65534;
    for (const auto& entry : fs::recursive_directory_iterator(work_.path()))
      ASSERT_EQ(::chown(entry.path().c_str(), NOBODY, NOBODY), 0);
    // The recursive iterator yields what lies below the work directory but not the directory
    // itself, so it needs its own chown.
    ASSERT_EQ(::chown(work_.path().c_str(), NOBODY, NOBODY), 0);
    as.user_id = NOBODY;
    vornak = programs.emplace().vornak();
    ASSERT_EQ(test::why_user_cannot_run(vornak, NOBODY), "");
  }
  ::chmod((inbound_ + "/a.tic").c_str(), 0);
  const test::ProcessResult result = test::run_process(
      {vornak, "Sysop", "1", base_->root(), inbound_, "FIDONEWS"}, {}, work_.path(), as);
  EXPECT_EQ(result.exit_status, 1);
  // The error follows on the same line because "Reading..." ends without a newline. It gives the
  // name in capitals, although the line before shows it as stored.
  EXPECT_EQ(after_start_up(result.out), "\nReading... a.ticUnable to open: A.TIC\n");
#endif
}

}  // namespace
}  // namespace vornak
