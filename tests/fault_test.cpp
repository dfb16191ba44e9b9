// build/vornak against a base with one file at fault: missing, shorter than one record, a
// directory in its place, or a write to it that fails as on a full disk. Each row states the run's
// output and exit status exactly, and every file of the base is compared byte for byte with what
// the steps that the run got through must have written before the fault stopped it. A run that a
// file operation ended says on standard error which file and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "codec/crc32.hpp"
#include "codec/lzss.hpp"
#include "driver/startup.hpp"
#include "driver/work_buffers.hpp"
#include "msgbase/records.hpp"
#include "support/base_check.hpp"
#include "support/bbs_fixture.hpp"
#include "support/bytes.hpp"
#include "support/conference_reader.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"
#include "support/windows_skip.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

// The progress lines of the one .tic file, up to where the poster's own lines begin.
const std::string POSTING = "\nReading... F.TIC\nProcessing File: NAME.ZIP\n ";
const std::string POSTED =
    POSTING + "Tic Information Inserted into Message Base!\n" + "\nNo .tic files to process!\n";

const std::vector<std::string> TIC_LINES = {"Area FAULTS", "File NAME.ZIP",
                                            "Desc The file that every fault run announces"};
const std::string OLD_ZIP = "the copy of an earlier run";
const std::string NEW_ZIP = "this run's copy";

// 24 users, so that the records that a run rewrites lie far enough apart for a file-size limit to
// fall between them: the sender's UserRecord (user 3) begins at byte 512 of USERS.DAT, past the
// end of every conference file and MCONF.DAT record that a posting writes before it, and the
// recipient's UserSupRecord (user 24, 34 bytes each) begins at byte 782 of USERS.SUP, past the
// end of the sender's record.
constexpr int SENDER = 3;
constexpr int RECIPIENT = 24;
constexpr const char* SENDER_NAME_TEXT = "Vornak Registered";
constexpr const char* RECIPIENT_NAME = "Zoe Recipient";
constexpr std::size_t SUP_RECORD_SIZE =
    3 * USER_SUP_CONFERENCE_ENTRY_SIZE + 2 * USER_SUP_AREA_ENTRY_SIZE;

FixtureOptions base_options() {
  FixtureOptions options;
  options.conferences = 3;
  options.file_areas = 2;
  options.users = {{"Sysop", "", 5, 1}, {"Night Owl", "Owl", 2, 3}, {SENDER_NAME_TEXT, "", 99, 4}};
  for (int user = SENDER + 1; user < RECIPIENT; ++user)
    options.users.push_back({"Filler User " + std::to_string(user), "",
                             static_cast<std::uint32_t>(user), static_cast<std::uint16_t>(user)});
  options.users.push_back({RECIPIENT_NAME, "Zed", 12, 7});
  options.alias_enable = true;
  options.message_count = 300;
  options.high_message_numbers = {7, 41, 1000};
  options.conference_words = {0x1111, 0x2222, 0xBEEF};
  options.seed = 4242;
  return options;
}

enum class Fault {
  missing,
  short_file,   // 10 bytes: less than one record of any record file
  directory,    // an empty directory of the file's name
  write_limit,  // the run under a file-size limit that the row's write crosses
  full_device,  // the file is a link to /dev/full for the run: no regular file, refused at open
};

const char* fault_name(Fault fault) {
  switch (fault) {
    case Fault::missing:
      return "missing";
    case Fault::short_file:
      return "10 bytes long";
    case Fault::directory:
      return "a directory";
    case Fault::write_limit:
      return "under a file-size limit";
    case Fault::full_device:
      return "on a full device";
  }
  return "";
}

// How far the posting got before the fault ended the run, in the order of its steps.
enum class Reached {
  nothing,       // not even the announced file is copied (start-up failed, or no such conference)
  copied,        // NAME.ZIP is in MWORK; nothing of the message is written
  part_of_text,  // the text block is written up to the file-size limit and no further
  text,          // the whole text block is appended
  number,        // the conference's high_message_number is advanced
  header,        // the header is written, its index entry is not
  message,       // header and index entry are written: the message is stored
  sender,        // the sender's messages_sent is advanced
  recipient,     // the recipient's messages_received is advanced
  all,           // the system's message_count is advanced: the run went through
};

