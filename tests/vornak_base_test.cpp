/*
 * Runs the vornak-base program as a child process on a message base in a temporary directory and
 * compares its exit status and both output streams with fixed text. The base comes from the
 * program's own init command, or from a fixture where the test needs chosen conference numbers.
 * Messages are then written through the MessageBase functions, so that the program reads files it
 * did not fill itself. The fixture class ties this together: init must run before messages are
 * posted, and tests of the reading commands compare snapshots of the files taken before and after.
 * Damage tests change single bytes or remove files between posting and the run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "codec/lzss.hpp"
#include "msgbase/conference_files.hpp"
#include "support/bbs_fixture.hpp"
#include "support/bytes.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "version.hpp"

namespace vornak {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::read_file;
using test::run_process;
using test::write_file;

// What append_message needs to write one message. The tests fill it by position, so a change in
// the order of these fields must be carried into post_two_messages. The lines carry no
// terminators, and compress chooses between a raw and an LZSS text block.
struct Message {
  std::int32_t number;
  const char* date;
  const char* from;
  const char* to;
  const char* subject;
  const char* file;
  std::vector<std::string> lines;
  bool compress;
};

// Joins the lines into the stored form, in which a zero byte ends each line, the last one too:
// "ab" and "c" become the five bytes a, b, 0, c, 0. An empty line leaves just its zero, and no
// lines at all give an empty text.
std::vector<std::uint8_t> message_text(const std::vector<std::string>& lines) {
  std::vector<std::uint8_t> text;
  for (const std::string& line : lines) {
    text.insert(text.end(), line.begin(), line.end());
    text.push_back(0);
  }
  return text;
}

// Appends a message as the poster does: the text block at the end of M####.TXT, then the header
// and the index entry at the header file's next record.
void append_message(MessageBase& base, std::int16_t conference, const Message& message) {
  // The lengths go through 16-bit casts here and below, so a message's text must stay under 65536
  // bytes for the block to be written whole.
  std::vector<std::uint8_t> stored = message_text(message.lines);
  if (message.compress) {
    std::vector<std::uint8_t> packed(40000);
    std::vector<std::uint8_t> work(LZSS_COMPRESS_WORK_SIZE);
    // The compressor returns the number of bytes it wrote, and the buffer is cut to that, because
    // its size becomes the block's stored length.
    packed.resize(lzss_compress(stored.data(), static_cast<std::uint16_t>(stored.size()),
                                packed.data(), 40000, work.data()));
    // A message marked for compression has to shrink, or the test would not show a real compressed
    // block; that is why message 8 repeats its phrases. This function returns void because the
    // ASSERT macros need it, and a failed one leaves only this function, not the test that called
    // it.
    ASSERT_LT(packed.size(), stored.size());
    stored = packed;
  }
  txt_open(base, conference);
  ASSERT_TRUE(base.txt_stream->seek_end());
  // The offset is taken before the block's head is written, so the header will point at the head
  // and not at the text behind it. A reader needs the head first, for the length and the
  // compressed flag.
  const std::int64_t offset = base.txt_stream->tell();
  MessageTextBlockHead head{};
  head.stored_length = static_cast<std::uint16_t>(stored.size());
  head.compressed = message.compress ? 1 : 0;
  ASSERT_EQ(share_fwrite(&head, sizeof head, 1, *base.txt_stream), 1);
  ASSERT_EQ(
      share_fwrite(stored.data(), static_cast<std::uint16_t>(stored.size()), 1, *base.txt_stream),
      1);
  // Closes the text file before the header is written, so the block is complete by the time a
  // header refers to it.
  base.txt_stream.reset();

  MessageHeader& header = base.run_header;
  // run_header is a member of the base and still holds the message appended before on the same
  // object; it is cleared so that nothing of that message is carried into this one.
  header = MessageHeader{};
  copy_text(header.date_time, message.date);
  copy_text(header.from_name, message.from);
  copy_text(header.to_name, message.to);
  copy_text(header.subject, message.subject);
  copy_text(header.attached_file, "             ");
  copy_text(header.attached_file, message.file);
  header.text_offset = static_cast<std::uint32_t>(offset);
  header.message_number = static_cast<std::uint32_t>(message.number);
  base.index_entry = MessageIndexEntry{};
  base.index_entry.message_number = message.number;
  ptr_open(base, conference);
  idx_open(base, conference);
  // Records count from 1: with one header present the count is 1 and the new record is 2. The
  // header and the index entry must share this number, as the program compares the two and reports
  // a pair whose message numbers differ.
  const std::int32_t record = ptr_count(base) + 1;
  ptr_write(base, record);
  idx_write(base, record);
  base.ptr_stream.reset();
  base.idx_stream.reset();
}

// Gives each test a temporary directory of its own, with the base's path below it. The base does
// not exist until init or a fixture makes it.
class VornakBaseTest : public ::testing::Test {
 protected:
  static ProcessResult tool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{VORNAK_BASE_BIN};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_process(argv, "", "");
  }
  // Makes the base with the program itself, so each test that calls this also relies on the init
  // command working. The path must be new or an empty directory, since init refuses others.
  void init() {
    const ProcessResult result = tool({"init", base_dir_});
    ASSERT_EQ(result.exit_status, 0) << result.err;
  }
  // Maps each regular file's path to its bytes, so comparing two snapshots shows a file that was
  // added, removed or changed. Empty directories and file times are not part of it. The base
  // directory must exist, as the iterator throws otherwise.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(base_dir_)) {
      if (entry.is_regular_file()) files[entry.path().string()] = read_file(entry.path().string());
    }
    return files;
  }
  // Two messages in conference 2: one stored raw, one compressed.
  void post_two_messages() {
    // The block's scope ends with the two messages written, and append_message has closed its
    // streams by then, so the program started afterwards finds the files complete.
    MessageBase base(base_dir_);
    append_message(base, 2,
                   {7,
                    "03/05/24 09:07",
                    "Vornak Registered",
                    "All",
                    "NODELIST.TIC",
                    "NODELIST.Z34",
                    {"Area NODELIST", "File NODELIST.Z34", " ", "Desc Weekly nodelist"},
                    false});
    // Text of 102 bytes with a repeated line, which gives the compressor something to shorten.
    append_message(base, 2,
                   {8,
                    "03/06/24 18:30",
                    "Vornak Registered",
                    "Sysop",
                    "INFOPACK.TIC",
                    "INFO.ZIP",
                    {"Area INFOPACK", "File INFO.ZIP", "Desc Info pack, info pack, info pack",
                     "Desc Info pack, info pack, info pack"},
                    true});
  }

  // Must stay declared before base_dir_, whose initializer calls dir_.path(); members are
  // initialized in the order of their declaration.
  test::TempDir dir_;
  std::string base_dir_ = dir_.path() + "/bbs";
};

TEST_F(VornakBaseTest, AFreshBaseListsNoMessages) {
  init();
  // The first and the last conference of a base made by init, which has three: the failure cases
  // below expect 4 to be refused as not between 1 and 3.
  for (const char* conference : {"1", "3"}) {
    SCOPED_TRACE(conference);
    const ProcessResult result = tool({"list", base_dir_, conference});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(VornakBaseTest, InitRefusesAnExistingBaseOrADirectoryOfOtherFiles) {
  init();
  const auto before = snapshot();
  ProcessResult result = tool({"init", base_dir_});
  EXPECT_EQ(result.exit_status, 1);
  // Compares only the beginning, because a detail in parentheses follows that this test leaves
  // open.
  EXPECT_TRUE(
      result.err.starts_with("vornak-base: " + base_dir_ + ": holds a message base already ("))
      << result.err;
  EXPECT_EQ(snapshot(), before);

  const std::string other = dir_.path() + "/other";
  fs::create_directories(other);
  test::write_file(other + "/notes.txt", "the sysop's notes");
  result = tool({"init", other});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "vornak-base: " + other +
                            ": not an empty directory; a new base goes only into a new or empty "
                            "one\n");
  // The refused directory still has its one entry, so init left no new files next to the notes.
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);
}

TEST_F(VornakBaseTest, ListShowsOneLinePerHeader) {
  init();
  post_two_messages();
  const auto before = snapshot();
  const ProcessResult result = tool({"list", base_dir_, "2"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // One row per header in file order, its six fields parted by tabs. The compressed message is
  // listed like the raw one, since these fields come from the header and not from the text block.
  EXPECT_EQ(result.out,
            "7\t03/05/24 09:07\tVornak Registered\tAll\tNODELIST.TIC\tNODELIST.Z34\n"
            "8\t03/06/24 18:30\tVornak Registered\tSysop\tINFOPACK.TIC\tINFO.ZIP\n");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(VornakBaseTest, ReadShowsTheHeaderAndTheTextRawOrExpanded) {
  init();
  post_two_messages();
  const auto before = snapshot();
  ProcessResult result = tool({"read", base_dir_, "2", "7"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // The header fields, an empty line, then the text with each stored zero byte shown as a line
  // end. The third text line is a single blank and must come out as one, not as an empty line.
  EXPECT_EQ(result.out,
            "Number: 7\n"
            "Date: 03/05/24 09:07\n"
            "From: Vornak Registered\n"
            "To: All\n"
            "Subject: NODELIST.TIC\n"
            "File: NODELIST.Z34\n"
            "\n"
            "Area NODELIST\n"
            "File NODELIST.Z34\n"
            " \n"
            "Desc Weekly nodelist\n");

  result = tool({"read", base_dir_, "2", "8"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out,
            "Number: 8\n"
            "Date: 03/06/24 18:30\n"
            "From: Vornak Registered\n"
            "To: Sysop\n"
            "Subject: INFOPACK.TIC\n"
            "File: INFO.ZIP\n"
            "\n"
            "Area INFOPACK\n"
            "File INFO.ZIP\n"
            "Desc Info pack, info pack, info pack\n"
            "Desc Info pack, info pack, info pack\n");
  EXPECT_EQ(snapshot(), before);
}

// Read only, under the BBS's own record count: a conference without files has no headers, and
// a partial record, of MCONF.DAT or of a header file, is none.
TEST_F(VornakBaseTest, ConferencesShowsEachConferencesNumbersAndHeaders) {
  test::FixtureOptions options;
  options.conferences = 4;
  options.users.resize(1);
  options.users[0].name = "Sysop";
  // The last number is above 2147483647, the largest signed 32-bit value, so it would show as
  // negative if it were read or printed as signed.
  options.high_message_numbers = {0, 8, 1200, 3000000000u};
  const test::BbsFixture fixture(base_dir_, options);
  post_two_messages();
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the program reads it.
  const auto append = [&](const char* file, std::size_t bytes) {
    std::ofstream(base_dir_ + "/MWORK/" + file, std::ios::binary | std::ios::app)
        << std::string(bytes, 'x');
  };
  // A header record has 239 bytes. With two of them and 100 more the file holds 578 bytes, and 578
  // / 239 rounds down to the 2 headers expected below.
  append("M0002.PTR", 100);
  // Less than a whole conference record, so the listing must stay at four rows and not show a
  // fifth.
  append("MCONF.DAT", 255);
  const auto before = snapshot();

  const ProcessResult result = tool({"conferences", base_dir_});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "conference  high_message_number  headers\n"
            "         1                    0        0\n"
            "         2                    8        2\n"
            "         3                 1200        0\n"
            "         4           3000000000        0\n");
  EXPECT_EQ(snapshot(), before);
}

// Replaces a file of MWORK by what change makes of its bytes.
void rewrite(const std::string& base_dir, const char* file,
             const std::function<std::string(std::string)>& change) {
  const std::string path = base_dir + "/MWORK/" + file;
  write_file(path, change(read_file(path)));
}

// The second message's text block, cut 8 bytes before its end: the compressed stream loses its
// end, and the block's length says so honestly.
std::string cut_second_block(std::string txt) {
  // The second block begins behind the first one's 4-byte head and its text, whose length is the
  // little-endian 16-bit number in bytes 0 and 1. For message 7 the text is 14 + 18 + 2 + 21 = 55
  // bytes, so this gives 59, the offset named in the expected error. The casts keep a byte of 0x80
  // or more from counting as negative where char is signed.
  const std::size_t second =
      4 + static_cast<unsigned char>(txt[0]) + 256u * static_cast<unsigned char>(txt[1]);
  txt.resize(txt.size() - 8);
  const std::size_t stored = txt.size() - second - 4;
  // Writes the shortened length into the head. Without this the program would find a block running
  // past the file's end, which is a different error, and would never get to the incomplete
  // compressed stream. The compressed flag behind the length stays as it was.
  test::overwrite(txt, second, test::le16(static_cast<std::uint16_t>(stored)));
  return txt;
}

// Every failure is one line naming the file and the reason, with status 1; a wrong command line
// gives its reason and the usage line, with status 2.
TEST_F(VornakBaseTest, MissingOrDamagedFilesNameThePathAndTheReason) {
  struct Case {
    const char* name;
    // The command and its operands without the base directory, which the loop below puts in second
    // place.
    std::vector<std::string> arguments;
    // Damages the base after the messages are posted; nullptr leaves the base as it is, for cases
    // where only the arguments are wrong.
    std::function<void(const std::string&)> setup;
    int exit_status;
    std::string error;  // after "vornak-base: " and the base directory
  };
  const Case cases[] = {
      {"no MCONF.DAT",
       {"list", "2"},
       [](const std::string& dir) { fs::remove(dir + "/MWORK/MCONF.DAT"); },
       1,
       "/MWORK/MCONF.DAT: cannot open: No such file or directory\n"},
      {"MCONF.DAT a directory",
       {"list", "2"},
       [](const std::string& dir) {
         fs::remove(dir + "/MWORK/MCONF.DAT");
         fs::create_directory(dir + "/MWORK/MCONF.DAT");
       },
       1,
       "/MWORK/MCONF.DAT: is a directory, not a file\n"},
      {"no base at all",
       {"read", "2", "7"},
       [](const std::string& dir) { fs::remove_all(dir); },
       1,
       "/MWORK/MCONF.DAT: cannot open: No such file or directory\n"},
      {"conferences without MCONF.DAT",
       {"conferences"},
       [](const std::string& dir) { fs::remove(dir + "/MWORK/MCONF.DAT"); },
       1,
       "/MWORK/MCONF.DAT: cannot open: No such file or directory\n"},
      {"conferences with an MCONF.DAT that is a directory",
       {"conferences"},
       [](const std::string& dir) {
         fs::remove(dir + "/MWORK/MCONF.DAT");
         fs::create_directory(dir + "/MWORK/MCONF.DAT");
       },
       1,
       "/MWORK/MCONF.DAT: is a directory, not a file\n"},
      {"conferences with a header file that is a directory",
       {"conferences"},
       [](const std::string& dir) {
         fs::remove(dir + "/MWORK/M0002.PTR");
         fs::create_directory(dir + "/MWORK/M0002.PTR");
       },
       1,
       "/MWORK/M0002.PTR: is a directory, not a file\n"},
      {"conference 0",
       {"list", "0"},
       nullptr,
       1,
       "/MWORK/MCONF.DAT: conference 0 is not between 1 and 3\n"},
      {"conference 4",
       {"read", "4", "7"},
       nullptr,
       1,
       "/MWORK/MCONF.DAT: conference 4 is not between 1 and 3\n"},
      {"no such number",
       {"read", "2", "9"},
       nullptr,
       1,
       "/MWORK/M0002.IDX: message 9 is not in its index\n"},
      {"number of an empty conference",
       {"read", "1", "7"},
       nullptr,
       1,
       "/MWORK/M0001.IDX: message 7 is not in its index\n"},
      {"index entry for another header",
       {"read", "2", "8"},
       [](const std::string& dir) {
         // The second header starts at byte 239 and its message number lies 150 bytes into it. The
         // number becomes 9 while the index still says 8, so the lookup finds entry 2 and then a
         // header that disagrees.
         rewrite(dir, "M0002.PTR",
                 [](std::string ptr) { return test::patched(ptr, 239 + 150, "09 00 00 00"); });
       },
       1,
       "/MWORK/M0002.PTR: header 2 holds message 9, but index entry 2 names message 8\n"},
      {"text offset past the end",
       {"read", "2", "8"},
       [](const std::string& dir) {
         // The text offset lies 146 bytes into a header, just before the message number. The bytes
         // 00 00 01 00 are little-endian for 65536, far behind the end of this small file.
         rewrite(dir, "M0002.PTR",
                 [](std::string ptr) { return test::patched(ptr, 239 + 146, "00 00 01 00"); });
       },
       1,
       "/MWORK/M0002.TXT: the text block at offset 65536 lies past the file's end ("},
      {"text block cut short",
       {"read", "2", "7"},
       [](const std::string& dir) {
         // Sets the first block's stored length to 0x7FFF, or 32767 bytes, more than the file has.
         // The block's start is still valid, so this is reported as cut short and not as an offset
         // past the end.
         rewrite(dir, "M0002.TXT", [](std::string txt) { return test::patched(txt, 0, "ff 7f"); });
       },
       1,
       "/MWORK/M0002.TXT: the text block at offset 0 is cut short by the file's end\n"},
      {"compressed text cut short",
       {"read", "2", "8"},
       [](const std::string& dir) { rewrite(dir, "M0002.TXT", cut_second_block); },
       1,
       "/MWORK/M0002.TXT: the text block at offset 59 ends before its compressed text is "
       "complete\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh base, because the one before may have damaged or removed it
    // and init refuses a directory that holds a base.
    fs::remove_all(base_dir_);
    init();
    post_two_messages();
    if (c.setup) c.setup(base_dir_);
    std::vector<std::string> arguments{c.arguments[0], base_dir_};
    arguments.insert(arguments.end(), c.arguments.begin() + 1, c.arguments.end());
    const ProcessResult result = tool(arguments);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.out, "");
    const std::string& error = result.err;
    // A prefix is enough, since the case of the offset past the end stops at an open parenthesis,
    // before the file's size would have to be known.
    EXPECT_TRUE(error.starts_with("vornak-base: " + base_dir_ + c.error)) << error;
    // The first newline must also be the last character, so the whole error is a single line,
    // including any part the prefix did not cover.
    EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
  }
}

TEST_F(VornakBaseTest, AWrongCommandLineGivesItsReasonAndTheUsageLineWithStatusTwo) {
  init();
  // Expected word for word after every reason below, so a new command or option in the program's
  // usage line has to be added here too.
  const std::string usage_line =
      "usage: vornak-base init DIR | conferences DIR | list [--raw] DIR CONF | read [--raw] DIR "
      "CONF NUMBER | "
      "check DIR [DONEDIR] | pack | unpack\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;
  };
  // Status 2 is for a command line that cannot be understood. The conference x belongs here as it
  // is no number, while 0 and 4 are numbers outside the base's range and give status 1 in the test
  // above. The --raw option counts only before DIR, and it does not stand in for a missing
  // operand.
  const Case cases[] = {
      {{}, "no command given"},
      {{"frob"}, "unknown command frob"},
      {{"--bogus", base_dir_}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"conferences"}, "conferences takes DIR"},
      {{"list", base_dir_}, "list takes [--raw] DIR CONF"},
      {{"list", "--raw", base_dir_}, "list takes [--raw] DIR CONF"},
      {{"read", base_dir_, "2", "7", "--raw"}, "read takes [--raw] DIR CONF NUMBER"},
      {{"pack", "extra"}, "pack takes no arguments"},
      {{"check"}, "check takes DIR [DONEDIR]"},
      {{"check", base_dir_, "done", "more"}, "check takes DIR [DONEDIR]"},
      {{"list", base_dir_, "x"}, "conference x is not a number"},
      {{"read", base_dir_, "2", "7x"}, "message number 7x is not a number"},
      {{"help", "frob"}, "unknown command frob"},
      {{"help", "--bogus"}, "unknown option --bogus"},
      {{"--version", "x"}, "--version takes no arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const ProcessResult result = tool(c.arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vornak-base: " + c.reason + "\n" + usage_line);
  }
}

TEST_F(VornakBaseTest, HelpAndVersionGoToStandardOutputWithStatusZero) {
  for (const char* option : {"--help", "-h", "help"}) {
    SCOPED_TRACE(option);
    const ProcessResult result = tool({option});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("usage: vornak-base COMMAND [ARGUMENT...]\n")) << result.out;
    // The newline and two blanks before each command tie the match to a row of the command list,
    // so a mention elsewhere in the help does not satisfy it.
    for (const char* command : {"\n  init DIR ", "\n  conferences DIR ",
                                "\n  list [--raw] DIR CONF ", "\n  read [--raw] DIR CONF NUMBER ",
                                "\n  check DIR [DONEDIR] ", "\n  pack ", "\n  unpack "})
      EXPECT_NE(result.out.find(command), std::string::npos) << command;
  }
  // The name a sysop looks for is the BBS's own: say where it is shown.
  const std::string name_line =
      "A conference's name is in no field that vornak knows: the BBS's sysop configuration\n";
  // The two newlines require an empty line before the sentence, so that it begins a paragraph of
  // its own.
  EXPECT_NE(tool({"--help"}).out.find("\n\n" + name_line), std::string::npos);
  const ProcessResult conferences = tool({"help", "conferences"});
  EXPECT_TRUE(conferences.out.starts_with("usage: vornak-base conferences DIR\n"))
      << conferences.out;
  // The same advice appears in the help of the single command with its line broken at another
  // place, so name_line cannot be reused for this search.
  EXPECT_NE(
      conferences.out.find("knows:\nthe BBS's sysop configuration shows each conference's name"),
      std::string::npos)
      << conferences.out;
  const ProcessResult check = tool({"help", "check"});
  EXPECT_EQ(check.exit_status, 0);
  EXPECT_TRUE(check.out.starts_with("usage: vornak-base check DIR [DONEDIR]\n")) << check.out;
  for (const char* option : {"--version", "-V"}) {
    const ProcessResult version = tool({option});
    EXPECT_EQ(version.exit_status, 0);
    // The version comes from version.hpp, so the test needs no change when the number is raised.
    EXPECT_EQ(version.out, std::string("vornak-base ") + VORNAK_VERSION + "\n");
    EXPECT_EQ(version.err, "");
  }
}
}  // namespace
}  // namespace vornak
