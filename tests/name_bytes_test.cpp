// One byte form for a name: the recipient typed on the command line in a UTF-8 shell is stored in
// CP437 as the configuration's recipient is, whatever locale the job runs in, and vornak-base shows
// the base's CP437 text in the character set of the locale it runs in (or as stored, --raw).
// Against the real programs, the locale set through env(1).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bbs_fixture.hpp"
#include "support/conference_reader.hpp"
#include "support/files.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"
#include "support/windows_skip.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

// The environments a job meets: cron's (no locale at all), a service's C, a UTF-8 terminal's.
const std::vector<std::vector<std::string>> LOCALES = {
    {}, {"LC_ALL=C"}, {"LANG=C.UTF-8"}, {"LANG=de_DE.UTF-8", "LC_CTYPE=de_DE.utf8"}};

// program and its arguments with exactly the locale variables given, PATH aside.
ProcessResult run_in_locale(const std::vector<std::string>& locale,
                            const std::vector<std::string>& command, const std::string& directory) {
  std::vector<std::string> argv = {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin"};
  argv.insert(argv.end(), locale.begin(), locale.end());
  argv.insert(argv.end(), command.begin(), command.end());
  return run_process(argv, {}, directory);
}

class NameBytes : public EndToEndRun {
 protected:
  void SetUp() override {
    VORNAK_SKIP_ON_WINDOWS("the locale set for one child through /usr/bin/env");
    write_inbound("A.TIC", tic_file({"Area FIDONEWS", "File A.ZIP", "Desc \x82t\xE9 \xDB\xB0"}));
    write_inbound("A.ZIP", "a");
  }
  ProcessResult post_to(const std::string& name, const std::vector<std::string>& locale) const {
    return run_in_locale(locale,
                         {VORNAK_BIN, name, "1", tree_.base->root(), tree_.inbound, "FIDONEWS"},
                         tree_.work.path());
  }
  std::vector<std::string> recipients() const {
    std::vector<std::string> names;
    for (const StoredMessage& m : read_conference(*tree_.base, 1).messages)
      names.push_back(field_text(m.header.to_name));
    return names;
  }
};

// The UTF-8 of a name becomes its CP437 bytes in every locale; bytes that are no UTF-8 (CP437 or
// Latin-1 typed as the BBS has them) and ASCII are stored as given, as they always were.
TEST_F(NameBytes, ARecipientInUtf8IsStoredInCp437WhateverTheLocale) {
  const struct {
    const char* what;
    std::string argument;
    std::string stored;
  } cases[] = {
      {"UTF-8, normalised after the conversion", " j\xC3\xBCrgen m\xC3\xBCller ",
       "J\x81rgen M\x81ller"},
      {"UTF-8 of 30 characters in 32 bytes", "\xC3\x84" + std::string(28, 'a') + "\xC3\xA9",
       "\x8E" + std::string(28, 'a') + "\x82"},
      {"CP437 bytes as they stand", "J\x81rgen", "J\x81rgen"},
      {"Latin-1 bytes as they stand", "Ren\xE9", "Ren\xE9"},
      {"ASCII", "all", "All"},
  };
  for (const std::vector<std::string>& locale : LOCALES) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (locale.empty() ? " (no locale)" : " " + locale.back()));
      fs::remove_all(tree_.base->path("MWORK/M0001.PTR"));
      fs::remove_all(tree_.base->path("MWORK/M0001.IDX"));
      fs::remove_all(tree_.base->path("MWORK/M0001.TXT"));
      const ProcessResult run = post_to(c.argument, locale);
      ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
      EXPECT_EQ(recipients(), std::vector<std::string>{c.stored});
    }
  }
}

// A name CP437 cannot spell is refused at start-up, one line, before any file of the base is
// opened; the configuration's recipient and the command line's say the same.
TEST_F(NameBytes, ANameCp437CannotSpellIsRefused) {
  const Snapshot before = tree_.base->snapshot();
  for (const std::vector<std::string>& locale : LOCALES) {
    SCOPED_TRACE(locale.empty() ? "no locale" : locale.back());
    const ProcessResult run = post_to("\xC5\x81ukasz", locale);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(after_start_up(run.out),
              "Recipient name holds a character the BBS's character set (CP437) lacks: "
              "\xC5\x81ukasz\n");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(first_difference(before, tree_.base->snapshot()), "");
  EXPECT_TRUE(fs::exists(tree_.inbound + "/A.TIC"));
}

// list and read show CP437 in UTF-8 where the locale's character set is UTF-8 (LC_ALL over
// LC_CTYPE over LANG), the stored bytes elsewhere and with --raw.
TEST_F(NameBytes, TheToolShowsCp437InTheLocalesCharacterSet) {
  ASSERT_EQ(post_to("J\xC3\xBCrgen", {}).exit_status, 0);
  const std::string root = tree_.base->root();
  const std::string utf8_line = "Desc \xC3\xA9t\xCE\x98 \xE2\x96\x88\xE2\x96\x91\n";
  const std::string stored_line = "Desc \x82t\xE9 \xDB\xB0\n";
  const struct {
    std::vector<std::string> locale;
    bool raw;
    bool utf8;
  } cases[] = {
      {{}, false, false},
      {{"LC_ALL=C"}, false, false},
      {{"LANG=POSIX"}, false, false},
      {{"LANG=C.UTF-8"}, false, true},
      {{"LANG=C", "LC_CTYPE=en_GB.utf8"}, false, true},
      {{"LANG=C.UTF-8", "LC_ALL=C"}, false, false},
      {{"LANG=C.UTF-8", "LC_CTYPE=de_DE.ISO-8859-1"}, false, false},
      {{"LC_ALL=C.UTF-8"}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.locale.empty() ? std::string("no locale") : c.locale.back()) +
                 (c.raw ? " --raw" : ""));
    std::vector<std::string> list = {VORNAK_BASE_BIN, "list", root, "1"};
    std::vector<std::string> read = {VORNAK_BASE_BIN, "read", root, "1", "1"};
    if (c.raw) {
      list.insert(list.begin() + 2, "--raw");
      read.insert(read.begin() + 2, "--raw");
    }
    const ProcessResult listed = run_in_locale(c.locale, list, tree_.work.path());
    ASSERT_EQ(listed.exit_status, 0) << listed.err;
    const std::string name = c.utf8 ? "J\xC3\xBCrgen" : "J\x81rgen";
    EXPECT_NE(listed.out.find("\tVornak Registered\t" + name + "\tA.TIC\tA.ZIP\n"),
              std::string::npos)
        << listed.out;
    const ProcessResult shown = run_in_locale(c.locale, read, tree_.work.path());
    ASSERT_EQ(shown.exit_status, 0) << shown.err;
    EXPECT_NE(shown.out.find("\nTo: " + name + "\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(c.utf8 ? utf8_line : stored_line), std::string::npos) << shown.out;
  }
}

}  // namespace
}  // namespace vornak::test
