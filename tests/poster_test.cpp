#include "driver/poster.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "codec/crc32.hpp"
#include "msgbase/error_hook.hpp"
#include "support/bbs_fixture.hpp"
#include "support/bytes.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"

namespace vornak {
namespace {

using test::bytes_of;
using test::hex;
using test::le16;
using test::le32;

// What an earlier message of the run left in a record.
template <typename Record>
void fill_with(Record& record, char byte) {
  const std::string bytes(sizeof record, byte);
  std::memcpy(&record, bytes.data(), sizeof record);
}

// A field of width bytes that starts with text and its NUL; the bytes behind keep `left`.
std::string field(const std::string& text, std::size_t width, const std::string& left) {
  std::string bytes = text + '\0';
  bytes += left.substr(bytes.size(), width - bytes.size());
  return bytes;
}

class PosterHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override { fill_with(header_, '\xAA'); }

  HeaderFields fields(std::string_view tic_name, std::string_view announced_name) {
    return HeaderFields{platform::current().local_time(),
                        "Vornak Registered",
                        "John Mcdonald",
                        tic_name,
                        announced_name,
                        0x1234,
                        0x00010203,
                        0x0A0B0C0D};
  }

  test::FakePlatform fake_;  // its clock stands at 5 March 2024, 9:07
  MessageHeader header_{};
};

TEST_F(PosterHeaderTest, EveryFieldInItsPlaceAndOldBytesBehindTheNuls) {
  fill_header(header_, fields("B.TIC", "NAME.ZIP"));
  const std::string old(239, '\xAA');
  const std::string expected =
      field("03/05/24 09:07", 15, old) + field("Vornak Registered", 31, old) +
      field("John Mcdonald", 31, old) + field("B.TIC", 41, old) + le16(0x1234) +
      std::string(4 + 22, '\0') + le32(0x00010203) + le32(0x0A0B0C0D) + std::string(4, '\0') +
      field(std::string("NAME.ZIP\0    ", 13), 81, old);
  EXPECT_EQ(hex(bytes_of(header_)), hex(expected));
}

TEST_F(PosterHeaderTest, AttachedFileAndSubjectLimits) {
  const std::string old(239, '\xAA');
  const std::string name_13 = "ABCDEFGHI.ZIP";
  fill_header(header_, fields(std::string(45, 'S'), name_13));
  EXPECT_EQ(bytes_of(header_).substr(77, 41), std::string(40, 'S') + '\0');
  EXPECT_EQ(bytes_of(header_).substr(158, 81), field(name_13, 81, old));

  const std::string name_27(27, 'N');
  fill_header(header_, fields("A.TIC", name_27));
  EXPECT_EQ(bytes_of(header_).substr(158, 81), field(name_27, 81, old));
  EXPECT_EQ(bytes_of(header_).substr(77, 41), field("A.TIC", 41, std::string(40, 'S') + '\0'));
}

TEST_F(PosterHeaderTest, IndexEntryTakesTheNamesAsTheyStandInTheHeader) {
  fill_header(header_, fields("B.TIC", "NAME.ZIP"));
  MessageIndexEntry entry;
  fill_with(entry, '\xAA');
  fill_index_entry(entry, header_);
  EXPECT_EQ(bytes_of(entry), le32(name_crc32("Vornak Registered")) +
                                 le32(name_crc32("John Mcdonald")) + le32(0x0A0B0C0D) +
                                 std::string(4, '\0'));
}

class PosterRun : public ::testing::Test {
 protected:
  PosterRun() : bbs_(options()) {
    settings_.name = "Sysop";
    settings_.conferencenumber = 1;
  }

  static test::FixtureOptions options() {
    test::FixtureOptions options;
    options.users = {{"Vornak Registered", "", 0, 0}, {"Sysop", "", 0, 0}};
    return options;
  }

  // Posts a .tic file of these bytes, read as the pass reads it; the failure text, or "".
  std::string post(const std::string& bytes, const std::function<void()>& before = {}) {
    const std::string tic_path = bbs_.path("B.TIC");
    test::write_file(tic_path, bytes);
    try {
      MessageBase base(bbs_.root());
      base_open(base);
      if (before) before();
      TicReader tic_text;
      EXPECT_TRUE(tic_text.open(tic_path));
      post_tic_message(settings_, buffers_, base, "B.TIC", "NAME.ZIP", tic_text);
    } catch (const FatalError& e) {
      return e.what();
    }
    return "";
  }

  test::FakePlatform fake_;
  test::ScopedShareActive sharing_{0};
  test::BbsFixture bbs_;
  RunSettings settings_;
  WorkBuffers buffers_ = allocate_work_buffers();
};

// The text block is the first thing a posting writes; when its write cannot be had (here: the
// lock refused for every attempt), nothing after it may happen, least of all a header that would
// point at a text that is not there.
// The conference's record lock is granted; the text block's write is then refused.
TEST_F(PosterRun, AFailedTextBlockWriteIsReportedBeforeAnyNumberIsTaken) {
  EXPECT_EQ(post("Area FIDONEWS\nFile NAME.ZIP\n",
                 [&] { fake_.refuse_locks(SHARE_ATTEMPTS, EAGAIN, 1); }),
            "Disk write error: Conference TXT file");
  EXPECT_EQ(bbs_.high_message_number(1), 0u);
  EXPECT_EQ(bbs_.file_bytes("MWORK/M0001.TXT"), "");
  EXPECT_FALSE(std::filesystem::exists(bbs_.path("MWORK/M0001.PTR")));
}

// An empty .tic file still makes a message: a block of no text bytes.
TEST_F(PosterRun, AnEmptyTextIsAFourByteBlock) {
  EXPECT_EQ(post(""), "");
  EXPECT_EQ(hex(bbs_.file_bytes("MWORK/M0001.TXT")), "00 00 00 00");
  EXPECT_EQ(bbs_.high_message_number(1), 1u);
  EXPECT_EQ(bbs_.file_bytes("MWORK/M0001.PTR").size(), 239u);
  EXPECT_EQ(bbs_.messages_sent(1), 1u);
  EXPECT_EQ(bbs_.messages_received(2, 1), 1);
  EXPECT_EQ(bbs_.message_count(), 1);
}

// The block's head and its text are one transfer: one lock over exactly the block's bytes at the
// end of M####.TXT, and one write.
TEST_F(PosterRun, TheTextBlockIsOneTransferLockedOverItsBytes) {
  test::write_file(bbs_.path("MWORK/M0001.TXT"), std::string(10, 'o'));
  EXPECT_EQ(post("Area FIDONEWS\nFile NAME.ZIP\n"), "");
  const std::string txt = bbs_.file_bytes("MWORK/M0001.TXT");
  const auto block_length = static_cast<std::int64_t>(txt.size() - 10);
  int block_locks = 0;
  for (const test::LockCall& call : fake_.lock_attempts()) {
    if (call.offset == 10) {
      EXPECT_EQ(call.length, block_length);
      ++block_locks;
    }
  }
  EXPECT_EQ(block_locks, 1);
  // Too short to be made shorter by compression: stored as it stands.
  const std::string text("Area FIDONEWS\0File NAME.ZIP\0", 28);
  EXPECT_EQ(hex(txt.substr(10)), hex(le16(28) + le16(0) + text));
}

}  // namespace
}  // namespace vornak
