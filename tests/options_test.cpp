// The options, run as a sysop's batch job runs them: build/vornak as a process on BBS trees
// written by the sample-base writer, its output, exit status and every byte it leaves behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include "driver/posting_journal.hpp"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "driver/options.hpp"
#include "driver/startup.hpp"
#include "support/bbs_fixture.hpp"
#include "support/conference_reader.hpp"
#include "support/files.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"
#include "support/windows_skip.hpp"

namespace vornak {
namespace {

namespace fs = std::filesystem;
using test::BbsFixture;
using test::Snapshot;

using test::after_start_up;
using test::START_UP;
using test::tic_file;

const std::string REPORT = "Tic Information Inserted into Message Base!\n";
const std::string END_LINE = "\nNo .tic files to process!\n";
const std::string B_POSTED = "\nReading... B.TIC\nProcessing File: NAME.ZIP\n " + REPORT;
const std::string B_PASSED = "\nReading... B.TIC";

// "hello" and its CRC-32, as the mailer that wrote the .tic computed it.
const std::string HELLO = "hello";
constexpr const char* HELLO_CRC = "3610A686";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every entry under directory with its kind, so that a directory or a link made by a run shows
// as well as a file.
std::set<std::string> entries_of(const std::string& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    const char* kind = entry.is_symlink() ? "link " : entry.is_directory() ? "dir " : "file ";
    names.insert(kind + fs::relative(entry.path(), directory).generic_string());
  }
  return names;
}

class OptionsRun : public test::EndToEndRun {
 protected:
  // B.TIC of area FIDONEWS announcing NAME.ZIP with the extra lines given.
  void write_b_tic(const std::vector<std::string>& claims) {
    std::vector<std::string> lines = {"Area FIDONEWS", "File NAME.ZIP"};
    lines.insert(lines.end(), claims.begin(), claims.end());
    write_inbound("B.TIC", tic_file(lines));
  }

  // The options, then the five arguments of a run into conference 1.
  test::ProcessResult post(std::vector<std::string> options, const std::string& conference = "1") {
    for (const std::string& argument :
         {std::string("Sysop"), conference, base_->root(), inbound_, std::string("FIDONEWS")})
      options.push_back(argument);
    return run(options);
  }

  std::size_t messages_in(int conference) const {
    return test::read_conference(*base_, conference).messages.size();
  }

  Snapshot everything() const { return test::snapshot_of(work_.path()); }

  const test::TempDir& work_ = tree_.work;
  const std::string& inbound_ = tree_.inbound;
  const std::string& done_ = tree_.done;
  std::optional<BbsFixture>& base_ = tree_.base;
};

// --- the command line -----------------------------------------------------------------------

TEST_F(OptionsRun, HelpAndVersionAnswerAloneOnStandardOutput) {
  for (const char* option : {"--version", "-V"}) {
    SCOPED_TRACE(option);
    const test::ProcessResult result = run({option, "Sysop", "1", base_->root(), inbound_, "X"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "vornak 1.1.0\n");
    EXPECT_EQ(result.err, "");
  }
  // The lines a sysop comes for, whole: both forms of the command line, an example in Linux
  // paths, every option, every exit status and the manual pages. The DOS usage text with its
  // c:\ paths is the answer to too few arguments only.
  const std::vector<std::string> golden = {
    "Usage: vornak [options] \"name\" conferencenumber bbsmain ticdirectory areatag",
    "       vornak --config FILE [options]",
    "  bbsmain           the BBS's main directory, which holds SYSDAT1.DAT and",
#if defined(_WIN32)
    "                    MWORK: C:\\KELVOX",
    "                    and the files they announce: C:\\MAILER\\INBOUND",
    "  vornak.exe --check --done C:\\MAILER\\TICDONE \"All\" 3 C:\\KELVOX ^",
    "      C:\\MAILER\\INBOUND FIDONEWS",
#else
    "                    MWORK: /srv/bbs",
    "  vornak --check --done /srv/mailer/tic-done \"All\" 3 /srv/bbs \\",
    "      /srv/mailer/inbound FIDONEWS",
#endif
    "Options, before the five arguments (\"--\" ends them):",
    "  -c, --check         hold a .tic whose file has not fully arrived (Size, Crc)",
    "  -d, --done DIR      sync the writes, then move each posted .tic into DIR",
    "  -n, --dry-run       write nothing; standard error says what would be posted",
    "  -l, --log FILE      append one line per event to FILE",
    "  -C, --config FILE   run the whole inbound from the configuration FILE",
    "      --no-check      with --config: do not check the announced files",
    "      --check-config  with --config: check FILE and its base, write nothing",
    "      --sample FILE   with --check-config: the .tic to show announcements for",
    "      --after-posting move|keep|delete",
    "                      with --done: what becomes of a posted .tic's file",
    "      --status        with --config: list what is held, set aside or stuck",
    "      --release NAME  with --config: put the set-aside .tic NAME back",
    "  -h, --help          print this text",
    "  -V, --version       print the version",
    "  0  every .tic was posted, held or passed over (also --help and --version)",
    "  1  fewer than five arguments (the usage text), a wrong option or argument, a",
    "  3  with --config: a .tic was set aside (insecure, or held past hold_hours),",
#if defined(_WIN32)
    "The guides beside vornak.exe: README.md, docs\\windows.md (Windows' own ways)",
#else
    "The manual pages: man vornak, man vornak.toml (the configuration file) and",
#endif
  };
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const test::ProcessResult result = run({option});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), golden.front());
    for (const std::string& line : golden)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(result.out.find("c:\\"), std::string::npos);
    // Each system's own: no Linux path or tool in Windows' text, no drive in Linux's.
    const std::vector<std::string> others = test::WINDOWS
                                                ? std::vector<std::string>{"/srv/", "man "}
                                                : std::vector<std::string>{"C:\\", ".exe"};
    for (const std::string& other : others)
      EXPECT_EQ(result.out.find(other), std::string::npos) << other;
  }
}

