#include "platform/case_blind.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.hpp"

namespace vornak::platform {
namespace {

namespace fs = std::filesystem;

class CaseBlindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "mwork");
    test::write_file((root_ / "mwork" / "mconf.dat").string(), "x");
    test::write_file((root_ / "mwork" / "M0001.PTR").string(), "x");
  }

  test::TempDir temp_;
  fs::path root_ = temp_.path();
};

TEST_F(CaseBlindTest, FindsEachComponentByItsExactNameOrCaseBlind) {
  CaseBlindResolver resolver;
  const std::string root = root_.string();
  EXPECT_EQ(resolver.resolve(root, "MWORK/MCONF.DAT"), root + "/mwork/mconf.dat");
  EXPECT_EQ(resolver.resolve(root, "MWORK/M0001.PTR"), root + "/mwork/M0001.PTR");
  EXPECT_EQ(resolver.resolve(root, "mwork/m0001.ptr"), root + "/mwork/M0001.PTR");
  // Absent files keep the name as the system writes it, under the directory that does exist.
  EXPECT_EQ(resolver.resolve(root, "MWORK/M0002.PTR"), root + "/mwork/M0002.PTR");
  EXPECT_EQ(resolver.resolve(root, "NOWHERE/FILE.DAT"), root + "/NOWHERE/FILE.DAT");
  // Trailing blanks are no part of a DOS name.
  EXPECT_EQ(resolver.resolve(root, "MWORK/MCONF.DAT  "), root + "/mwork/mconf.dat");
  // The root is taken as given, even where its case differs from the disk's.
  EXPECT_EQ(resolver.resolve(root + "/MWORK", "MCONF.DAT"), root + "/MWORK/MCONF.DAT");
}

// A file made after its directory was read is found in another case once it has been remembered.
TEST_F(CaseBlindTest, AFileMadeDuringTheRunIsFoundCaseBlindOnceRemembered) {
  CaseBlindResolver resolver;
  const std::string root = root_.string();
  const std::string made = resolver.resolve(root, "MWORK/NAME.ZIP");  // reads mwork: a miss
  ASSERT_EQ(made, root + "/mwork/NAME.ZIP");
  test::write_file(made, "new");
  EXPECT_EQ(resolver.resolve(root, "MWORK/name.zip"), root + "/mwork/name.zip")
      << "the listing read before the file was made does not know it";
  resolver.remember(made);
  EXPECT_EQ(resolver.resolve(root, "MWORK/name.zip"), made);
}

TEST(CaseBlind, FoldsOnlyTheLettersAToZ) {
  EXPECT_TRUE(equal_ignoring_case("Nodelist.Z34", "NODELIST.z34"));
  EXPECT_FALSE(equal_ignoring_case("\xe4", "\xc4"));
  EXPECT_FALSE(equal_ignoring_case("A.TIC", "A.TI"));
}

}  // namespace
}  // namespace vornak::platform