// What a row sets up besides the fault itself.
struct Setup {
  const char* why = "";  // for a failed write: which write fails, and why no other fails first
  bool created_empty = false;  // the run creates the missing file empty
  int conference = 1;
  int earlier_postings = 1;  // messages posted into the conference before the fault is made
  std::uint64_t limit = 0;   // bytes; 0: no limit
  std::size_t grow_to = 0;   // the file is padded with zero bytes to this length first
  bool credited = true;      // false when the run finds no user to credit
  // false when USERS.SUP does not divide into the counts' records: the recipient is left alone,
  // and one warning on standard error says so
  bool recipient_credited = true;
  // The read or write that fell short, as the failure's line on standard error tells it: "read
  // 10 of 256 bytes at offset 0". Rows whose fault fails an open need none.
  const char* transfer = "";
};

struct FaultCase {
  std::string file;  // relative to the BBS main directory
  Fault fault;
  std::string output;  // standard output after the banner lines
  int exit_status;
  Reached reached;
  Setup setup = {};
};

std::uint32_t get32(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= std::uint32_t{static_cast<unsigned char>(bytes.at(offset + i))} << (8 * i);
  return value;
}

std::uint16_t get16(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(get32(bytes.substr(offset, 2) + std::string(2, '\0'), 0));
}

std::string text_field(const std::string& text, std::size_t width) {
  std::string bytes = text;
  bytes.resize(width, '\0');
  return bytes;
}

std::string field_text(const std::string& bytes, std::size_t offset, std::size_t width) {
  const std::string field = bytes.substr(offset, width);
  return field.substr(0, field.find('\0'));
}

// The block that the .tic text becomes: compressed only when that is shorter.
std::string text_block() {
  const std::string text = message_text(TIC_LINES);
  WorkBuffers buffers = allocate_work_buffers();
  std::memcpy(buffers.text_buffer.get(), text.data(), text.size());
  const std::uint32_t packed =
      lzss_compress(buffers.text_buffer.get(), static_cast<std::uint16_t>(text.size()),
                    buffers.packed_buffer.get(), WORK_BUFFER_SIZE, buffers.packer_work.get());
  if (packed < text.size()) {
    const auto* bytes = reinterpret_cast<const char*>(buffers.packed_buffer.get());
    return le16(static_cast<std::uint16_t>(packed)) + le16(1) + std::string(bytes, packed);
  }
  return le16(static_cast<std::uint16_t>(text.size())) + le16(0) + text;
}

std::string index_entry(const std::string& from, const std::string& to, std::uint32_t number) {
  return le32(name_crc32(from.c_str())) + le32(name_crc32(to.c_str())) + le32(number) + le32(0);
}

bool is_date_time(const std::string& field) {
  static const std::string shape = "00/00/00 00:00";
  if (field.size() != 15 || field[14] != '\0') return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = field[i] >= '0' && field[i] <= '9';
    if (shape[i] == '0' ? !digit : field[i] != shape[i]) return false;
  }
  return true;
}

std::string conference_name(int conference, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "MWORK/M%04d.%s", conference, extension);
  return name;
}

std::string bytes_in(const Snapshot& files, const std::string& name) {
  const auto file = files.find(name);
  return file == files.end() ? std::string() : file->second;
}

