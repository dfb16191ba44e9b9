// The journal of --done: its lines, golden, and what a run makes of the lines a killed run left:
// a done line's .tic file is moved without a posting, an intent is looked up in the conference's
// headers, and an entry whose .tic file is not the one that was read is let go.
#include "driver/posting_journal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "codec/crc32.hpp"
#include "support/bbs_fixture.hpp"
#include "support/conference_reader.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace vornak {
namespace {

namespace fs = std::filesystem;

// A posting of conference 3, as a run records it before its text is made.
JournalEntry sample_entry() {
  JournalEntry entry;
  entry.tic_name = "NODE 1.TIC";
  entry.announced_name = "NODEDIFF.Z34";
  entry.conference = 3;
  entry.identity.kind = platform::EntryKind::regular;
  entry.identity.device = 2049;
  entry.identity.inode = 131077;
  entry.identity.size = 118;
  entry.identity.modified_ns = 1766650000123456789;
  entry.crc = 0x0A1B2C3D;
  return entry;
}

TEST(PostingJournal, LinesAreTabSeparatedAndReadBack) {
  JournalEntry entry = sample_entry();
  EXPECT_EQ(
      intent_line(entry),
      "intent\t3\t2049\t131077\t118\t1766650000123456789\t0A1B2C3D\tNODE 1.TIC\tNODEDIFF.Z34\n");
  entry.message_number = 1001;
  EXPECT_EQ(done_line(entry),
            "done\t1001\t3\t2049\t131077\t118\t1766650000123456789\t0A1B2C3D\t"
            "NODE 1.TIC\tNODEDIFF.Z34\n");

  for (const std::string& line : {intent_line(entry), done_line(entry)}) {
    SCOPED_TRACE(line);
    const std::optional<JournalEntry> read = parse_journal_line(line.substr(0, line.size() - 1));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tic_name, entry.tic_name);
    EXPECT_EQ(read->announced_name, entry.announced_name);
    EXPECT_EQ(read->conference, 3);
    EXPECT_TRUE(platform::same_file_unchanged(entry.identity, read->identity));
    EXPECT_EQ(read->crc, entry.crc);
    EXPECT_EQ(read->message_number.has_value(), line.starts_with("done"));
  }
  // A line cut short by a kill, or one of another kind, is no entry.
  const std::string whole = done_line(entry);
  for (const std::string& torn :
       {whole.substr(0, 20), whole.substr(0, whole.find("NODEDIFF")), std::string("moved\tX"),
        std::string("done\tx\t3\t2049\t131077\t118\t1\t0A1B2C3D\tA.TIC\tA.ZIP")})
    EXPECT_FALSE(parse_journal_line(torn)) << torn;
}

// The lines of this release say what the posting stores; the three names are escaped, since a
// subject made from a template may hold a tab or a backslash.
TEST(PostingJournal, LinesSayWhatThePostingStores) {
  JournalEntry entry = sample_entry();
  entry.subject = std::string("Tab") + '\t' + "here " + '\\' + " end";
  entry.block = StoredBlock{207, 0xDEADBEEF};
  EXPECT_EQ(intent_line(entry),
            "posting\t3\t2049\t131077\t118\t1766650000123456789\t0A1B2C3D\t207\tDEADBEEF\t"
            "NODE 1.TIC\tNODEDIFF.Z34\tTab\\there \\\\ end\n");
  entry.message_number = 1001;
  EXPECT_EQ(done_line(entry),
            "posted\t1001\t3\t2049\t131077\t118\t1766650000123456789\t0A1B2C3D\t207\t"
            "DEADBEEF\tNODE 1.TIC\tNODEDIFF.Z34\tTab\\there \\\\ end\n");
  for (const std::string& line : {intent_line(entry), done_line(entry)}) {
    SCOPED_TRACE(line);
    const std::optional<JournalEntry> read = parse_journal_line(line.substr(0, line.size() - 1));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->subject, entry.subject);
    EXPECT_EQ(read->block, entry.block);
    EXPECT_EQ(read->tic_name, entry.tic_name);
    EXPECT_EQ(read->message_number.has_value(), line.starts_with("posted"));
  }
  // An escape that no writer makes, a field missing or one too many: no entry.
  const std::string whole = intent_line(entry);
  for (const std::string& bad :
       {whole.substr(0, whole.size() - 1) + "\\q", whole.substr(0, whole.rfind('\t')),
        whole.substr(0, whole.size() - 1) + "\tmore"})
    EXPECT_FALSE(parse_journal_line(bad)) << bad;
}

