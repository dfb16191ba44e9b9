// vornak-base check over whole bases: clean ones, and a table of bases with one fault each, built
// by the fixture builder and posted into by the poster itself. Each row states the check's output
// exactly, and the check must leave every byte of the base as it found it.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "codec/crc32.hpp"
#include "msgbase/records.hpp"
#include "support/base_check.hpp"
#include "support/bbs_fixture.hpp"
#include "support/bytes.hpp"
#include "support/files.hpp"
#include "support/held_lock.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"
#include "support/windows_skip.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

// A FIFO at path; Windows has none (linux_only::DEVICES), and its row is left out there.
bool make_fifo(const std::string& path) {
#if defined(_WIN32)
  // Marks the parameter as used, so that this branch compiles without a warning about it.
  static_cast<void>(path);
  // The table skips its FIFO row on Windows, so this result never reaches that row's assertion.
  return false;
#else
  // mkfifo fails when the path exists, so the caller has to remove the old file first.
  return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

// Two messages in conference 1, numbered 42 and 43: the first stored raw, the second compressed.
const std::vector<std::string> RAW_TIC = {"Area CHECKS", "File RAW.ZIP", "Desc one line"};
// The repeated phrases are there to make the poster store this text compressed; the row that cuts
// a compressed block short asserts that it did.
const std::vector<std::string> PACKED_TIC = {
    "Area CHECKS", "File PACKED.ZIP", "Desc a text that repeats, a text that repeats",
    "Desc a text that repeats, a text that repeats", "Desc a text that repeats, a text that"};

// The findings in the table rest on these values: two users give two entries in each user index,
// enabled aliases make ALIAS.IDX a required file, and a highest number of 41 makes the posted
// messages 42 and 43.
FixtureOptions check_options() {
  FixtureOptions options;
  options.users = {{"Sysop", "Op"}, {"Vornak Registered", ""}};
  options.alias_enable = true;
  options.high_message_numbers = {41};
  return options;
}

// The base after the poster has posted both messages into conference 1.
void post_messages(const BbsFixture& base) {
  const TempDir inbound;
  // The .tic files are taken in the order of their names.
  for (const auto& [tic_name, lines] :
       {std::pair{"A.TIC", RAW_TIC}, std::pair{"B.TIC", PACKED_TIC}}) {
    write_file(inbound.path() + "/" + tic_name, tic_file(lines));
    // The second line is the File line, and substr(5) drops "File " from it: "File RAW.ZIP" gives
    // RAW.ZIP. The announced file is written next to its .tic.
    write_file(inbound.path() + "/" + lines.at(1).substr(5), "the announced file");
  }
  const ProcessResult run =
      run_process({VORNAK_BIN, "Sysop", "1", base.root(), inbound.path(), "CHECKS"});
  // A fatal assertion needs a function that returns void, and it ends this function only.
  ASSERT_EQ(run.exit_status, 0) << run.out;
}

// hex_text gives the new bytes in the order they have on disk, low byte first: "00 00 01 00"
// stands for 65536 and "63 00 00 00" for 99. The whole file is read, changed in memory and written
// back.
void patch_file(const BbsFixture& base, const std::string& relative, std::size_t offset,
                const std::string& hex_text) {
  write_file(base.path(relative), patched(base.file_bytes(relative), offset, hex_text));
}

void append_to(const BbsFixture& base, const std::string& relative, const std::string& bytes) {
  write_file(base.path(relative), base.file_bytes(relative) + bytes);
}

// Eight digits and the closing NUL fill the nine characters. Small values are padded, so 0x1A2B
// gives 00001A2B, the form in which the check prints checksums.
std::string hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// Entries count from 1 and take 6 bytes: a 4-byte checksum, then a 2-byte user number. Entry 2
// thus starts at byte 6. The index is read anew at each call, so the result shows any damage done
// before.
std::uint32_t checksum_of_entry(const BbsFixture& base, const char* index, int entry) {
  return record_from<UserIndexEntry>(base.file_bytes(std::string("MWORK/") + index),
                                     static_cast<std::size_t>(entry - 1) * 6)
      .name_checksum.value();
}

// The text offset of header n of conference 1.
std::uint32_t text_offset(const BbsFixture& base, int header) {
  // Headers count from 1, so header 2 starts one header size into the file. A header of 0 would
  // turn into a huge offset in the cast.
  return record_from<MessageHeader>(base.file_bytes("MWORK/M0001.PTR"),
                                    static_cast<std::size_t>(header - 1) * MESSAGE_HEADER_SIZE)
      .text_offset.value();
}

// The base is checked twice, once with no messages and once after the demo's files were posted.
TEST(VornakBaseCheck, AFreshBaseAndOneAfterTheDemoAreClean) {
  const TempDir work;
  const std::string bbs = work.path() + "/bbs";
  ASSERT_EQ(run_process({VORNAK_BASE_BIN, "init", bbs}).exit_status, 0);
  ProcessResult check = check_base_tool(bbs);
  EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "");

  const std::string inbound = work.path() + "/inbound";
  // The run works on a copy, so the demo directory in the source tree stays as it is.
  fs::copy(std::string(VORNAK_SOURCE_DIR) + "/demo/inbound", inbound);
  const ProcessResult demo = run_process({VORNAK_BIN, "Sysop", "1", bbs, inbound, "DEMOFILES"});
  ASSERT_EQ(demo.exit_status, 0) << demo.out;
  // Without a stored header the second check would only repeat the first one on an empty base.
  ASSERT_FALSE(fs::is_empty(bbs + "/MWORK/M0001.PTR"));
  check = check_base_tool(bbs);
  EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, "");
}

