// What the package and cmake --install give a sysop, run as installed: the configuration that
// sets nothing until it is edited, the cron line that is silent once vornak is gone, and the
// service that names the program of the prefix it was installed under.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/windows_skip.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

// The package's /etc/vornak/vornak.toml, as the configure made it.
const std::string PACKAGED_CONFIGURATION = std::string(VORNAK_BUILD_DIR) + "/etc/vornak.toml";

std::string says_nothing_to_do(const std::string& path) {
  return "vornak: " + path + " sets nothing yet (every line is a comment): nothing to do\n";
}

TEST(PackagedConfiguration, ARunOverItSaysItSetsNothingAndExitsZero) {
  TempDir scratch;
  for (const char* option : {"", "--check-config"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> argv = {VORNAK_BIN, "--config", PACKAGED_CONFIGURATION};
    if (*option != '\0') argv.emplace_back(option);
    const ProcessResult run = run_process(argv, {}, scratch.path());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, says_nothing_to_do(PACKAGED_CONFIGURATION));
  }
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// A file that sets no key is the one case: one key set and the run wants the others, as before.
TEST(PackagedConfiguration, OnlyAFileThatSetsNoKeyIsLeftAlone) {
  TempDir scratch;
  const std::string path = scratch.path() + "/vornak.toml";
  const struct {
    const char* what;
    std::string text;
    int status;
    std::string err;
  } cases[] = {
      {"empty", "", 0, says_nothing_to_do(path)},
      {"comments and blank lines", "# bbsmain = \"/srv/bbs\"\n\n   # [[area]]\r\n", 0,
       says_nothing_to_do(path)},
      {"a byte order mark and a comment", "\xEF\xBB\xBF# nothing\n", 0, says_nothing_to_do(path)},
      {"one key", "# the rest to come\nbbsmain = \"/srv/bbs\"\n", 1,
       "vornak: " + path + ":1:1: missing required key 'inbound'\n"},
      {"an area with nothing in it", "[[area]]\n", 1,
       "vornak: " + path + ":1:1: missing required key 'bbsmain'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, c.text);
    const ProcessResult run = run_process({VORNAK_BIN, "--config", path}, {}, scratch.path());
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// The sysop's edit, a "#" taken from the start of each setting's line, gives back the example
// that the manual page and the guides describe, byte for byte.
TEST(PackagedConfiguration, IsTheExampleWithEachSettingCommentedOut) {
  std::istringstream packaged(read_file(PACKAGED_CONFIGURATION));
  std::string line, uncommented;
  int header = 4;
  while (std::getline(packaged, line)) {
    if (header-- > 0) continue;
    if (line.size() > 1 && line[0] == '#' && line[1] != ' ' && line[1] != '#') line.erase(0, 1);
    uncommented += line + "\n";
  }
  EXPECT_EQ(uncommented, read_file(std::string(VORNAK_SOURCE_DIR) + "/examples/vornak.toml"));
}

// The cron.d line of examples/vornak.cron: its command and the PATH the file gives cron.
struct CronLine {
  std::string path;
  std::string command;
};

CronLine read_cron_line() {
  std::istringstream file(read_file(std::string(VORNAK_SOURCE_DIR) + "/examples/vornak.cron"));
  CronLine cron;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("PATH=")) cron.path = line.substr(5);
    if (line.empty() || line[0] == '#' || line.find('=') < line.find(' ')) continue;
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 6; ++i) fields >> field;  // the five times and the user
    if (field != "bbs") throw std::runtime_error("the cron line's user is not bbs: " + line);
    std::getline(fields >> std::ws, cron.command);
  }
  if (cron.command.empty()) throw std::runtime_error("examples/vornak.cron has no job line");
  return cron;
}

TEST(CronLine, RunsTheJobWhileVornakIsInstalledAndIsSilentOnceItIsGone) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::POSIX_SHELL);
  const CronLine cron = read_cron_line();
  // Both installs are on the line's PATH: the package's /usr/bin and cmake --install's.
  EXPECT_NE((":" + cron.path + ":").find(":/usr/bin:"), std::string::npos) << cron.path;
  EXPECT_NE((":" + cron.path + ":").find(":/usr/local/bin:"), std::string::npos) << cron.path;

  TempDir scratch;
  const std::string bin = scratch.path() + "/bin";
  fs::create_directories(bin);
  std::string command = cron.command;
  const std::string job = "/usr/local/bin/vornak-job";
  const auto at = command.find(job);
  ASSERT_NE(at, std::string::npos) << command;
  command.replace(at, job.size(), bin + "/vornak-job");
  write_file(bin + "/vornak-job", "#!/bin/sh\necho the job ran\n");
  fs::permissions(bin + "/vornak-job", fs::perms::owner_all);
  const auto run_line = [&] {
    return run_process({"/usr/bin/env", "-i", "PATH=" + bin, "/bin/sh", "-c", command});
  };

  // The package removed, the job script and this line left behind: no word, status 0.
  ProcessResult run = run_line();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out + run.err, "");

  fs::copy_file(VORNAK_BIN, bin + "/vornak");
  run = run_line();
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "the job ran\n");
  EXPECT_EQ(run.err, "");
}

// cmake --install under a prefix that the configure did not name: the service runs the
// program installed there, and is otherwise the unit as written.
TEST(InstalledService, RunsTheProgramOfThePrefixItIsInstalledUnder) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::SYSTEMD_UNITS);
  TempDir scratch;
  const std::string prefix = scratch.path() + "/opt/vornak";
  std::istringstream cache(read_file(std::string(VORNAK_BUILD_DIR) + "/CMakeCache.txt"));
  std::string cmake;
  for (std::string line; std::getline(cache, line);)
    if (line.starts_with("CMAKE_COMMAND:INTERNAL=")) cmake = line.substr(23);
  ASSERT_FALSE(cmake.empty());
  const ProcessResult install =
      run_process({cmake, "--install", VORNAK_BUILD_DIR, "--prefix", prefix});
  ASSERT_EQ(install.exit_status, 0) << install.out << install.err;

  std::string expected = read_file(std::string(VORNAK_SOURCE_DIR) + "/systemd/vornak.service.in");
  const std::string placeholder = "@VORNAK_INSTALLED_BINDIR@";
  const auto at = expected.find(placeholder);
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, placeholder.size(), prefix + "/bin");
  const std::string service = read_file(prefix + "/lib/systemd/system/vornak.service");
  EXPECT_EQ(service, expected);
  EXPECT_NE(
      service.find("\nExecStart=" + prefix + "/bin/vornak --config /etc/vornak/vornak.toml\n"),
      std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(prefix + "/bin/vornak"));
}

}  // namespace
}  // namespace vornak::test