// A run killed after a posting's intent leaves a journal such as this one; whether the message is
// in the base decides whether the next run posts the .tic file or only moves it.
class EarlierRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"A", "B"}) {
      test::write_file(tree_.inbound + "/" + name + ".TIC",
                       std::string("Area AREA\r\nFile ") + name + ".ZIP\r\nDesc " + name + "\r\n");
      test::write_file(tree_.inbound + "/" + name + ".ZIP", name);
    }
  }

  std::vector<std::string> job(bool done) const {
    std::vector<std::string> argv = {VORNAK_BIN};
    if (done) argv.insert(argv.end(), {"--done", tree_.done, "--log", tree_.work.path() + "/log"});
    argv.insert(argv.end(), {"Sysop", "1", tree_.base->root(), tree_.inbound, "AREA"});
    return argv;
  }

  JournalEntry entry_for(const std::string& tic) const {
    const std::string path = tree_.inbound + "/" + tic;
    JournalEntry entry;
    entry.tic_name = tic;
    entry.announced_name = tic.substr(0, tic.find('.')) + ".ZIP";
    entry.conference = 1;
    entry.identity = test::status_of(path);
    const std::string bytes = test::read_file(path);
    entry.crc = block_crc32(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
    return entry;
  }

  void leave_journal(const std::string& lines) const {
    test::write_file(tree_.done + "/" + inbound_stem(tree_.inbound) + ".journal", lines);
  }

  std::vector<std::string> subjects() const {
    std::vector<std::string> found;
    for (const test::StoredMessage& m : test::read_conference(*tree_.base, 1).messages)
      found.push_back(field_text(m.header.subject));
    return found;
  }

  test::RunTree tree_;
};

TEST_F(EarlierRun, AnIntentWhoseMessageIsInTheBaseIsMovedNotPostedAgain) {
  // The earlier run posted A and was killed before its done line: A's message is the last one.
  const JournalEntry a = entry_for("A.TIC");
  test::write_file(tree_.inbound + "/B.KEEP", test::read_file(tree_.inbound + "/B.TIC"));
  fs::remove(tree_.inbound + "/B.TIC");
  ASSERT_EQ(test::run_process(job(false)).exit_status, 0);
  fs::rename(tree_.inbound + "/B.KEEP", tree_.inbound + "/B.TIC");
  leave_journal(intent_line(a));

  const test::ProcessResult result = test::run_process(job(true));
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(subjects(), (std::vector<std::string>{"A.TIC", "B.TIC"}));
  EXPECT_TRUE(fs::exists(tree_.done + "/A.TIC"));
  EXPECT_TRUE(fs::exists(tree_.done + "/B.TIC"));
  EXPECT_NE(test::read_file(tree_.work.path() + "/log")
                .find("journal: A.TIC was posted as message 1 of conference 1 by an earlier run"),
            std::string::npos);
  EXPECT_EQ(test::read_file(tree_.done + "/" + inbound_stem(tree_.inbound) + ".journal"), "");
}

TEST_F(EarlierRun, AnIntentWithoutItsMessageIsPostedAndAStaleEntryIsLetGo) {
  // A's posting died before its header; B's done line names a B.TIC that has since been
  // delivered anew (another size): both are posted now.
  JournalEntry b = entry_for("B.TIC");
  b.identity.size += 1;
  b.message_number = 7;
  leave_journal(intent_line(entry_for("A.TIC")) + done_line(b));

  const test::ProcessResult result = test::run_process(job(true));
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(subjects(), (std::vector<std::string>{"A.TIC", "B.TIC"}));
  EXPECT_TRUE(fs::exists(tree_.done + "/A.TIC"));
  EXPECT_TRUE(fs::exists(tree_.done + "/B.TIC"));
}

TEST_F(EarlierRun, ADoneLineMovesItsTicWithoutAPosting) {
  leave_journal([&] {
    JournalEntry a = entry_for("A.TIC");
    a.message_number = 41;
    return done_line(a) + "intent\t1\t2";  // and a line cut short
  }());
  const test::ProcessResult result = test::run_process(job(true));
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(subjects(), (std::vector<std::string>{"B.TIC"}));
  EXPECT_TRUE(fs::exists(tree_.done + "/A.TIC"));
  EXPECT_EQ(result.err, "vornak: warning: " + tree_.done + "/" + inbound_stem(tree_.inbound) +
                            ".journal: 1 line(s) cut short by a run that was stopped in the "
                            "middle of writing them, passed over\n");
  // Standard output shows only the .tic file this run posted.
  EXPECT_EQ(result.out.find("Reading... A.TIC"), std::string::npos);
}