// A DOS emulator may keep the base in small letters; the check finds its files as the poster does.
TEST(VornakBaseCheck, ABaseInSmallLettersIsClean) {
  FixtureOptions options = check_options();
  options.lower_case_names = true;
  const BbsFixture base(options);
  post_messages(base);
  // The path joins a directory in small letters to a file name in capitals, so the check meets
  // both spellings in one base.
  ASSERT_TRUE(fs::exists(base.path("mwork/M0001.PTR")));
  const ProcessResult check = check_base_tool(base.root());
  EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "");
}

// Each row names one fault, makes it in a base of its own and states the lines the check must
// print for it. The comparison is exact, so a fault that set off a second finding would fail its
// row; some rows therefore change two places to keep the rest of the base consistent.
TEST(VornakBaseCheck, FindsTheOneFaultOfEachBase) {
  struct Case {
    const char* name;
    // Runs after the messages were posted and before the snapshot is taken.
    std::function<void(const BbsFixture&)> damage;
    // The findings, each after the base directory and "/", one per line; empty for a clean base.
    std::function<std::vector<std::string>(const BbsFixture&)> findings;
  };
  using Lines = std::vector<std::string>;
  // The findings are functions of the base because some lines quote sizes, checksums or offsets
  // that are known only once the messages are posted and the damage is done.
  const Case cases[] = {
      {"as posted", [](const BbsFixture&) {}, [](const BbsFixture&) { return Lines{}; }},
      {"SYSDAT1.DAT missing", [](const BbsFixture& b) { fs::remove(b.path("SYSDAT1.DAT")); },
       [](const BbsFixture&) { return Lines{"SYSDAT1.DAT: missing"}; }},
      {"SYSDAT1.DAT short",
       [](const BbsFixture& b) { fs::resize_file(b.path("SYSDAT1.DAT"), 100); },
       [](const BbsFixture&) {
         return Lines{"SYSDAT1.DAT: its 256-byte record: ends at byte 100, before byte 256"};
       }},
      {"MCONF.DAT a directory",
       [](const BbsFixture& b) {
         fs::remove(b.path("MWORK/MCONF.DAT"));
         fs::create_directory(b.path("MWORK/MCONF.DAT"));
       },
       [](const BbsFixture&) { return Lines{"MWORK/MCONF.DAT: is a directory, not a file"}; }},
      {"MCONF.DAT with a partial record",
       [](const BbsFixture& b) { append_to(b, "MWORK/MCONF.DAT", std::string(10, 'x')); },
       [](const BbsFixture&) {
         // Three conferences of 256 bytes make 768 bytes, and the ten added ones make 778.
         return Lines{
             "MWORK/MCONF.DAT: 778 bytes: no whole number of 256-byte records (10 bytes "
             "of a partial record at the end)"};
       }},
      {"FAREA.DAT missing", [](const BbsFixture& b) { fs::remove(b.path("MWORK/FAREA.DAT")); },
       [](const BbsFixture&) { return Lines{"MWORK/FAREA.DAT: missing"}; }},
      {"USERS.DAT a FIFO",
       [](const BbsFixture& b) {
         fs::remove(b.path("MWORK/USERS.DAT"));
         // A plain open of a FIFO for reading waits until a writer comes, so a check that opened
         // it that way would hang here instead of reporting it.
         ASSERT_TRUE(make_fifo(b.path("MWORK/USERS.DAT")));
       },
       [](const BbsFixture&) { return Lines{"MWORK/USERS.DAT: is not a regular file"}; }},
      {"USERS.SUP with a stray byte",
       [](const BbsFixture& b) { append_to(b, "MWORK/USERS.SUP", "x"); },
       [](const BbsFixture&) {
         // Two users at 34 bytes each make 68 bytes, and the stray one makes 69.
         return Lines{
             "MWORK/USERS.SUP: 69 bytes: no whole number of the 34-byte records that "
             "the 3 conferences of MCONF.DAT and the 2 file areas of FAREA.DAT give"};
       }},
      {"USERS.SUP one user short",
       [](const BbsFixture& b) { fs::resize_file(b.path("MWORK/USERS.SUP"), 34); },
       [](const BbsFixture&) {
         // The 34 bytes left are one whole record, so the size divides evenly and only the
         // comparison with the number of users shows the loss.
         return Lines{
             "MWORK/USERS.SUP: holds 1 records of the 34-byte records that the 3 "
             "conferences of MCONF.DAT and the 2 file areas of FAREA.DAT give, for the 2 "
             "users of USERS.DAT"};
       }},
      {"USERS.IDX out of order",
       [](const BbsFixture& b) {
         const std::string idx = b.file_bytes("MWORK/USERS.IDX");
         // Swaps the two 6-byte entries. Both still name existing users, so the order alone is
         // wrong.
         write_file(b.path("MWORK/USERS.IDX"), idx.substr(6, 6) + idx.substr(0, 6));
       },
       [](const BbsFixture& b) {
         return Lines{"MWORK/USERS.IDX: not sorted: entry 2's checksum " +
                      hex32(checksum_of_entry(b, "USERS.IDX", 2)) + " is below entry 1's " +
                      hex32(checksum_of_entry(b, "USERS.IDX", 1))};
       }},
      {"USERS.IDX an entry short",
       [](const BbsFixture& b) { fs::resize_file(b.path("MWORK/USERS.IDX"), 6); },
       [](const BbsFixture&) {
         return Lines{"MWORK/USERS.IDX: holds 1 entries for the 2 users of USERS.DAT"};
       }},
      {"ALIAS.IDX naming a user past USERS.DAT",
       [](const BbsFixture& b) { patch_file(b, "MWORK/ALIAS.IDX", 6 + 4, "03 00"); },
       [](const BbsFixture&) {
         // Byte 10 is where entry 2 keeps its user number, after the four bytes of its checksum;
         // 03 00 makes it 3 in a base of two users.
         return Lines{
             "MWORK/ALIAS.IDX: 1 entries name users outside the 2 of USERS.DAT (the "
             "first: entry 2 names user 3)"};
       }},
      {"ALIAS.IDX missing while aliases are enabled",
       [](const BbsFixture& b) { fs::remove(b.path("MWORK/ALIAS.IDX")); },
       [](const BbsFixture&) { return Lines{"MWORK/ALIAS.IDX: missing"}; }},
      {"a header with a partial header behind it",
       [](const BbsFixture& b) { append_to(b, "MWORK/M0001.PTR", std::string(10, '\0')); },
       [](const BbsFixture&) {
         // Two headers of 239 bytes make 478 bytes; the ten zero bytes bring the file to 488.
         return Lines{
             "MWORK/M0001.PTR: 488 bytes: no whole number of 239-byte records (10 "
             "bytes of a partial record at the end)"};
       }},
      {"a text offset past M0001.TXT's end",
       [](const BbsFixture& b) { patch_file(b, "MWORK/M0001.PTR", 239 + 146, "00 00 01 00"); },
       [](const BbsFixture& b) {
         // The patch at 239 + 146 hits the text offset of header 2 and sets it to 65536, far
         // behind the end of this small text file.
         return Lines{
             "MWORK/M0001.TXT: header 2 of MWORK/M0001.PTR (message 43): the text block "
             "at offset 65536 lies past the file's end (" +
             std::to_string(b.file_bytes("MWORK/M0001.TXT").size()) + " bytes)"};
       }},
      {"a compressed block cut short within its stored length",
       [](const BbsFixture& b) {
         const std::uint32_t second = text_offset(b, 2);
         const std::string txt = b.file_bytes("MWORK/M0001.TXT");
         // A block starts with a 2-byte stored length and a 2-byte storage flag, and the flag is 1
         // for compressed text. A raw text cut the same way would not give the finding below.
         ASSERT_EQ(txt[second + 2], 1) << "the second text must be stored compressed";
         // The block loses its last 3 bytes and its length field is lowered to match, so that it
         // still ends exactly at the file's end and only the compressed text inside is incomplete.
         // With 300 bytes and a block at 100, the length becomes 300 - 100 - 4 - 3 = 193, and 100
         // + 4 + 193 is the new size, 297.
         const auto stored = static_cast<std::uint16_t>(txt.size() - second - 4 - 3);
         write_file(b.path("MWORK/M0001.TXT"),
                    patched(txt.substr(0, txt.size() - 3), second, hex(le16(stored))));
       },
       [](const BbsFixture& b) {
         return Lines{
             "MWORK/M0001.TXT: header 2 of MWORK/M0001.PTR (message 43): the text block "
             "at offset " +
             std::to_string(text_offset(b, 2)) + " ends before its compressed text is complete"};
       }},
      {"a block of an unknown storage flag",
       [](const BbsFixture& b) { patch_file(b, "MWORK/M0001.TXT", 2, "07 00"); },
       [](const BbsFixture&) {
         // The first message's block begins at offset 0, so its flag lies at byte 2.
         return Lines{
             "MWORK/M0001.TXT: header 1 of MWORK/M0001.PTR (message 42): the text block "
             "at offset 0 has the unknown storage flag 7"};
       }},
      {"M0001.TXT missing", [](const BbsFixture& b) { fs::remove(b.path("MWORK/M0001.TXT")); },
       [](const BbsFixture&) {
         return Lines{"MWORK/M0001.TXT: missing, but MWORK/M0001.PTR holds 2 headers"};
       }},
      {"an index entry naming another message",
       [](const BbsFixture& b) { patch_file(b, "MWORK/M0001.IDX", 16 + 8, "63 00 00 00"); },
       [](const BbsFixture&) {
         // An index entry takes 16 bytes: two 4-byte checksums, then the message number at byte 8.
         // Entry 2's number is thus at byte 24, and 63 hex is 99.
         return Lines{
             "MWORK/M0001.IDX: entry 2 names message 99, but header 2 of "
             "MWORK/M0001.PTR holds message 43"};
       }},
      {"an index entry with another name's checksum",
       [](const BbsFixture& b) {
         // Replaces the second checksum of entry 1 and leaves its message number alone, so the
         // entry still belongs to header 1 by number but not by name.
         patch_file(b, "MWORK/M0001.IDX", 4, hex(le32(name_crc32("All"))));
       },
       [](const BbsFixture&) {
         return Lines{
             "MWORK/M0001.IDX: entry 1: its checksums are not those of header 1's names "
             "in MWORK/M0001.PTR"};
       }},
      {"two messages of one number",
       [](const BbsFixture& b) {
         // The number is changed in the header and in the index entry alike. With one of them left
         // at 43 the check would find a mismatch between the two files instead of a repeated
         // number.
         patch_file(b, "MWORK/M0001.PTR", 239 + 150, hex(le32(42)));
         patch_file(b, "MWORK/M0001.IDX", 16 + 8, hex(le32(42)));
       },
       [](const BbsFixture&) {
         return Lines{"MWORK/M0001.IDX: entry 2 names message 42, not above entry 1's 42"};
       }},
      {"the index one entry behind",
       [](const BbsFixture& b) { fs::resize_file(b.path("MWORK/M0001.IDX"), 16); },
       [](const BbsFixture& b) {
         std::string line = index_one_behind_line(b, 1, 1);
         // The helper gives a complete output line. Its newline and the leading base directory
         // with its slash are taken off here, because the loop below puts both back.
         line.pop_back();
         return Lines{line.substr(b.root().size() + 1)};
       }},
      {"the index two entries behind",
       [](const BbsFixture& b) { fs::resize_file(b.path("MWORK/M0001.IDX"), 0); },
       [](const BbsFixture&) {
         // An index that lags by two entries gets this plain count, not the line for an index one
         // entry behind.
         return Lines{"MWORK/M0001.IDX: 0 entries for the 2 headers of MWORK/M0001.PTR"};
       }},
      {"high_message_number below the highest header",
       [](const BbsFixture& b) { patch_file(b, "MWORK/MCONF.DAT", 102, hex(le32(42))); },
       [](const BbsFixture&) {
         // Conference 1 has the first record of MCONF.DAT, so byte 102 of the file is its
         // high_message_number. The value 42 still covers the first message but not the second,
         // 43.
         return Lines{
             "MWORK/MCONF.DAT: conference 1: high_message_number 42 is below message 43 "
             "of MWORK/M0001.PTR"};
       }},
      {"a temporary file of an interrupted copy",
       [](const BbsFixture& b) {
         // The name has the form of a copy's temporary: a dot, the final name, 16 hex digits and
         // .tmp. The check takes RAW.ZIP from its middle, and no process holds a lock on the file.
         write_file(b.path("MWORK/.RAW.ZIP.0123456789abcdef.tmp"), "half a copy");
       },
       [](const BbsFixture&) {
         return Lines{
             "MWORK/.RAW.ZIP.0123456789abcdef.tmp: a hidden temporary file left by an "
             "interrupted copy of RAW.ZIP; nothing refers to it, and it can be removed"};
       }},
  };
  for (const Case& c : cases) {
    // The row is picked out by its name, so the two strings must stay the same.
    if (WINDOWS && std::string_view(c.name) == "USERS.DAT a FIFO") continue;
    SCOPED_TRACE(c.name);
    // A new base for each row keeps one row's damage out of the next.
    const BbsFixture base(check_options());
    post_messages(base);
    c.damage(base);
    // Taken after the damage, so that a difference found at the end can come only from the check.
    const Snapshot before = base.snapshot();
    const ProcessResult check = check_base_tool(base.root());

    std::string expected;
    // The lines are joined in the order the row gives them, and the check must print them in that
    // order.
    for (const std::string& line : c.findings(base)) expected += base.root() + "/" + line + "\n";
    EXPECT_EQ(check.out, expected);
    EXPECT_EQ(check.exit_status, expected.empty() ? 0 : 1);
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(first_difference(before, base.snapshot()), "") << "the check wrote to the base";
  }
}