TEST_F(OptionsRun, AnOptionThatCannotBeReadRunsNothing) {
  write_b_tic({});
  write_inbound("NAME.ZIP", HELLO);
  const Snapshot before = everything();
  const struct {
    std::vector<std::string> arguments;
    const char* err;
    bool before_the_five;  // else the option is the last word of the command line
  } cases[] = {
      {{"--bogus"}, "vornak: unknown option --bogus\n", true},
      {{"-cx"}, "vornak: unknown option -x\n", true},
      {{"--done"}, "vornak: option --done needs a value\n", false},
      {{"-c", "-l"}, "vornak: option -l needs a value\n", false},
      {{"--check=yes"}, "vornak: option --check takes no value\n", true},
      {{"--d", done_}, "vornak: unknown option --d\n", true},  // --done or --dry-run?
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> arguments = c.arguments;
    if (c.before_the_five) {
      for (const std::string& a : {std::string("Sysop"), std::string("1"), base_->root(), inbound_,
                                   std::string("FIDONEWS")})
        arguments.push_back(a);
    }
    const test::ProcessResult result = run(arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              std::string(c.err) + "vornak: try 'vornak --help' for more information\n");
    EXPECT_EQ(test::first_difference(before, everything()), "");
  }
}

// Options stop at the first argument that is none: "-3" after the name is the conference number,
// "--" lets a name begin with "-", and a word after the five arguments that is none of the options
// is a sixth argument, ignored as it always was.
TEST_F(OptionsRun, OptionsComeOnlyBeforeTheFiveArguments) {
  write_b_tic({});
  write_inbound("NAME.ZIP", HELLO);
  const std::string invalid =
      B_POSTED.substr(0, B_POSTED.size() - REPORT.size()) + "Invalid conference number!\n";
  const test::ProcessResult negative = post({}, "-3");
  EXPECT_EQ(negative.exit_status, 1);
  EXPECT_EQ(after_start_up(negative.out), invalid);
  const test::ProcessResult after_options = post({"--check", "--"}, "-3");
  EXPECT_EQ(after_options.exit_status, 1);
  EXPECT_EQ(after_options.out, negative.out);

  const test::ProcessResult dash_name =
      run({"--", "-sysop", "1", base_->root(), inbound_, "FIDONEWS"});
  EXPECT_EQ(dash_name.exit_status, 0) << dash_name.out << dash_name.err;
  EXPECT_EQ(after_start_up(dash_name.out), B_POSTED + END_LINE);

  const test::ProcessResult trailing =
      run({"Sysop", "1", base_->root(), inbound_, "FIDONEWS", "--bogus", done_});
  EXPECT_EQ(trailing.exit_status, 0);
  EXPECT_EQ(after_start_up(trailing.out), B_POSTED + END_LINE);
  EXPECT_EQ(trailing.err,
            "vornak: warning: --bogus after the five arguments is ignored; options go first\n");
  EXPECT_TRUE(fs::exists(inbound_ + "/B.TIC"));
  EXPECT_TRUE(fs::is_empty(done_));
  EXPECT_EQ(messages_in(1), 2u);

  const test::ProcessResult too_few = run({"--check", "Sysop", "1", base_->root(), inbound_});
  EXPECT_EQ(too_few.exit_status, 1);
  EXPECT_EQ(after_start_up(too_few.out).substr(0, 8), "Use as:\n");
}

