#include "platform/case_blind.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/native_platform.hpp"
#include "support/windows_skip.hpp"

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
  // The root is taken as given, even where its case differs from the disk's (on Windows, whose
  // names are case-blind by themselves, it is the directory on the disk, which holds mconf.dat).
  EXPECT_EQ(resolver.resolve(root + "/MWORK", "MCONF.DAT"),
            root + (test::WINDOWS ? "/MWORK/mconf.dat" : "/MWORK/MCONF.DAT"));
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

// The names of one folded form are kept in byte order whatever order the listing gave them in,
// so that the first of them is the one a case-blind lookup finds.
TEST(DirectoryNames, FindsExactNamesAndTheFirstCaseBlindMatchInByteOrder) {
  DirectoryNames names;
  for (const char* name : {"mconf.dat", "Mconf.Dat ", "NODELIST.Z34", "MCONF.DAT", "mconf.dat"})
    names.add(name);
  EXPECT_EQ(names.size(), 4u) << "a name listed twice is held once";
  const struct {
    const char* key;
    bool exact;
    const char* first;  // nullptr: no match
  } cases[] = {
      {"MCONF.DAT", true, "MCONF.DAT"},
      {"mconf.dat", true, "MCONF.DAT"},
      {"mConf.dat", false, "MCONF.DAT"},
      {"Mconf.Dat", false, "MCONF.DAT"},
      {"nodelist.z34", false, "NODELIST.Z34"},
      {"NODELIST.Z3", false, nullptr},
      {"MCONF.DA", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(names.contains(c.key), c.exact);
    const auto match = names.first_matching(c.key);
    if (c.first == nullptr) {
      EXPECT_FALSE(match.has_value());
    } else {
      ASSERT_TRUE(match.has_value());
      EXPECT_EQ(*match, c.first);
    }
  }
  EXPECT_TRUE(names.contains("Mconf.Dat ")) << "the exact name keeps its trailing blank";
  EXPECT_FALSE(DirectoryNames().first_matching("A").has_value());
}

// A directory as full as a busy MWORK: the table grows many times, and every name stays found.
TEST(DirectoryNames, EveryOneOfTenThousandNamesIsFoundAfterTheTableGrew) {
  std::vector<std::string> all;
  for (int i = 0; i < 10000; ++i) all.push_back(vornak::test::numbered_name("F", i, ".zip"));
  std::shuffle(all.begin(), all.end(), std::mt19937(7));
  DirectoryNames names;
  for (const std::string& name : all) names.add(name);
  ASSERT_EQ(names.size(), all.size());
  for (const std::string& name : all) {
    ASSERT_TRUE(names.contains(name)) << name;
    std::string upper = name;
    for (char& c : upper) c = to_capital(c);
    ASSERT_EQ(names.first_matching(upper), name) << name;
  }
  EXPECT_FALSE(names.contains("F10000.zip"));
  EXPECT_FALSE(names.first_matching("F10000.ZIP").has_value());
}

// Counts what the resolver asks of the file system.
class CountingPlatform : public test::NativePlatform {
 public:
  CountingPlatform() : installed_(*this) {}
  Errno list_directory(const std::string& directory, const DirectoryVisitor& visit) override {
    listed.push_back(directory);
    return test::NativePlatform::list_directory(directory, visit);
  }
  EntryKind entry_kind(const std::string& path) override {
    ++status_queries;
    return test::NativePlatform::entry_kind(path);
  }
  std::vector<std::string> listed;
  int status_queries = 0;

 private:
  ScopedPlatform installed_;
};

// Each directory is read once, on the first lookup in it; every lookup after that, hit or miss,
// is answered without a system call.
TEST_F(CaseBlindTest, ReadsEachDirectoryOnceAndAsksNothingElse) {
  CountingPlatform counting;
  CaseBlindResolver resolver;
  const std::string root = root_.string();
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(resolver.resolve(root, "MWORK/MCONF.DAT"), root + "/mwork/mconf.dat");
    EXPECT_EQ(resolver.resolve(root, "mwork/M0001.PTR"), root + "/mwork/M0001.PTR");
    EXPECT_EQ(resolver.resolve(root, "MWORK/NEW.ZIP"), root + "/mwork/NEW.ZIP");
  }
  EXPECT_EQ(counting.listed, (std::vector<std::string>{root, root + "/mwork"}));
  EXPECT_EQ(counting.status_queries, 0);
}

// The pass lists the tic directory through the resolver: that reading also serves the lookups.
TEST_F(CaseBlindTest, AReadingMadeForACallerServesTheLookupsToo) {
  CountingPlatform counting;
  CaseBlindResolver resolver;
  const std::string mwork = (root_ / "mwork").generic_string();
  std::vector<std::pair<std::string, EntryKind>> seen;
  const Errno listed = resolver.read_directory(
      mwork, [&](std::string_view name, EntryKind kind) { seen.emplace_back(name, kind); });
  ASSERT_EQ(listed.number(), 0);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, EntryKind>>{
                      {"M0001.PTR", EntryKind::regular}, {"mconf.dat", EntryKind::regular}}));
  EXPECT_EQ(resolver.resolve(mwork, "MCONF.DAT"), mwork + "/mconf.dat");
  EXPECT_EQ(counting.listed, std::vector<std::string>{mwork});
  EXPECT_NE(resolver.read_directory(mwork + "/missing", nullptr).number(), 0);
}

TEST(CaseBlind, FoldsOnlyTheLettersAToZ) {
  EXPECT_TRUE(equal_ignoring_case("Nodelist.Z34", "NODELIST.z34"));
  EXPECT_FALSE(equal_ignoring_case("\xe4", "\xc4"));
  EXPECT_FALSE(equal_ignoring_case("A.TIC", "A.TI"));
}

TEST(CaseBlind, DeviceNamesWithOrWithoutAnExtension) {
  for (const char* name : {"CON", "con", "Prn", "AUX", "nul", "NUL.", "con.txt", "CON .TXT", "COM1",
                           "com9.zip", "LPT1", "lpt9", "AUX.tar.gz"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(is_device_name(name));
  }
  for (const char* name : {"CONS", "CONSOLE.TXT", "COM0", "COM10", "LPT", "COM", "NULL", "XCON",
                           ".CON", "COM1X.ZIP", "LPT\xb9", "", "AUX_1"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_device_name(name));
  }
}

// Three rules, kept apart: a name's trailing tab is part of it to DOS, a TIC line's tab separates
// its keyword, and the number conversion skips every C white space before the digits.
TEST(WhiteSpace, TheBlankTheBlankOrTabAndCWhiteSpaceAreThreeRules) {
  struct Case {
    char c;
    bool blank, blank_or_tab, c_white_space;
  };
  for (const Case& c :
       {Case{' ', true, true, true}, Case{'\t', false, true, true}, Case{'\n', false, false, true},
        Case{'\r', false, false, true}, Case{'\v', false, false, true},
        Case{'\f', false, false, true}, Case{'\0', false, false, false},
        Case{'\xa0', false, false, false}, Case{'_', false, false, false}}) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(is_blank(c.c), c.blank);
    EXPECT_EQ(is_blank_or_tab(c.c), c.blank_or_tab);
    EXPECT_EQ(is_c_white_space(c.c), c.c_white_space);
  }
  EXPECT_EQ(without_trailing_blanks("  NAME \t  "), "  NAME \t");
  EXPECT_EQ(without_leading(" \t NAME ", is_blank_or_tab), "NAME ");
  EXPECT_EQ(without_trailing_blanks("   "), "");
}

}  // namespace
}  // namespace vornak::platform