// The files as they must be after the run: the files before it, the file that the run creates
// empty, and what each step that the run got through writes. A step touches only its own files.
Snapshot expected_files(const FaultCase& c, const Snapshot& before, const Snapshot& after) {
  Snapshot files = before;
  if (c.setup.created_empty) files[c.file] = "";
  if (c.reached >= Reached::copied) files["MWORK/NAME.ZIP"] = NEW_ZIP;

  const std::string txt_name = conference_name(c.setup.conference, "TXT");
  const std::string block = text_block();
  const auto text_offset = static_cast<std::uint32_t>(bytes_in(files, txt_name).size());
  if (c.reached == Reached::part_of_text) {
    const std::size_t room = c.setup.limit - text_offset;
    files[txt_name] += block.substr(0, room);
  }
  if (c.reached >= Reached::text) files[txt_name] += block;

  const std::size_t mconf_record =
      static_cast<std::size_t>(c.setup.conference - 1) * CONFERENCE_RECORD_SIZE;
  const std::string mconf = bytes_in(files, "MWORK/MCONF.DAT");
  const std::uint32_t number = mconf.size() >= mconf_record + CONFERENCE_RECORD_SIZE
                                   ? get32(mconf, mconf_record + 102) + 1
                                   : 0;
  if (c.reached >= Reached::number) put(files["MWORK/MCONF.DAT"], mconf_record + 102, le32(number));

  // The header goes to the record after the last whole one; an index left short of the headers
  // is first completed from them.
  const std::string ptr_name = conference_name(c.setup.conference, "PTR");
  const std::string idx_name = conference_name(c.setup.conference, "IDX");
  const std::size_t record = bytes_in(files, ptr_name).size() / MESSAGE_HEADER_SIZE + 1;
  if (c.reached >= Reached::header) {
    const std::string ptr_after = bytes_in(after, ptr_name);
    const std::string date_time = ptr_after.size() >= record * MESSAGE_HEADER_SIZE
                                      ? ptr_after.substr((record - 1) * MESSAGE_HEADER_SIZE, 15)
                                      : "";
    EXPECT_TRUE(is_date_time(date_time)) << hex(date_time);
    const std::uint16_t word = get16(mconf, mconf_record + 2);
    const std::string header = text_field(date_time, 15) + text_field(SENDER_NAME_TEXT, 31) +
                               text_field(RECIPIENT_NAME, 31) + text_field("F.TIC", 41) +
                               le16(word) + std::string(26, '\0') + le32(text_offset) +
                               le32(number) + le32(0) + std::string("NAME.ZIP\0    \0", 14) +
                               std::string(81 - 14, '\0');
    put(files[ptr_name], (record - 1) * MESSAGE_HEADER_SIZE, header);
  }
  if (c.reached >= Reached::message) {
    const std::string ptr = files[ptr_name];
    std::string& idx = files[idx_name];
    for (std::size_t missing = idx.size() / MESSAGE_INDEX_ENTRY_SIZE + 1; missing < record;
         ++missing) {
      const std::size_t at = (missing - 1) * MESSAGE_HEADER_SIZE;
      put(idx, (missing - 1) * MESSAGE_INDEX_ENTRY_SIZE,
          index_entry(field_text(ptr, at + 15, 31), field_text(ptr, at + 46, 31),
                      get32(ptr, at + 150)));
    }
    put(idx, (record - 1) * MESSAGE_INDEX_ENTRY_SIZE,
        index_entry(SENDER_NAME_TEXT, RECIPIENT_NAME, number));
  }

  if (c.reached >= Reached::sender && c.setup.credited) {
    std::string& users = files["MWORK/USERS.DAT"];
    const std::size_t at = (SENDER - 1) * USER_RECORD_SIZE + 181;
    put(users, at, le32(get32(users, at) + 1));
  }
  if (c.reached >= Reached::recipient && c.setup.credited && c.setup.recipient_credited) {
    std::string& sup = files["MWORK/USERS.SUP"];
    const std::size_t at = (RECIPIENT - 1) * SUP_RECORD_SIZE +
                           static_cast<std::size_t>(c.setup.conference - 1) * 10 + 8;
    put(sup, at, le16(static_cast<std::uint16_t>(get16(sup, at) + 1)));
  }
  if (c.reached >= Reached::all) {
    std::string& sysdat1 = files["SYSDAT1.DAT"];
    put(sysdat1, 99, le16(static_cast<std::uint16_t>(get16(sysdat1, 99) + 1)));
  }
  return files;
}