// A job that put --check or --done last would post unchecked, or leave its .tic files to be posted
// again, and end with status 0: any spelling of one of the options there refuses the run before
// anything is opened. Words that are none of them stay sixth arguments.
TEST_F(OptionsRun, AnOptionAfterTheFiveArgumentsRunsNothing) {
  write_b_tic({"Size 6"});  // --check would hold it: "hello" has 5 bytes
  write_inbound("NAME.ZIP", HELLO);
  const Snapshot before = everything();
  const std::string log = work_.path() + "/vornak.log";
  const struct {
    std::vector<std::string> late;
    const char* named;
  } refused[] = {
      {{"--check"}, "--check"},
      {{"-c"}, "-c"},
      {{"--chec"}, "--chec"},
      {{"--done=" + done_}, nullptr},
      {{"--done", done_}, "--done"},
      {{"-cn"}, "-cn"},
      {{"-d" + done_}, nullptr},
      {{"-nx"}, "-nx"},
      {{"--log", log}, "--log"},
      {{"--d", done_}, "--d"},  // --done or --dry-run: either way one of them
      {{"--check=yes"}, "--check=yes"},
      {{"--done"}, "--done"},  // without its value
      {{"extra", "--version"}, "--version"},
  };
  for (const auto& c : refused) {
    const std::string named = c.named != nullptr ? c.named : c.late.front();
    SCOPED_TRACE(named);
    std::vector<std::string> arguments = {"Sysop", "1", base_->root(), inbound_, "FIDONEWS"};
    arguments.insert(arguments.end(), c.late.begin(), c.late.end());
    const test::ProcessResult result = run(arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vornak: " + named +
                              " after the five arguments: options go before the five "
                              "arguments\n");
    EXPECT_EQ(test::first_difference(before, everything()), "");
  }

  const struct {
    const char* late;
    const char* err;
  } ignored[] = {
      {"-x", "vornak: warning: -x after the five arguments is ignored; options go first\n"},
      {"--bogus",
       "vornak: warning: --bogus after the five arguments is ignored; options go first\n"},
      {"-3", ""},
      {"extra", ""},
  };
  std::size_t posted = 0;
  for (const auto& c : ignored) {
    SCOPED_TRACE(c.late);
    const test::ProcessResult result =
        run({"Sysop", "1", base_->root(), inbound_, "FIDONEWS", c.late});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(after_start_up(result.out), B_POSTED + END_LINE);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(messages_in(1), ++posted);
  }
}

// --- --check --------------------------------------------------------------------------------