// A dry run reads the journal too, without the lock: it shows what the real run will do, which
// leaves alone a .tic file that an earlier run posted.
TEST_F(EarlierRun, ADryRunLeavesAloneWhatTheRealRunWouldOnlyMove) {
  JournalEntry a = entry_for("A.TIC");
  a.message_number = 41;
  leave_journal(done_line(a));
  // Everything but the log, which the job keeps.
  const auto files = [&] {
    test::Snapshot all = test::snapshot_of(tree_.work.path());
    all.erase("log");
    return all;
  };
  const test::Snapshot before = files();
  std::vector<std::string> dry_job = job(true);
  dry_job.insert(dry_job.begin() + 1, "--dry-run");
  const test::ProcessResult dry = test::run_process(dry_job);
  EXPECT_EQ(test::first_difference(before, files()), "");
  const test::ProcessResult real = test::run_process(job(true));
  EXPECT_EQ(dry.out, real.out);
  EXPECT_EQ(dry.exit_status, real.exit_status);
  EXPECT_EQ(dry.err, "vornak: would post B.TIC into conference 1: B.ZIP, 1 bytes\n");
  EXPECT_EQ(subjects(), (std::vector<std::string>{"B.TIC"}));
}

// A journal left by the release before, under the name it gave (the CRC of the inbound's path as
// written): settled after the upgrade like this release's own, then removed.
TEST_F(EarlierRun, AJournalOfTheReleaseBeforeIsSettledAndRemoved) {
  JournalEntry a = entry_for("A.TIC");
  a.message_number = 41;
  const std::string legacy = tree_.done + "/" + path_stem(tree_.inbound) + ".journal";
  ASSERT_NE(path_stem(tree_.inbound), inbound_stem(tree_.inbound));
  test::write_file(legacy, done_line(a));
  const test::ProcessResult result = test::run_process(job(true));
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(subjects(), (std::vector<std::string>{"B.TIC"}));
  EXPECT_TRUE(fs::exists(tree_.done + "/A.TIC"));
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(test::read_file(tree_.done + "/" + inbound_stem(tree_.inbound) + ".journal"), "");
}

// A done line that names A.TIC's identity with another checksum is not of A.TIC's posting: A.TIC
// is not moved unposted on its word.
TEST_F(EarlierRun, ADoneLineWithAnotherChecksumMovesNothingUnposted) {
  JournalEntry a = entry_for("A.TIC");
  a.crc ^= 1;
  a.message_number = 41;
  leave_journal(done_line(a));
  const test::ProcessResult result = test::run_process(job(true));
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(subjects(), (std::vector<std::string>{"A.TIC", "B.TIC"}));
  EXPECT_NE(
      test::read_file(tree_.work.path() + "/log")
          .find("journal: A.TIC is not the file an earlier run read; it is taken as a new one"),
      std::string::npos);
}

// A journal larger than any run writes (here a sparse one) is refused unread, with a line that
// names it and says what to do; nothing is posted.
TEST_F(EarlierRun, AJournalLargerThanTheBoundIsRefusedUnread) {
  const std::string journal = tree_.done + "/" + inbound_stem(tree_.inbound) + ".journal";
  test::write_file(journal, "");
  fs::resize_file(journal, static_cast<std::uintmax_t>(JOURNAL_MOST_BYTES) + 1);
  const test::ProcessResult result = test::run_process(job(true));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "vornak: " + journal +
                            ": more than 256 MiB, larger than any journal a run writes: look at "
                            "it, then move it away (a .tic file it names that is still in the "
                            "inbound is then posted again)\n");
  EXPECT_TRUE(subjects().empty());
}

// A journal of many earlier entries is paired and settled in one pass (the cost is measured in
// bench/): every done line finds its intent, whatever stands between them.
TEST_F(EarlierRun, EveryDoneLineFindsItsIntentAmongManyEntries) {
  std::string lines;
  JournalEntry a = entry_for("A.TIC");
  lines += intent_line(a);
  for (int i = 0; i < 2000; ++i) {
    JournalEntry other = a;
    other.tic_name = "GONE" + std::to_string(i) + ".TIC";
    other.identity.inode += static_cast<std::uint64_t>(i) + 1;
    lines += intent_line(other);
    other.message_number = static_cast<std::uint32_t>(i) + 100;
    lines += done_line(other);
  }
  a.message_number = 41;
  lines += done_line(a);
  leave_journal(lines);
  const test::ProcessResult result = test::run_process(job(true));
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(subjects(), (std::vector<std::string>{"B.TIC"}));
  EXPECT_TRUE(fs::exists(tree_.done + "/A.TIC"));
}

}  // namespace
}  // namespace vornak