void make_fault(const FaultCase& c, const std::string& path) {
  switch (c.fault) {
    case Fault::missing:
      fs::remove(path);
      break;
    case Fault::short_file:
      fs::resize_file(path, 10);
      break;
    case Fault::directory:
      fs::remove(path);
      fs::create_directory(path);
      break;
    case Fault::write_limit:
    case Fault::full_device:
      if (c.setup.grow_to != 0) fs::resize_file(path, c.setup.grow_to);
      break;
  }
}

// The run's own judgements end it with a text that says all there is; every other failure is a
// file operation's, and its line on standard error names the file and what the system said.
std::string expected_detail(const FaultCase& c, const std::string& path) {
  static const std::string JUDGED = "Invalid conference number!\n";
  const std::string& out = c.output;
  if (c.exit_status == 0 || (out.size() >= JUDGED.size() &&
                             out.compare(out.size() - JUDGED.size(), JUDGED.size(), JUDGED) == 0))
    return "";
  std::string reason;
  switch (c.fault) {
    case Fault::missing:
      reason = c.setup.created_empty ? std::string(c.setup.transfer) + ": end of file"
                                     : "No such file or directory";
      break;
    case Fault::short_file:
      reason = std::string(c.setup.transfer) + ": end of file";
      break;
    case Fault::directory:
      reason = "Is a directory";
      break;
    case Fault::write_limit:
      reason = std::string(c.setup.transfer) + ": File too large";
      break;
    case Fault::full_device:
      reason = "not a regular file";
      break;
  }
  return "vornak: " + path + ": " + reason + "\n";
}

std::string describe(const FaultCase& c) {
  return c.file + " " + fault_name(c.fault) +
         (*c.setup.why != '\0' ? std::string(": ") + c.setup.why : "");
}

