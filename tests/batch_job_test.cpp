// The batch job that docs/operations.md gives a sysop, run as it stands there: the script is taken
// from that page itself, the build tree is installed into a prefix of its own whose bin comes first
// on PATH, as the package's /usr/bin or cmake --install's /usr/local/bin would, and the job's
// paths under /srv and /var/log/vornak are moved into a scratch root. The environment is cron's
// (HOME, SHELL and PATH alone), and logger is a stand-in that records what the job gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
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

// The code block between the page's two markers, without its indent.
std::string documented_job_script() {
  std::istringstream page(read_file(std::string(VORNAK_SOURCE_DIR) + "/docs/operations.md"));
  std::string line, script;
  bool inside = false;
  while (std::getline(page, line)) {
    if (line.starts_with("<!-- the job script")) {
      inside = true;
    } else if (line.starts_with("<!-- end of the job script")) {
      if (script.empty()) break;
      // The block's last line ends it; the blank line before the marker is not the script's.
      script.erase(script.find_last_not_of('\n') + 1);
      return script + "\n";
    } else if (inside && line.empty()) {
      if (!script.empty()) script += "\n";
    } else if (inside) {
      if (!line.starts_with("    "))
        throw std::runtime_error("docs/operations.md: not code: " + line);
      script += line.substr(4) + "\n";
    }
  }
  throw std::runtime_error("docs/operations.md: no job script between its markers");
}