// Copies and moves hold a lock on their temporary while they write it: one that nobody holds was
// left by a killed run, in MWORK or in the done directory, which check looks into when asked.
TEST(VornakBaseCheck, TemporariesThatNobodyHoldsAreFoundInMworkAndTheDoneDirectory) {
  const BbsFixture base(check_options());
  post_messages(base);
  const TempDir done;
  const std::string live = base.path("MWORK/.LIVE.ZIP.0123456789abcdef.tmp");
  write_file(live, "a copy under way");
  // The lock lasts until the end of the test, so in all four rows .LIVE.ZIP counts as a copy under
  // way and must not be reported.
  const HeldLock live_copy(live);
  ASSERT_TRUE(live_copy.held());
  write_file(done.path() + "/.A.TIC.0123456789abcdef.tmp", "half a move");
  // A finished file beside the temporary, which the check must pass over. The last row also uses
  // it as a path that is no directory.
  write_file(done.path() + "/A.TIC", "a .tic that was moved");
  const std::string killed_copy = base.path("MWORK/.RAW.ZIP.fedcba9876543210.tmp");
  write_file(killed_copy, "half a copy");

  struct Case {
    std::vector<std::string> arguments;
    std::string findings;
  };
  const std::string copy_finding = killed_copy +
                                   ": a hidden temporary file left by an interrupted copy of "
                                   "RAW.ZIP; nothing refers to it, and it can be removed\n";
  // The finding in MWORK comes first in each row, whatever the second argument is. Without that
  // argument the temporary in the done directory goes unreported, and a path that is missing or no
  // directory is a finding of its own.
  const Case cases[] = {
      {{base.root()}, copy_finding},
      {{base.root(), done.path()},
       copy_finding + done.path() +
           "/.A.TIC.0123456789abcdef.tmp: a hidden temporary file left by an interrupted move of "
           "A.TIC; nothing refers to it, and it can be removed\n"},
      {{base.root(), done.path() + "/nothing"}, copy_finding + done.path() + "/nothing: missing\n"},
      {{base.root(), done.path() + "/A.TIC"},
       copy_finding + done.path() + "/A.TIC: is not a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    std::vector<std::string> argv = {VORNAK_BASE_BIN, "check"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult check = run_process(argv);
    EXPECT_EQ(check.out, c.findings);
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.exit_status, 1);
  }
}

