#include "driver/poster.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "msgbase/error_hook.hpp"
#include "support/bbs_fixture.hpp"
#include "support/bytes.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"

namespace vornak {
namespace {

using test::hex;
using test::le16;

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