// What `cmake --install` runs with: the cmake that configured the build tree.
std::string cmake_of_build_tree() {
  std::istringstream cache(read_file(std::string(VORNAK_BUILD_DIR) + "/CMakeCache.txt"));
  const std::string key = "CMAKE_COMMAND:INTERNAL=";
  for (std::string line; std::getline(cache, line);)
    if (line.starts_with(key)) return line.substr(key.size());
  throw std::runtime_error("CMakeCache.txt names no CMAKE_COMMAND");
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

const std::vector<std::string> NEWS_TIC = {"Area FIDONEWS", "File NEWS.ZIP",
                                           "Desc This week's news", "Size 5", "Crc 3610A686"};

class BatchJob : public ::testing::Test {
 protected:
  void SetUp() override {
    VORNAK_SKIP_ON_WINDOWS(linux_only::POSIX_SHELL);
    const ProcessResult install =
        run_process({cmake_of_build_tree(), "--install", VORNAK_BUILD_DIR, "--prefix", prefix_});
    ASSERT_EQ(install.exit_status, 0) << install.out << install.err;

    fs::create_directories(root_ + "/srv/mailer/inbound");
    fs::create_directories(root_ + "/srv/mailer/tic-done");
    fs::create_directories(root_ + "/stand-ins");
    write_file(root_ + "/stand-ins/logger", "#!/bin/sh\nprintf '%s\\n' \"$*\" >>" + logged_ + "\n");
    fs::permissions(root_ + "/stand-ins/logger", fs::perms::owner_all);

    write_file(inbound("NEWS.ZIP"), "hello");
    write_file(inbound("NEWS.TIC"), tic_file(NEWS_TIC));

    // The page's paths, moved into the scratch root; the page must still hold every one.
    std::string script = documented_job_script();
    for (const char* path :
         {"/srv/bbs", "/srv/mailer/inbound", "/srv/mailer/tic-done", "/var/log/vornak"}) {
      ASSERT_NE(script.find(std::string("=") + path + "\n"), std::string::npos) << path;
      script = replace_all(script, path, root_ + path);
    }
    write_file(job_, script);
  }

  void make_base(FixtureOptions options = {}) { base_.emplace(root_ + "/srv/bbs", options); }
  void make_log_directory() const { fs::create_directories(root_ + "/var/log/vornak"); }

  ProcessResult run_job() const {
    return run_process(
        {"/usr/bin/env", "-i", "HOME=" + root_, "SHELL=/bin/sh",
         "PATH=" + prefix_ + "/bin:" + root_ + "/stand-ins:/usr/bin:/bin", "/bin/sh", job_},
        {}, root_);
  }

  std::string inbound(const std::string& name) const {
    return root_ + "/srv/mailer/inbound/" + name;
  }
  std::string done(const std::string& name) const { return root_ + "/srv/mailer/tic-done/" + name; }
  std::string log(const std::string& name) const { return root_ + "/var/log/vornak/" + name; }
  // What the job gave logger, one line a call; empty when it never called it.
  std::string logged() const { return fs::exists(logged_) ? read_file(logged_) : ""; }

  TempDir scratch_;
  std::string prefix_ = scratch_.path() + "/prefix";
  std::string root_ = scratch_.path() + "/root";
  std::string job_ = scratch_.path() + "/vornak-job";
  std::string logged_ = scratch_.path() + "/logged";
  std::optional<BbsFixture> base_;
};

TEST_F(BatchJob, TheInstalledExampleIsTheDocumentedScript) {
  EXPECT_EQ(read_file(prefix_ + "/share/doc/vornak/examples/vornak-job.sh"),
            documented_job_script());
}

TEST_F(BatchJob, PostsMovesAndLogsWithoutAWordToCron) {
  make_base();
  make_log_directory();

  ProcessResult job = run_job();
  EXPECT_EQ(job.exit_status, 0) << job.err;
  EXPECT_EQ(job.out, "");  // cron mails whatever a job prints
  EXPECT_EQ(job.err, "");

  const ConferenceContents conference = read_conference(*base_, 3);
  ASSERT_EQ(conference.messages.size(), 1u);
  EXPECT_STREQ(conference.messages[0].header.subject.data(), "NEWS.TIC");
  EXPECT_STREQ(conference.messages[0].header.to_name.data(), "All");
  EXPECT_EQ(conference.messages[0].text, message_text(NEWS_TIC));

  EXPECT_FALSE(fs::exists(inbound("NEWS.TIC")));
  EXPECT_EQ(read_file(done("NEWS.TIC")), tic_file(NEWS_TIC));
  EXPECT_TRUE(fs::exists(inbound("NEWS.ZIP")));  // the mailer's, as ever

  const std::string events = read_file(log("vornak.events"));
  EXPECT_NE(events.find(": posted NEWS.TIC as message 1 of conference 3: NEWS.ZIP\n"),
            std::string::npos)
      << events;
  EXPECT_NE(events.find(": moved NEWS.TIC to " + done("NEWS.TIC") + "\n"), std::string::npos)
      << events;
  const std::string output = read_file(log("vornak.log"));
  EXPECT_NE(output.find("Tic Information Inserted into Message Base!"), std::string::npos)
      << output;
  EXPECT_EQ(logged(), "");

  // The next run of cron's finds nothing to post and says nothing either.
  job = run_job();
  EXPECT_EQ(job.exit_status, 0) << job.err;
  EXPECT_EQ(job.out + job.err, "");
  EXPECT_EQ(read_conference(*base_, 3).messages.size(), 1u);
  EXPECT_TRUE(read_file(log("vornak.log")).ends_with("No .tic files to process!\n"));
}

// A failed run gives one line, to cron on standard error and to the system log, naming the exit
// status and the run's last line; the .tic stays in the inbound for a run after the fix.
TEST_F(BatchJob, AFailedRunTellsCronAndTheSystemLog) {
  const struct {
    const char* what;
    int conferences;
    bool log_directory;
    std::string last_line;
    bool base_untouched;  // the run stopped before it opened any file of the base
  } cases[] = {
      {"a conference the base does not have", 2, true, "Invalid conference number!", false},
      {"no log directory: the set-up was skipped", 3, false,
       "vornak: --log " + log("vornak.events") + ": No such file or directory", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (base_) fs::remove_all(base_->root());
    fs::remove_all(root_ + "/var");
    fs::remove(logged_);
    FixtureOptions options;
    options.conferences = c.conferences;
    make_base(options);
    if (c.log_directory) make_log_directory();
    const Snapshot before = base_->snapshot();

    const ProcessResult job = run_job();
    const std::string notice = "vornak failed with exit status 1: " + c.last_line;
    EXPECT_EQ(job.exit_status, 1);
    EXPECT_EQ(job.out, "");
    EXPECT_TRUE(job.err.ends_with(notice + "\n")) << job.err;
    EXPECT_EQ(logged(), "-t vornak -p user.err " + notice + "\n");
    EXPECT_EQ(read_file(inbound("NEWS.TIC")), tic_file(NEWS_TIC));
    EXPECT_FALSE(fs::exists(done("NEWS.TIC")));
    if (c.base_untouched) {
      EXPECT_EQ(first_difference(before, base_->snapshot()), "");
    }
  }
}

// The notice names the reason, not just the run's last words: for exit status 3 (the job's line
// turned into a configuration run) standard error's last line, where the set-aside .tic is
// named, although the summary line ends standard output; for status 1 the failure, not the
// pointer to --help that follows a refused option.
TEST_F(BatchJob, TheNoticeCarriesTheReason) {
  make_base();
  make_log_directory();
  const std::string five_arguments =
      "vornak --check --done \"$DONE\" --log \"$LOGS/vornak.events\" \\\n"
      "    \"All\" 3 \"$BBS\" \"$INBOUND\" FIDONEWS";
  const std::string script = read_file(job_);
  ASSERT_NE(script.find(five_arguments), std::string::npos) << script;
  const std::string config = root_ + "/vornak.toml";
  write_file(config,
             "bbsmain = \"srv/bbs\"\ninbound = \"srv/mailer/inbound\"\n"
             "done = \"srv/mailer/tic-done\"\n"
             "[[area]]\ntag = \"FIDONEWS\"\nconference = 3\n"
             "[[link]]\naddress = \"2:280/464\"\npassword = \"SECRET\"\n");
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
  const struct {
    const char* what;
    std::string command;
    int status;
    std::string reason;
  } cases[] = {
      {"a .tic set aside", "vornak --config \"" + config + "\" 2>&1", 3,
       "vornak: set aside NEWS.TIC: insecure: it has no From line, and only listed links are "
       "accepted; left in the inbound, since no "
       "bad directory is configured"},
      {"a refused option", "vornak --chekc 2>&1", 1, "vornak: unknown option --chekc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(logged_);
    std::string variant = script;
    variant.replace(variant.find(five_arguments), five_arguments.size() + 5, c.command);
    write_file(job_, variant);
    const ProcessResult job = run_job();
    const std::string notice =
        "vornak failed with exit status " + std::to_string(c.status) + ": " + c.reason;
    EXPECT_EQ(job.exit_status, c.status);
    EXPECT_EQ(job.err, notice + "\n");
    EXPECT_EQ(logged(), "-t vornak -p user.err " + notice + "\n");
  }
}

}  // namespace
}  // namespace vornak::test