TEST_F(OptionsRun, CheckHoldsATicUntilItsFileHasArrivedWhole) {
  const struct {
    const char* what;
    std::vector<std::string> claims;
    std::optional<std::string> file;  // NAME.ZIP in the inbound, when there is one
    const char* held;
  } cases[] = {
      {"not arrived",
       {"Size 5", std::string("Crc ") + HELLO_CRC},
       std::nullopt,
       "NAME.ZIP has not arrived"},
      {"cut short",
       {"Size 5", std::string("Crc ") + HELLO_CRC},
       "hel",
       "NAME.ZIP: size 3, Size line says 5"},
      {"damaged",
       {"Size 5", std::string("Crc ") + HELLO_CRC},
       "jello",
       "NAME.ZIP: CRC 4CD0F5E6, Crc line says 3610A686"},
      {"keywords in any case",
       {"SIZE 6", "crc 3610a686"},
       HELLO,
       "NAME.ZIP: size 5, Size line says 6"},
      {"blanks and a tab",
       {"  Crc\t0badf00d  "},
       HELLO,
       "NAME.ZIP: CRC 3610A686, Crc line says 0BADF00D"},
      {"only the first Size line",
       {"Size 4", "Size 5"},
       HELLO,
       "NAME.ZIP: size 5, Size line says 4"},
      {"a size that is none", {"Size 5k"}, HELLO, "Size line says \"5k\", no size"},
      {"a CRC that is none", {"Crc 3610A686F"}, HELLO, "Crc line says \"3610A686F\", no CRC-32"},
      {"a directory", {"Size 5"}, std::nullopt, "NAME.ZIP is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(inbound_);
    fs::create_directories(inbound_);
    write_b_tic(c.claims);
    if (c.file) write_inbound("NAME.ZIP", *c.file);
    if (std::string(c.what) == "a directory") fs::create_directory(inbound_ + "/NAME.ZIP");
    const Snapshot before = everything();

    const test::ProcessResult held = post({"--check"});
    EXPECT_EQ(held.exit_status, 0);
    EXPECT_EQ(after_start_up(held.out), B_PASSED + END_LINE);
    EXPECT_EQ(held.err, "vornak: held: B.TIC: " + std::string(c.held) + "\n");
    EXPECT_EQ(test::first_difference(before, everything()), "");
  }

  // Once the file is there as the .tic says, the next run posts it.
  fs::remove_all(inbound_);
  fs::create_directories(inbound_);
  write_b_tic({"Size 5", std::string("Crc ") + HELLO_CRC});
  write_inbound("NAME.ZIP", HELLO);
  const test::ProcessResult posted = post({"--check"});
  EXPECT_EQ(posted.exit_status, 0) << posted.out;
  EXPECT_EQ(after_start_up(posted.out), B_POSTED + END_LINE);
  EXPECT_EQ(posted.err, "");
  EXPECT_EQ(base_->file_bytes("MWORK/NAME.ZIP"), HELLO);
  const test::ConferenceContents stored = test::read_conference(*base_, 1);
  ASSERT_EQ(stored.messages.size(), 1u);
  EXPECT_EQ(stored.messages[0].text, test::message_text({"Area FIDONEWS", "File NAME.ZIP", "Size 5",
                                                         std::string("Crc ") + HELLO_CRC}));
}

// A .tic without a Size or a Crc line is checked on what it has; without either, only that its
// file is there.
TEST_F(OptionsRun, CheckTakesWhatTheTicHas) {
  for (const std::vector<std::string>& claims : std::vector<std::vector<std::string>>{
           {"Size 5"},
           {std::string("Crc ") + HELLO_CRC},
           {},
           {"Desc Size 9 is no Size line"},
           // a line of more than 255 characters: its second piece starts no line
           {"Desc " + std::string(250, 'x') + "Size 9"}}) {
    SCOPED_TRACE(claims.empty() ? "none" : claims[0]);
    write_b_tic(claims);
    write_inbound("NAME.ZIP", HELLO);
    const test::ProcessResult result = post({"-c"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(after_start_up(result.out), B_POSTED + END_LINE);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(messages_in(1), 5u);
}

// --- --done ---------------------------------------------------------------------------------

TEST_F(OptionsRun, DoneMovesWhatWasPostedAndKeepsWhatIsThere) {
  write_inbound("A.TIC", tic_file({"Area OTHER", "File A.ZIP"}));
  write_inbound("C.TIC", tic_file({"Area FIDONEWS", "File C.ZIP"}));  // C.ZIP never comes
  write_b_tic({"Size 5"});
  write_inbound("NAME.ZIP", HELLO);
  test::write_file(done_ + "/B.TIC", "an older B.TIC");
  test::write_file(done_ + "/B.TIC.1", "and another");

  const test::ProcessResult result = post({"--check", "--done", done_});
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(after_start_up(result.out),
            "\nReading... A.TIC" + B_POSTED + "\nReading... C.TIC" + END_LINE);
  EXPECT_EQ(result.err, "vornak: held: C.TIC: C.ZIP has not arrived\n");
  EXPECT_EQ(messages_in(1), 1u);

  const Snapshot done = test::snapshot_of(done_);
  // Beside the .tic files, the inbound's lock and its journal, empty once every move is made.
  EXPECT_EQ(done.size(), 5u);
  const std::string stem = inbound_stem(inbound_);
  EXPECT_EQ(done.at(stem + ".journal"), "");
  EXPECT_TRUE(done.at(stem + ".lock").starts_with("pid ")) << done.at(stem + ".lock");
  EXPECT_EQ(done.at("B.TIC"), "an older B.TIC");
  EXPECT_EQ(done.at("B.TIC.1"), "and another");
  EXPECT_EQ(done.at("B.TIC.2"), tic_file({"Area FIDONEWS", "File NAME.ZIP", "Size 5"}));
  EXPECT_FALSE(fs::exists(inbound_ + "/B.TIC"));
  EXPECT_TRUE(fs::exists(inbound_ + "/A.TIC"));
  EXPECT_TRUE(fs::exists(inbound_ + "/C.TIC"));
  EXPECT_TRUE(fs::exists(inbound_ + "/NAME.ZIP"));

  // The next run finds nothing more to post: no duplicate.
  const test::ProcessResult again = post({"--check", "--done", done_});
  EXPECT_EQ(again.exit_status, 0);
  EXPECT_EQ(after_start_up(again.out), "\nReading... A.TIC\nReading... C.TIC" + END_LINE);
  EXPECT_EQ(messages_in(1), 1u);
}

TEST_F(OptionsRun, DoneIntoADirectoryThatIsNoneRunsNothing) {
  write_b_tic({});
  write_inbound("NAME.ZIP", HELLO);
  test::write_file(work_.path() + "/a-file", "x");
  const Snapshot before = everything();
  for (const std::string& directory : {work_.path() + "/missing", work_.path() + "/a-file"}) {
    const test::ProcessResult result = post({"--done", directory});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, START_UP);
    EXPECT_EQ(result.err, "vornak: --done " + directory + ": no such directory\n");
    EXPECT_EQ(test::first_difference(before, everything()), "");
  }
}

// A relative DIR is taken from the directory the job starts in, not the tic directory the pass
// works in.
TEST_F(OptionsRun, ARelativeDoneDirectoryIsTheStartDirectorys) {
  write_b_tic({});
  write_inbound("NAME.ZIP", HELLO);
  const test::ProcessResult result = post({"-d", "done"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(fs::exists(done_ + "/B.TIC"));
}

// --- --dry-run ------------------------------------------------------------------------------

TEST_F(OptionsRun, DryRunWritesNothingAnywhere) {
  write_inbound("A.TIC", tic_file({"Area OTHER", "File A.ZIP"}));
  write_b_tic({"Size 5"});
  write_inbound("NAME.ZIP", HELLO);
  write_inbound("C.TIC", tic_file({"Area FIDONEWS", "File C.ZIP"}));
  // Files that a real run would create: the conference's own, and a USERS.SUP gone missing.
  fs::remove(base_->path("MWORK/USERS.SUP"));
  const Snapshot before = everything();
  const std::set<std::string> entries = entries_of(work_.path());

  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--dry-run"}, {"-n", "--check", "--done", done_}}) {
    SCOPED_TRACE(options.size());
    const test::ProcessResult result = post(options, "3");
    EXPECT_EQ(result.exit_status, 0) << result.out;
    const bool check = options.size() > 1;
    // Standard output is the real run's, line for line.
    EXPECT_EQ(after_start_up(result.out),
              "\nReading... A.TIC" + B_POSTED +
                  (check ? "\nReading... C.TIC"
                         : "\nReading... C.TIC\nProcessing File: C.ZIP\n " + REPORT) +
                  END_LINE);
    // Without --check a missing file is a failed copy, which the real run warns of too.
    EXPECT_EQ(result.err, check ? "vornak: would post B.TIC into conference 3: NAME.ZIP, 5 bytes\n"
                                  "vornak: held: C.TIC: C.ZIP has not arrived\n"
                                : "vornak: would post B.TIC into conference 3: NAME.ZIP, 5 bytes\n"
                                  "vornak: warning: " +
                                      inbound_ + "/C.ZIP not copied to " + base_->root() +
                                      "/MWORK/C.ZIP: No such file or directory\n"
                                      "vornak: would post C.TIC into conference 3: C.ZIP, "
                                      "not in the tic directory\n");
    EXPECT_EQ(test::first_difference(before, everything()), "");
    EXPECT_EQ(entries_of(work_.path()), entries);
  }
}

// A dry run needs no write access anywhere: a sysop may try it as a user who can only read the
// base. The real run that follows, as that user, cannot open the base for writing.
TEST_F(OptionsRun, DryRunNeedsOnlyReadAccess) {
  VORNAK_SKIP_ON_WINDOWS(test::linux_only::OWNERSHIP);
#if !defined(_WIN32)
  write_b_tic({"Size 5"});
  write_inbound("NAME.ZIP", HELLO);
  test::ChildLimits as;
  std::optional<test::ProgramsForAnyUser> programs;
  std::string vornak = VORNAK_BIN;
  if (::geteuid() == 0) {
    constexpr unsigned NOBODY = 65534;
    as.user_id = NOBODY;
    vornak = programs.emplace().vornak();
    ASSERT_EQ(test::why_user_cannot_run(vornak, NOBODY), "");
  }
  // Directories get perms, files the same without the execute bits.
  const auto set_modes = [&](fs::perms perms) {
    fs::permissions(work_.path(), perms);
    for (const auto& entry : fs::recursive_directory_iterator(work_.path()))
      fs::permissions(entry.path(), entry.is_directory()
                                        ? perms
                                        : perms & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                    fs::perms::others_exec));
  };
  const fs::perms read_and_search = fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;
  set_modes(read_and_search);
  const Snapshot before = everything();

  std::vector<std::string> argv = {vornak,  "-n", "-c",          "-d",     done_,
                                   "Sysop", "1",  base_->root(), inbound_, "FIDONEWS"};
  const test::ProcessResult dry = test::run_process(argv, {}, work_.path(), as);
  argv.erase(argv.begin() + 1);
  const test::ProcessResult real = test::run_process(argv, {}, work_.path(), as);
  set_modes(read_and_search | fs::perms::owner_write);

  EXPECT_EQ(dry.exit_status, 0) << dry.out << dry.err;
  EXPECT_EQ(after_start_up(dry.out), B_POSTED + END_LINE);
  EXPECT_EQ(dry.err, "vornak: would post B.TIC into conference 1: NAME.ZIP, 5 bytes\n");
  // The real run as that user stops before the base: it cannot create the inbound's lock.
  EXPECT_EQ(real.exit_status, 1);
  EXPECT_EQ(after_start_up(real.out), "");
  EXPECT_EQ(real.err, "vornak: " + done_ + "/" + inbound_stem(inbound_) +
                          ".lock: cannot open the inbound's lock: Permission denied\n");
  EXPECT_EQ(test::first_difference(before, everything()), "");
#endif
}

// A dry run judges as a real run does: the number a real run would refuse is refused.
TEST_F(OptionsRun, DryRunRefusesWhatARealRunRefuses) {
  write_b_tic({});
  write_inbound("NAME.ZIP", HELLO);
  const Snapshot before = everything();
  const test::ProcessResult result = post({"--dry-run"}, "4");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(after_start_up(result.out),
            "\nReading... B.TIC\nProcessing File: NAME.ZIP\n Invalid conference number!\n");
  EXPECT_EQ(test::first_difference(before, everything()), "");
}

// A dry run says what the real run would: the same lines and the same exit status, on bases
// that lack a file the real run creates or cannot open.
TEST_F(OptionsRun, DryRunJudgesAsTheRealRunThatFollows) {
  const struct {
    const char* what;
    const char* removed;  // relative to the base, or nothing
  } cases[] = {
      {"a whole base", nullptr},
      {"no USERS.SUP", "MWORK/USERS.SUP"},
      {"no MCONF.DAT", "MWORK/MCONF.DAT"},  // no conference: the number is invalid
      {"no USERS.IDX", "MWORK/USERS.IDX"},  // users, but their index cannot be read
      {"no MWORK", "MWORK"},
      {"no SYSDAT1.DAT", "SYSDAT1.DAT"},
      {"a stray byte in USERS.SUP", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_.path() + "/bbs");
    test::FixtureOptions options;
    options.users = {{"Sysop", "", 0, 0}, {"Vornak Registered", "", 0, 0}};
    base_.emplace(work_.path() + "/bbs", options);
    if (c.removed != nullptr) fs::remove_all(base_->path(c.removed));
    if (std::string(c.what) == "a stray byte in USERS.SUP")
      std::ofstream(base_->path("MWORK/USERS.SUP"), std::ios::app) << 'x';
    write_b_tic({});
    write_inbound("NAME.ZIP", HELLO);
    const Snapshot before = everything();
    const std::set<std::string> entries = entries_of(work_.path());

    const test::ProcessResult dry = post({"--dry-run"});
    EXPECT_EQ(test::first_difference(before, everything()), "");
    EXPECT_EQ(entries_of(work_.path()), entries);
    const test::ProcessResult real = post({});
    EXPECT_EQ(dry.out, real.out);
    EXPECT_EQ(dry.exit_status, real.exit_status);
    EXPECT_EQ(dry.err.find("vornak: warning"), real.err.find("vornak: warning"));
  }
}

// A dry run carries what its would-be postings add to the conference, so that a later .tic file
// of the same run meets the conference as the real run leaves it: one header short of full, the
// first of two .tic files would be posted and the second meets the full conference; a text file
// just short of the 4 GiB that a header's offset can reach takes one more block, not two.
TEST_F(OptionsRun, DryRunJudgesEachTicAsTheRealRunWouldAfterTheOnesBefore) {
  const struct {
    const char* what;
    const char* file;  // the conference file made long, relative to MWORK
    std::uintmax_t length;
    const char* second_fails_with;
  } cases[] = {
      {"a conference one header short of full", "M0001.PTR",
       std::uintmax_t{32766} * MESSAGE_HEADER_SIZE,
       "Conference 1 is full: M0001.PTR holds 32767 "
       "messages\n"},
      {"a text file just short of 4 GiB", "M0001.TXT", 0xFFFFFFFFull - 10,
       "Disk write error: Conference TXT file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_.path() + "/bbs");
    base_.emplace(work_.path() + "/bbs", test::FixtureOptions{});
    test::write_file(base_->path(std::string("MWORK/") + c.file), "");
    fs::resize_file(base_->path(std::string("MWORK/") + c.file), c.length);
    if (std::string(c.file) == "M0001.PTR") {
      test::write_file(base_->path("MWORK/M0001.IDX"), "");
      fs::resize_file(base_->path("MWORK/M0001.IDX"), 32766 * MESSAGE_INDEX_ENTRY_SIZE);
    }
    write_b_tic({});
    write_inbound("NAME.ZIP", HELLO);
    write_inbound("C.TIC", tic_file({"Area FIDONEWS", "File C.ZIP"}));
    write_inbound("C.ZIP", HELLO);
    // The long file is sparse: its length and the other files stand for it, unread.
    const std::string long_file = base_->path(std::string("MWORK/") + c.file);
    const Snapshot before = test::snapshot_of(inbound_);
    const std::string mconf = base_->file_bytes("MWORK/MCONF.DAT");

    const test::ProcessResult dry = post({"--dry-run"});
    EXPECT_EQ(fs::file_size(long_file), c.length);
    EXPECT_EQ(base_->file_bytes("MWORK/MCONF.DAT"), mconf);
    EXPECT_EQ(test::first_difference(before, test::snapshot_of(inbound_)), "");
    const test::ProcessResult real = post({});
    EXPECT_EQ(real.exit_status, 1);
    EXPECT_EQ(after_start_up(real.out),
              B_POSTED + "\nReading... C.TIC\nProcessing File: C.ZIP\n " + c.second_fails_with);
    EXPECT_EQ(dry.out, real.out);
    EXPECT_EQ(dry.exit_status, real.exit_status);
    EXPECT_EQ(dry.err, "vornak: would post B.TIC into conference 1: NAME.ZIP, 5 bytes\n");
    fs::remove_all(work_.path() + "/bbs");
    fs::remove_all(inbound_);
    fs::create_directories(inbound_);
  }
}

// With --check an announced file that the copy refuses (a symbolic link in the inbound, a
// directory of its name in MWORK) holds its .tic in a dry run as in the real run.
TEST_F(OptionsRun, DryRunHoldsWhatTheRealRunHolds) {
  for (const bool link : {true, false}) {
    if (test::WINDOWS && link) continue;  // wine makes no symbolic links
    SCOPED_TRACE(link ? "a link in the inbound" : "a directory in MWORK");
    write_b_tic({"Size 5"});
    test::write_file(work_.path() + "/elsewhere", HELLO);
    fs::remove_all(inbound_ + "/NAME.ZIP");
    fs::remove_all(base_->path("MWORK/NAME.ZIP"));
    if (link) {
      fs::create_symlink(work_.path() + "/elsewhere", inbound_ + "/NAME.ZIP");
    } else {
      write_inbound("NAME.ZIP", HELLO);
      fs::create_directory(base_->path("MWORK/NAME.ZIP"));
    }
    const test::ProcessResult dry = post({"--dry-run", "--check"});
    const test::ProcessResult real = post({"--check"});
    EXPECT_EQ(real.exit_status, 0);
    EXPECT_EQ(messages_in(1), 0u);
    EXPECT_TRUE(real.err.ends_with("vornak: held: B.TIC: NAME.ZIP was not copied into MWORK\n"))
        << real.err;
    EXPECT_EQ(dry.out, real.out);
    EXPECT_EQ(dry.err, real.err);
    EXPECT_EQ(dry.exit_status, real.exit_status);
  }
}

// --- --log ----------------------------------------------------------------------------------

TEST_F(OptionsRun, TheLogHasOneLinePerEventAndRunsShareIt) {
  write_inbound("A.TIC", tic_file({"Area OTHER", "File A.ZIP"}));
  write_b_tic({"Size 5"});
  write_inbound("NAME.ZIP", HELLO);
  write_inbound("C.TIC", tic_file({"Area FIDONEWS", "File C\x1b[2J.ZIP"}));
  write_inbound("D.TIC", tic_file({"Area FIDONEWS", "File ../D.ZIP"}));
  write_inbound("E.TIC", tic_file({"Area FIDONEWS", "Desc no file line"}));
  write_inbound("F.TIC", tic_file({"Area FIDONEWS", "File users.dat"}));
  write_inbound("G.TIC", tic_file({"Area FIDONEWS", "File G.ZIP"}));  // G.ZIP never comes
  const std::string log = work_.path() + "/vornak.log";
  test::write_file(log, "an earlier line\n");

  const std::time_t started = std::time(nullptr);
  const test::ProcessResult first = post({"-c", "-d", done_, "--log", log});
  ASSERT_EQ(first.exit_status, 0) << first.out << first.err;
  const test::ProcessResult second = post({"--log", "vornak.log"});  // relative: the start's
  ASSERT_EQ(second.exit_status, 0) << second.out << second.err;

  const std::vector<std::string> lines = lines_of(test::read_file(log));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "an earlier line");
  const std::regex start(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d) vornak\[(\d+)\]: (.*))");
  std::vector<std::string> events;
  std::set<std::string> processes;
  const auto date_of = [](std::time_t when) {
    char date[16];
    const std::tm parts = test::local_parts(when);
    std::strftime(date, sizeof date, "%Y-%m-%d", &parts);
    return std::string(date);
  };
  const std::set<std::string> days = {date_of(started), date_of(std::time(nullptr))};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, start)) << lines[i];
    EXPECT_EQ(days.count(match[1].str().substr(0, 10)), 1u) << lines[i];
    processes.insert(match[2].str());
    events.push_back(match[3].str());
  }
  EXPECT_EQ(processes.size(), 2u);
  const std::string tree = base_->root() + " " + inbound_;
  const std::string refused = "F.TIC: users.dat is a file of the message base";
  const std::vector<std::string> passed_over = {
      "passed over C.TIC: \"C\\x1B[2J.ZIP\" is not a plain name",
      "passed over D.TIC: \"../D.ZIP\" is not a plain name",
      "passed over E.TIC: no File line in the first 11 chunks",
      refused + ", passed over",
      "passed over " + refused,
  };
  std::vector<std::string> expected = {
      "start: vornak 1.1.0 -c -d " + done_ + " --log " + log + " Sysop 1 " + tree + " FIDONEWS",
      "passed over A.TIC: other area",
      "posted B.TIC as message 1 of conference 1: NAME.ZIP",
  };
  expected.insert(expected.end(), passed_over.begin(), passed_over.end());
  for (const std::string& event : {
           std::string("held: G.TIC: G.ZIP has not arrived"),
           "moved B.TIC to " + done_ + "/B.TIC",
           std::string("end: exit status 0; 1 posted, 1 held, 5 passed over"),
           "start: vornak 1.1.0 --log vornak.log Sysop 1 " + tree + " FIDONEWS",
           std::string("passed over A.TIC: other area"),
       })
    expected.push_back(event);
  expected.insert(expected.end(), passed_over.begin(), passed_over.end());
  for (const std::string& event : {
           "warning: " + inbound_ + "/G.ZIP not copied to " + base_->root() +
               "/MWORK/G.ZIP: No such file or directory",
           std::string("posted G.TIC as message 2 of conference 1: G.ZIP"),
           std::string("end: exit status 0; 1 posted, 0 held, 5 passed over"),
       })
    expected.push_back(event);
  EXPECT_EQ(events, expected);
}

