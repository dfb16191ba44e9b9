// Several runs started at once into one conference, as when two file echoes'
// batch jobs start together or the BBS posts on another node: every message
// must arrive whole, with its own number, header, index entry and text block,
// and every counter must count every message.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

#include "codec/crc32.hpp"
#include "support/bbs_fixture.hpp"
#include "support/conference_reader.hpp"
#include "support/files.hpp"
#include "support/other_process_lock.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 8;
constexpr int kTicsPerRun = 25;
constexpr int kConference = 2;
const char* const kRecipients[] = {"Sysop", "Alice Arden", "Bert Brook", "Cora Crane"};
constexpr int kSenderUser = 2;  // "Vornak Registered"

// "R3F12": the stem of run 3's file 12. Appended piece by piece rather than "R" + std::to_string:
// GCC 12 at -O3 warns falsely (-Wrestrict) on a one-letter literal put before a temporary string.
std::string file_stem(int run, int file) {
  std::string stem = "R";
  stem += std::to_string(run);
  stem += 'F';
  stem += std::to_string(file);
  return stem;
}

std::vector<std::string> tic_lines(int run, int file) {
  const std::string name = file_stem(run, file) + ".ZIP";
  std::vector<std::string> lines = {
      "Area RACETEST",
      "Origin 2:250/1",
      "From 2:250/1",
      "File " + name,
      "Desc Run " + std::to_string(run) + " file " + std::to_string(file) + " of the race",
  };
  // Some texts compress, some are stored raw: both kinds of block must come
  // through.
  for (int i = 0; i < (file % 3) * 4; ++i) lines.push_back("Seenby 2:250/1 2:250/2 2:250/3");
  return lines;
}

std::string tic_name(int run, int file) {
  return file_stem(run, file) + ".TIC";
}

void write_inbound(const std::string& dir, int run) {
  fs::create_directories(dir);
  for (int file = 0; file < kTicsPerRun; ++file) {
    std::ofstream tic(dir + "/" + tic_name(run, file), std::ios::binary);
    tic << tic_file(tic_lines(run, file));
    std::ofstream(dir + "/" + file_stem(run, file) + ".ZIP") << run;
  }
}

TEST(Concurrency, SimultaneousRunsIntoOneConferenceLoseNothing) {
  FixtureOptions options;
  options.conferences = 3;
  options.users = {{"Sysop", ""},
                   {"Vornak Registered", ""},
                   {"Alice Arden", ""},
                   {"Bert Brook", ""},
                   {"Cora Crane", ""}};
  options.high_message_numbers = {5, 40, 7};
  options.message_count = 1000;
  BbsFixture fixture(options);
  TempDir inbound;

  std::vector<int> runs;
  std::vector<std::string> logs;
  for (int run = 0; run < kRuns; ++run) {
    const std::string dir = inbound.path() + "/run" + std::to_string(run);
    write_inbound(dir, run);
    logs.push_back(inbound.path() + "/run" + std::to_string(run) + ".log");
    runs.push_back(start_process({VORNAK_BIN, kRecipients[run % 4], std::to_string(kConference),
                                  fixture.root(), dir, "RACETEST"},
                                 logs.back()));
    ASSERT_GT(runs.back(), 0);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const int status = wait_for_process(runs[i]);
    ASSERT_NE(status, -1);
    std::ifstream log(logs[i]);
    EXPECT_EQ(status, 0) << "run " << i << ":\n"
                         << std::string(std::istreambuf_iterator<char>(log), {});
  }

  const ConferenceContents contents = read_conference(fixture, kConference);
  constexpr int kMessages = kRuns * kTicsPerRun;
  EXPECT_EQ(contents.ptr_bytes, kMessages * sizeof(MessageHeader));
  EXPECT_EQ(contents.idx_bytes, kMessages * sizeof(MessageIndexEntry));
  EXPECT_EQ(contents.messages.size(), std::size_t{kMessages});
  EXPECT_EQ(contents.index.size(), std::size_t{kMessages});

  // A message arrived when some header names its .tic file and leads to that file's own text.
  std::set<std::string> arrived;
  std::set<std::uint32_t> offsets;
  for (std::size_t i = 0; i < contents.messages.size(); ++i) {
    const StoredMessage& m = contents.messages[i];
    SCOPED_TRACE("header " + std::to_string(i + 1));
    EXPECT_EQ(m.header.message_number.value(), 40u + 1 + i) << "numbers consecutive and distinct";
    if (i < contents.index.size()) {
      EXPECT_EQ(contents.index[i].message_number.value(), static_cast<std::int32_t>(40 + 1 + i));
      EXPECT_EQ(contents.index[i].to_checksum.value(), name_crc32(m.header.to_name.data()));
    }
    EXPECT_TRUE(m.problem.empty()) << m.problem;
    offsets.insert(m.header.text_offset.value());
    const std::string subject = field_text(m.header.subject);
    const int run = std::stoi(subject.substr(1));
    const int file = std::stoi(subject.substr(subject.find('F') + 1));
    EXPECT_EQ(field_text(m.header.to_name), kRecipients[run % 4]);
    if (m.problem.empty() && m.text == message_text(tic_lines(run, file))) arrived.insert(subject);
  }
  std::cout << kMessages - static_cast<int>(arrived.size()) << " of " << kMessages
            << " messages lost\n";
  EXPECT_EQ(arrived.size(), std::size_t{kMessages});
  EXPECT_EQ(offsets.size(), std::size_t{kMessages});

  EXPECT_EQ(fixture.high_message_number(kConference), 40u + kMessages);
  EXPECT_EQ(fixture.message_count(), 1000u + kMessages);
  EXPECT_EQ(fixture.messages_sent(kSenderUser), std::uint32_t{kMessages});
  const int recipient_users[] = {1, 3, 4, 5};
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(kRecipients[r]);
    EXPECT_EQ(fixture.messages_received(recipient_users[r], kConference), kMessages / 4);
  }
}

#if defined(_WIN32)
// Another node holds conference 1's record in MCONF.DAT, as the BBS holds it while it posts. Its
// lock is the DOS lock, mandatory: the run can neither lock nor read the record until it is let
// go, and must wait for it, retrying, and then post once, not fail and not post past it.
TEST(Concurrency, ARunWaitsForTheRecordAnotherNodeHoldsAndPostsOnceItIsLetGo) {
  RunTree tree;
  write_file(tree.inbound + "/A.TIC", tic_file({"Area WAITING", "File A.ZIP", "Desc held back"}));
  write_file(tree.inbound + "/A.ZIP", "a file");
  const std::string mconf = tree.base->path("MWORK/MCONF.DAT");
  constexpr unsigned kHeldMs = 2500;
  const auto before = std::chrono::steady_clock::now();
  ProcessResult run;
  {
    const OtherProcessLock node(mconf, 0, CONFERENCE_RECORD_SIZE, kHeldMs);
    ASSERT_TRUE(node.granted());
    run = run_process({VORNAK_BIN, "Sysop", "1", tree.base->root(), tree.inbound, "WAITING"});
  }
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_GE(waited, std::chrono::milliseconds(kHeldMs)) << "the run did not wait for the record";
  const ConferenceContents contents = read_conference(*tree.base, 1);
  ASSERT_EQ(contents.messages.size(), 1u);
  EXPECT_EQ(field_text(contents.messages[0].header.subject), "A.TIC");
  EXPECT_EQ(tree.base->high_message_number(1), 1u);
}
#endif

}  // namespace
}  // namespace vornak::test