// A backup owned by another user, or a base on a read-only disk: check, list and read see what
// they see as root, since they open every file for reading only.
TEST(VornakBaseCheck, ABaseThatMayOnlyBeReadIsReadAsRootReadsIt) {
  VORNAK_SKIP_ON_WINDOWS(test::linux_only::OWNERSHIP);
#if !defined(_WIN32)
  // Root is needed both to start a process as another user and to mount.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  constexpr unsigned NOBODY = 65534;
  const TempDir work;
  FixtureOptions options = check_options();
  const BbsFixture base(work.path() + "/bbs", options);
  post_messages(base);
  // A finding to compare, besides the clean parts.
  patch_file(base, "MWORK/MCONF.DAT", 102, hex(le32(42)));
  // Lets the other user pass through the work directory to reach the base inside it.
  ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
  for (const auto& entry : fs::recursive_directory_iterator(base.root()))
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0555) : fs::perms(0444));
  // The recursive iterator gives what lies below its starting directory but not that directory, so
  // the base's root is set on its own.
  fs::permissions(base.root(), fs::perms(0555));
  const Snapshot before = base.snapshot();

  const std::vector<std::vector<std::string>> commands = {
      {"check", base.root()}, {"list", base.root(), "1"}, {"read", base.root(), "1", "43"}};
  ChildLimits as_nobody;
  as_nobody.user_id = NOBODY;
  const ProgramsForAnyUser programs;
  // An empty answer means that the user can run the program. Checked first, so that a program out
  // of reach is not mistaken for a base that cannot be read.
  ASSERT_EQ(why_user_cannot_run(programs.vornak_base(), NOBODY), "");
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front());
    std::vector<std::string> argv = {VORNAK_BASE_BIN};
    argv.insert(argv.end(), command.begin(), command.end());
    // Root's run on the same base is the reference. Only the program path and the user change for
    // the second run, so the outputs can be compared byte for byte.
    const ProcessResult as_root = run_process(argv);
    ASSERT_EQ(as_root.err, "");
    argv.front() = programs.vornak_base();
    const ProcessResult as_reader = run_process(argv, {}, {}, as_nobody);
    EXPECT_EQ(as_reader.out, as_root.out);
    EXPECT_EQ(as_reader.err, "");
    EXPECT_EQ(as_reader.exit_status, as_root.exit_status);
    // The lowered high_message_number gives check its one finding and so status 1, while list and
    // read are not concerned by it and end with 0.
    EXPECT_EQ(as_root.exit_status, command.front() == "check" ? 1 : 0);
  }
  EXPECT_EQ(first_difference(before, base.snapshot()), "");

  // The same base through a read-only bind mount, where the kernel refuses every write.
  const std::string mounted = work.path() + "/mounted";
  fs::create_directory(mounted);
  if (::mount(base.root().c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mount here: the permission case stands alone";
  // Linux ignores the read-only flag on the call that makes a bind mount, so a second call
  // remounts it. The result is kept and asserted only after the unmount, since a fatal assertion
  // here would leave the mount in place.
  const bool read_only =
      ::mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  const ProcessResult check = run_process({VORNAK_BASE_BIN, "check", mounted});
  const ProcessResult list = run_process({VORNAK_BASE_BIN, "list", mounted, "1"});
  ::umount2(mounted.c_str(), MNT_DETACH);
  ASSERT_TRUE(read_only);
  // The finding names the file by the directory the check was given, so it starts with the mount
  // point and not with the base's own path.
  EXPECT_EQ(check.out, mounted +
                           "/MWORK/MCONF.DAT: conference 1: high_message_number 42 is below "
                           "message 43 of MWORK/M0001.PTR\n");
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(list.exit_status, 0) << list.err;
  EXPECT_EQ(list.out, run_process({VORNAK_BASE_BIN, "list", base.root(), "1"}).out);
#endif
}

// A path that does not exist and one that is a regular file are findings too: they come on
// standard output, with status 1.
TEST(VornakBaseCheck, ADirectoryThatHoldsNoBase) {
  const TempDir work;
  const std::string missing = work.path() + "/nothing";
  ProcessResult check = check_base_tool(missing);
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_EQ(check.out, missing + ": missing\n");
  const std::string file = work.path() + "/file";
  write_file(file, "");
  check = check_base_tool(file);
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_EQ(check.out, file + ": is not a directory\n");
}

}  // namespace
}  // namespace vornak::test
