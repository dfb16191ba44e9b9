// --check inside one process, on a fake platform that makes the announced file change under the
// run: a file that grows between the check and the copy, or whose copy comes out short, holds
// its .tic.
#include "driver/arrival_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/bbs_fixture.hpp"
#include "support/bytes.hpp"
#include "support/conference_reader.hpp"
#include "support/fake_platform.hpp"
#include "support/files.hpp"
#include "support/in_process_run.hpp"

namespace vornak {
namespace {

namespace fs = std::filesystem;

class ArrivalCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    inbound_ = work_.path() + "/inbound";
    fs::create_directories(inbound_);
    base_.emplace(work_.path() + "/bbs", test::FixtureOptions{});
    test::write_file(inbound_ + "/NAME.ZIP", "hello");
  }

  void write_tic(const std::string& claims) {
    test::write_file(inbound_ + "/B.TIC", "Area FIDONEWS\r\nFile NAME.ZIP\r\n" + claims);
  }

  test::InProcessResult run() {
    return test::run_in_process({"--check", "Sysop", "1", base_->root(), inbound_, "FIDONEWS"});
  }

  test::TempDir work_;
  std::string inbound_;
  std::optional<test::BbsFixture> base_;
  test::FakePlatform fake_;
};

// The file's status is looked at when it is checked, after its CRC is computed (when the .tic has
// a Crc line) and just before the copy; from the given look on it reads as grown.
TEST_F(ArrivalCheck, AFileThatChangesAfterItsCheckIsHeld) {
  const struct {
    const char* what;
    const char* claims;
    int changed_from_look;
    bool size_changes;
  } cases[] = {
      {"modified before the copy", "Size 5\r\n", 2, false},
      {"grown before the copy", "", 2, true},
      {"modified while its CRC was computed", "Crc 3610A686\r\n", 2, false},
      {"grown after its CRC was computed", "Size 5\r\nCrc 3610A686\r\n", 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_tic(c.claims);
    int looks = 0;
    fake_.on_file_status = [&](const std::string& path, platform::FileStatus& status) {
      if (path != inbound_ + "/NAME.ZIP" || ++looks < c.changed_from_look) return;
      if (c.size_changes) status.size += 100;
      status.modified_ns += 1;
    };
    const test::InProcessResult result = run();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "vornak: held: B.TIC: NAME.ZIP is still growing\n");
    EXPECT_FALSE(fs::exists(base_->path("MWORK/NAME.ZIP")));
    EXPECT_EQ(test::read_conference(*base_, 1).messages.size(), 0u);
  }
}

TEST_F(ArrivalCheck, ACopyShorterThanTheCheckedFileIsHeld) {
  write_tic("Size 5\r\n");
  fake_.after_copy = [](const std::string& target) { fs::resize_file(target, 2); };
  const test::InProcessResult result = run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "vornak: held: B.TIC: NAME.ZIP: the copy holds 2 bytes, 5 were checked\n");
  EXPECT_EQ(test::read_conference(*base_, 1).messages.size(), 0u);
}

TEST_F(ArrivalCheck, AFileAsItsTicSaysIsPosted) {
  write_tic("Size 5\r\nCrc 3610A686\r\n");
  const test::InProcessResult result = run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(test::read_conference(*base_, 1).messages.size(), 1u);
}

// A file of several blocks, checked block by block, gives the CRC-32 of its bytes whole.
TEST(FileCrc32, AFileOfSeveralBlocks) {
  test::TempDir dir;
  const std::string path = dir.path() + "/BIG.ZIP";
  test::write_file(path, test::random_bytes(3 * 1024 * 1024 + 17, 9));
  std::uint32_t crc = 0;
  ASSERT_EQ(file_crc32(path, crc).number(), 0);
  std::uint32_t expected = 0xFFFFFFFF;  // bit by bit, the reflected polynomial 0xEDB88320
  for (const char byte : test::random_bytes(3 * 1024 * 1024 + 17, 9)) {
    expected ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) expected = (expected >> 1) ^ (0xEDB88320 & -(expected & 1));
  }
  EXPECT_EQ(crc, ~expected);
  EXPECT_EQ(file_crc32(dir.path() + "/MISSING.ZIP", crc).number(), ENOENT);
}

}  // namespace
}  // namespace vornak