class Faults : public ::testing::Test {
 protected:
  void run_case(const FaultCase& c) {
    SCOPED_TRACE(describe(c));
    const TempDir work;
    const std::string inbound = work.path() + "/inbound";
    fs::create_directories(inbound);
    const BbsFixture base(work.path() + "/bbs", base_options());
    write_file(inbound + "/F.TIC", tic_file(TIC_LINES));
    write_file(inbound + "/NAME.ZIP", OLD_ZIP);
    const std::vector<std::string> argv = {
        VORNAK_BIN,  RECIPIENT_NAME, std::to_string(c.setup.conference),
        base.root(), inbound,        "FAULTS"};
    for (int i = 0; i < c.setup.earlier_postings; ++i) {
      const ProcessResult earlier = run_process(argv, {}, work.path());
      ASSERT_EQ(earlier.exit_status, 0) << earlier.out;
    }
    write_file(inbound + "/NAME.ZIP", NEW_ZIP);

    const std::string path = base.path(c.file);
    make_fault(c, path);
    const Snapshot before = base.snapshot();
    const ConferenceContents before_messages = read_conference(base, c.setup.conference);

    std::optional<std::string> saved;
    if (c.fault == Fault::full_device) {
      if (fs::exists(path)) saved = base.file_bytes(c.file);
      fs::remove(path);
      fs::create_symlink("/dev/full", path);
    }
    // A row whose fault ends the posting before its first write is one a dry run foresees: the
    // same lines, the same status, and nothing changed. (A failed write is beyond a dry run.)
    if (c.exit_status != 0 && c.reached <= Reached::copied && c.setup.limit == 0) {
      std::vector<std::string> dry_argv = argv;
      dry_argv.insert(dry_argv.begin() + 1, "--dry-run");
      const Snapshot untouched = base.snapshot();
      const ProcessResult dry = run_process(dry_argv, {}, work.path());
      EXPECT_EQ(dry.out, START_UP + c.output) << "the dry run";
      EXPECT_EQ(dry.exit_status, c.exit_status) << "the dry run";
      EXPECT_EQ(first_difference(untouched, base.snapshot()), "") << "the dry run";
    }
    ChildLimits limits;
    if (c.setup.limit != 0) limits.file_size = c.setup.limit;
    const ProcessResult result = run_process(argv, {}, work.path(), limits);
    if (c.fault == Fault::full_device) {
      fs::remove(path);
      if (saved) write_file(path, *saved);
    }

    EXPECT_EQ(result.out, START_UP + c.output);
    EXPECT_EQ(result.exit_status, c.exit_status);
    if (c.setup.recipient_credited) {
      EXPECT_EQ(result.err, expected_detail(c, path));
    } else {
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_NE(result.err.find("USERS.SUP"), std::string::npos) << result.err;
    }

    const Snapshot after = base.snapshot();
    EXPECT_EQ(first_difference(expected_files(c, before, after), after), "");

    // A text block that a failed write left short is never what a header refers to; a header
    // that could not be read before the run (its block cut by the fault itself) is no concern.
    const ConferenceContents messages = read_conference(base, c.setup.conference);
    for (std::size_t i = 0; i < messages.messages.size(); ++i) {
      const bool broken_before =
          i < before_messages.messages.size() && !before_messages.messages[i].problem.empty();
      if (!broken_before) {
        EXPECT_EQ(messages.messages[i].problem, "") << "header " << i + 1;
      }
    }

    // The companion tool's check sees what the row did to the base and nothing else: each of its
    // findings names the file at fault, or is the index one entry behind that a failed index
    // write leaves. A directory in a file's place stays, and is always found.
    const ProcessResult check = check_base_tool(base.root());
    const std::string faulted = fs::path(c.file).filename().string();
    const std::string behind =
        index_one_behind_line(base, c.setup.conference, messages.index.size());
    std::istringstream findings(check.out);
    for (std::string line; std::getline(findings, line);)
      EXPECT_TRUE(line.find(faulted) != std::string::npos || line + "\n" == behind) << line;
    if (c.fault == Fault::directory) {
      EXPECT_NE(check.out, "");
    }
    EXPECT_EQ(check.exit_status, check.out.empty() ? 0 : 1) << check.err;
  }
};