TEST_F(OptionsRun, TheLogRecordsAFatalError) {
  write_b_tic({});
  write_inbound("NAME.ZIP", HELLO);
  const std::string log = work_.path() + "/vornak.log";
  const test::ProcessResult result = post({"-l", log}, "0");
  EXPECT_EQ(result.exit_status, 1);
  const std::vector<std::string> lines = lines_of(base_->file_bytes("../vornak.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(lines[1].find("]: ") + 3), "fatal: Invalid conference number!");
  EXPECT_EQ(lines[2].substr(lines[2].find("]: ") + 3),
            "end: exit status 1; 0 posted, 0 held, 0 passed over");
}

// The log never writes into the base: not through its own name in any case, whether the file is
// there yet or not, nor through a hard link or a symbolic link to one of its files.
TEST_F(OptionsRun, ALogThatIsAFileOfTheBaseRunsNothing) {
  write_b_tic({});
  write_inbound("NAME.ZIP", HELLO);
  const std::string users = base_->path("MWORK/USERS.DAT");
  const std::string hard_link = work_.path() + "/hard.log";
  const std::string symbolic_link = work_.path() + "/symbolic.log";
  fs::create_hard_link(users, hard_link);
  if (!test::WINDOWS) fs::create_symlink(users, symbolic_link);  // wine makes none
  const Snapshot before = everything();
  const struct {
    std::string log;
    std::string why;
  } cases[] = {
      {users, "names a file of the message base"},
      {base_->path("MWORK/M0009.PTR"), "names a file of the message base"},
      {base_->path("MWORK/../MWORK/users.sup"), "names a file of the message base"},
      {base_->path("sysdat1.dat"), "names a file of the message base"},
      {hard_link, "the same file as the message base's " + users},
      {symbolic_link, "a symbolic link, which is never followed"},
  };
  for (const auto& c : cases) {
    if (test::WINDOWS && c.log == symbolic_link) continue;
    SCOPED_TRACE(c.log);
    const test::ProcessResult result = post({"--log", c.log});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, START_UP);
    EXPECT_EQ(result.err, "vornak: --log " + c.log + ": " + c.why + "\n");
    EXPECT_EQ(test::first_difference(before, everything()), "");
    EXPECT_FALSE(fs::exists(base_->path("MWORK/M0009.PTR")));
  }
}

// A line torn by a full disk in an earlier run does not have the next run's first line glued to
// it.
TEST_F(OptionsRun, TheFirstLineOfARunStartsOnALineOfItsOwn) {
  const std::string log = work_.path() + "/vornak.log";
  test::write_file(log, "2026-12-22T09:14:03+01:00 vornak[4711]: posted B.TI");
  const test::ProcessResult result = post({"--log", log});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::vector<std::string> lines = lines_of(test::read_file(log));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "2026-12-22T09:14:03+01:00 vornak[4711]: posted B.TI");
  EXPECT_NE(lines[1].find("]: start: vornak 1.1.0 --log "), std::string::npos) << lines[1];
}

TEST_F(OptionsRun, ALogThatCannotBeOpenedRunsNothing) {
  write_b_tic({});
  write_inbound("NAME.ZIP", HELLO);
  const Snapshot before = everything();
  const std::string log = work_.path() + "/no/such/dir/vornak.log";
  const test::ProcessResult result = post({"--log", log});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, START_UP);
  EXPECT_EQ(result.err, "vornak: --log " + log + ": No such file or directory\n");
  EXPECT_EQ(test::first_difference(before, everything()), "");
}

}  // namespace
}  // namespace vornak