TEST_F(Faults, EveryFileOfTheBase) {
  ASSERT_GT(text_block().size(), 20u) << "the text block must cross the limit in its middle";
  // clang-format off
  const std::vector<FaultCase> cases = {
      // SYSDAT1.DAT is read at start-up and rewritten after each message; it is never created.
      {"SYSDAT1.DAT", Fault::missing, "Unable to open: SYSDAT1.DAT\n", 1, Reached::nothing},
      {"SYSDAT1.DAT", Fault::short_file, "Disk read error: SYSDAT1.DAT\n", 1, Reached::nothing,
       {.transfer = "read 10 of 256 bytes at offset 0"}},
      {"SYSDAT1.DAT", Fault::directory, "Unable to open: SYSDAT1.DAT\n", 1, Reached::nothing},
      {"SYSDAT1.DAT", Fault::full_device, "Unable to open: SYSDAT1.DAT\n", 1, Reached::nothing,
       {.why = "a device is no regular file: refused when start-up reads the system record"}},

      // MCONF.DAT: counted at start-up, its record read and rewritten for every message.
      // Without a whole record there is no conference 1, which is found before the copy.
      {"MWORK/MCONF.DAT", Fault::missing, POSTING + "Invalid conference number!\n", 1,
       Reached::nothing, {.created_empty = true}},
      {"MWORK/MCONF.DAT", Fault::short_file, POSTING + "Invalid conference number!\n", 1,
       Reached::nothing},
      {"MWORK/MCONF.DAT", Fault::directory, "Unable to open: MCONF.DAT\n", 1, Reached::nothing},
      {"MWORK/MCONF.DAT", Fault::write_limit, POSTING + "Disk write error: MCONF.DAT\n", 1,
       Reached::text,
       {.why = "conference 2's record begins at the limit, past its small text file",
        .conference = 2, .limit = 256, .transfer = "wrote 0 of 256 bytes at offset 256"}},

      // FAREA.DAT is only counted; its count sizes every user's record in USERS.SUP, so without
      // its records USERS.SUP no longer divides into whole records: the message is posted and the
      // sender credited, the recipient's count in USERS.SUP is left alone.
      {"MWORK/FAREA.DAT", Fault::missing, POSTED, 0, Reached::all,
       {.created_empty = true, .recipient_credited = false}},
      {"MWORK/FAREA.DAT", Fault::short_file, POSTED, 0, Reached::all,
       {.recipient_credited = false}},
      {"MWORK/FAREA.DAT", Fault::directory, "Unable to open: FAREA.DAT\n", 1, Reached::nothing},
      {"MWORK/FAREA.DAT", Fault::write_limit, POSTED, 0, Reached::all,
       {.why = "never written: a limit below its 2560 bytes does not touch the run",
        .limit = 2048}},

      // USERS.DAT: counted at start-up, the sender's record rewritten for every message. Without
      // a whole record it holds no users, and nobody is credited.
      {"MWORK/USERS.DAT", Fault::missing, POSTED, 0, Reached::all,
       {.created_empty = true, .credited = false}},
      {"MWORK/USERS.DAT", Fault::short_file, POSTED, 0, Reached::all, {.credited = false}},
      {"MWORK/USERS.DAT", Fault::directory, "Unable to open: USERS.DAT\n", 1, Reached::nothing},
      {"MWORK/USERS.DAT", Fault::write_limit, POSTING + "Disk write error: USERS.DAT\n", 1,
       Reached::message,
       {.why = "the sender's record begins at the limit, past the new header's end at 478",
        .limit = 512, .transfer = "wrote 0 of 256 bytes at offset 512"}},

      // USERS.SUP: opened at start-up, the recipient's record rewritten for every message. An
      // empty one passes start-up and fails when the recipient is looked up in it.
      {"MWORK/USERS.SUP", Fault::missing, POSTING + "Disk read error: USERS.SUP\n", 1,
       Reached::sender, {.created_empty = true, .transfer = "read 0 of 34 bytes at offset 782"}},
      {"MWORK/USERS.SUP", Fault::short_file, POSTED, 0, Reached::all,
       {.recipient_credited = false}},
      {"MWORK/USERS.SUP", Fault::directory, "Unable to open: USERS.SUP\n", 1, Reached::nothing},
      {"MWORK/USERS.SUP", Fault::write_limit, POSTING + "Disk write error: USERS.SUP\n", 1,
       Reached::sender,
       {.why = "the recipient's record begins at the limit, past the sender's record's end at "
               "768",
        .limit = 782, .transfer = "wrote 0 of 34 bytes at offset 782"}},

      // USERS.IDX and ALIAS.IDX are loaded at start-up and never written.
      {"MWORK/USERS.IDX", Fault::missing, "Disk read error: USERS.IDX\n", 1, Reached::nothing,
       {.created_empty = true, .transfer = "read 0 of 144 bytes at offset 0"}},
      {"MWORK/USERS.IDX", Fault::short_file, "Disk read error: USERS.IDX\n", 1, Reached::nothing,
       {.transfer = "read 10 of 144 bytes at offset 0"}},
      {"MWORK/USERS.IDX", Fault::directory, "Unable to open: USERS.IDX\n", 1, Reached::nothing},
      {"MWORK/USERS.IDX", Fault::write_limit, POSTED, 0, Reached::all,
       {.why = "never written: padded beyond its entries to more than the limit",
        .limit = 2048, .grow_to = 4096}},
      {"MWORK/ALIAS.IDX", Fault::missing, "Disk read error: ALIAS.IDX\n", 1, Reached::nothing,
       {.created_empty = true, .transfer = "read 0 of 144 bytes at offset 0"}},
      {"MWORK/ALIAS.IDX", Fault::short_file, "Disk read error: ALIAS.IDX\n", 1, Reached::nothing,
       {.transfer = "read 10 of 144 bytes at offset 0"}},
      {"MWORK/ALIAS.IDX", Fault::directory, "Unable to open: ALIAS.IDX\n", 1, Reached::nothing},
      {"MWORK/ALIAS.IDX", Fault::write_limit, POSTED, 0, Reached::all,
       {.why = "never written: padded beyond its entries to more than the limit",
        .limit = 2048, .grow_to = 4096}},

      // The conference's files, each holding the earlier message.
      {"MWORK/M0001.TXT", Fault::missing, POSTED, 0, Reached::all, {.created_empty = true}},
      {"MWORK/M0001.TXT", Fault::short_file, POSTED, 0, Reached::all},
      {"MWORK/M0001.TXT", Fault::directory, POSTING + "Unable to open: Conference TXT file\n", 1,
       Reached::copied},
      {"MWORK/M0001.TXT", Fault::write_limit, POSTING + "Disk write error: Conference TXT file\n",
       1, Reached::copied,
       {.why = "padded up to the limit: the block's first write fails",
        .limit = 4096, .grow_to = 4096, .transfer = "wrote 0 of 75 bytes at offset 4096"}},
      {"MWORK/M0001.TXT", Fault::write_limit, POSTING + "Disk write error: Conference TXT file\n",
       1, Reached::part_of_text,
       {.why = "padded to 20 bytes below the limit: the block is cut after its 20th byte",
        .limit = 4096, .grow_to = 4096 - 20, .transfer = "wrote 20 of 75 bytes at offset 4076"}},
      {"MWORK/M0001.PTR", Fault::missing, POSTED, 0, Reached::all, {.created_empty = true}},
      {"MWORK/M0001.PTR", Fault::short_file, POSTED, 0, Reached::all},
      {"MWORK/M0001.PTR", Fault::directory, POSTING + "Unable to open: Conference PTR file\n", 1,
       Reached::copied},
      {"MWORK/M0001.PTR", Fault::write_limit, POSTING + "Disk write error: Conference PTR file\n",
       1, Reached::number,
       {.why = "after two messages the third header begins at the limit, past MCONF.DAT's record",
        .earlier_postings = 2, .limit = 478, .transfer = "wrote 0 of 239 bytes at offset 478"}},
      {"MWORK/M0001.IDX", Fault::missing, POSTED, 0, Reached::all, {.created_empty = true}},
      {"MWORK/M0001.IDX", Fault::short_file, POSTED, 0, Reached::all},
      {"MWORK/M0001.IDX", Fault::directory, POSTING + "Unable to open: Conference IDX file\n", 1,
       Reached::copied},
      {"MWORK/M0001.IDX", Fault::full_device, POSTING + "Unable to open: Conference IDX file\n", 1,
       Reached::copied,
       {.why = "a device is no regular file: refused before the text block is written"}},
      {"MWORK/M0002.IDX", Fault::full_device, POSTING + "Unable to open: Conference IDX file\n", 1,
       Reached::copied,
       {.why = "the first message of a conference: nothing of it is written either",
        .conference = 2, .earlier_postings = 0}},
  };
  // clang-format on
  int left_out = 0;
  for (const FaultCase& c : cases) {
    // Windows has no file-size limit to put a child under and no /dev/full: the rows of those
    // faults are Linux's alone.
    const bool only_on_linux = c.fault == Fault::write_limit || c.fault == Fault::full_device;
    if (WINDOWS && only_on_linux) {
      ++left_out;
      continue;
    }
    run_case(c);
  }
  if (left_out > 0)
    std::cout << left_out << " rows left out here: " << linux_only::FILE_SIZE_LIMIT << "; "
              << linux_only::DEVICES << "\n";
}

}  // namespace
}  // namespace vornak::test
