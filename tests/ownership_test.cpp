// The files a run leaves in the BBS's tree are the BBS's: what it creates in MWORK gets MWORK's
// owner in a run as root and stays readable whatever the mailer's mode was, a run as another
// user says when the BBS could not use a file it created, and the temporaries of copies killed
// in the middle do not pile up in MWORK or the done directory. Every case runs the real poster.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/bbs_fixture.hpp"
#include "support/files.hpp"
#include "support/held_lock.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"
#include "support/windows_skip.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

const std::string AREA = "OWNERS";

#if !defined(_WIN32)
constexpr unsigned NOBODY = 65534;
constexpr unsigned BBS_USER = 1000;

// Whether some process holds a write lock on any byte of path.
bool locked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct flock request {};
  request.l_type = F_RDLCK;
  request.l_whence = SEEK_SET;
  const bool held = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &request) == 0 && request.l_type != F_UNLCK;
  if (fd >= 0) ::close(fd);
  return held;
}

struct Owner {
  unsigned user;
  unsigned group;
  unsigned mode;
};

Owner owner_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777u};
}
#endif

void set_modified_hours_ago(const std::string& path, int hours) {
  set_modified_time(path, std::time(nullptr) - hours * 3600);
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

class Ownership : public ::testing::Test {
 protected:
  std::string mwork() const { return tree_.base->path("MWORK"); }
  std::string log_path() const { return tree_.work.path() + "/vornak.log"; }

  void announce(const std::string& tic_name, const std::string& file_name,
                const std::string& bytes) {
    write_file(tree_.inbound + "/" + tic_name, "Area " + AREA + "\r\nFile " + file_name + "\r\n");
    write_file(tree_.inbound + "/" + file_name, bytes);
  }
  std::vector<std::string> argv(const std::vector<std::string>& options = {}) const {
    std::vector<std::string> words = {vornak_, "--log", log_path()};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"Sysop", "1", tree_.base->root(), tree_.inbound, AREA});
    return words;
  }
  ProcessResult post(const std::vector<std::string>& options = {},
                     const ChildLimits& limits = {}) const {
    return run_process(argv(options), {}, tree_.work.path(), limits);
  }
  std::vector<std::string> temporaries_in(const std::string& directory) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".") && name.ends_with(".tmp")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  RunTree tree_;
  // The program that post runs: build/vornak, or its copy for a run as another user.
  std::string vornak_ = VORNAK_BIN;
};

// Run as root, as cron runs it: the conference files it creates and the copy are MWORK's
// owner's, and the copy of a file the mailer left 0600 is readable by the BBS. Files that were
// there already keep their owner.
TEST_F(Ownership, ARunAsRootGivesWhatItCreatesInMworkToMworksOwner) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::OWNERSHIP);
#if !defined(_WIN32)
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as the cron job runs";
  ASSERT_EQ(::chown(mwork().c_str(), NOBODY, NOBODY), 0);
  announce("A.TIC", "A.ZIP", "the announced file");
  ASSERT_EQ(::chmod((tree_.inbound + "/A.ZIP").c_str(), 0600), 0);
  const ScopedUmask umask(022);

  const ProcessResult run = post();
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* name : {"M0001.TXT", "M0001.PTR", "M0001.IDX", "A.ZIP"}) {
    SCOPED_TRACE(name);
    const Owner file = owner_of(mwork() + "/" + name);
    EXPECT_EQ(file.user, NOBODY);
    EXPECT_EQ(file.group, NOBODY);
    EXPECT_EQ(file.mode, 0644u);
  }
  EXPECT_EQ(owner_of(mwork() + "/MCONF.DAT").user, 0u);
  EXPECT_EQ(owner_of(tree_.inbound + "/A.ZIP").mode, 0600u);
#endif
}

// Run as a user who is not MWORK's owner, the run says so once when the BBS could not use what
// it created, and not in the setups where it can: the run's own MWORK, or a group shared with
// MWORK (set-group-ID, so the files get it) whose write bit the umask leaves.
TEST_F(Ownership, ARunAsAnotherUserWarnsOnceWhenMworksOwnerIsLeftOut) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::OWNERSHIP);
#if !defined(_WIN32)
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as other users";
  struct Case {
    const char* name;
    Owner mwork;
    mode_t umask;
    bool warns;
  };
  const Case cases[] = {
      {"MWORK of another user", {BBS_USER, BBS_USER, 0777}, 022, true},
      {"MWORK of the run's user", {NOBODY, NOBODY, 0755}, 022, false},
      {"a shared group that the files get", {BBS_USER, NOBODY, 02775}, 002, false},
      {"a shared group that the umask keeps from writing", {BBS_USER, NOBODY, 02775}, 022, true},
  };
  ChildLimits as_nobody;
  as_nobody.user_id = NOBODY;
  const ProgramsForAnyUser programs;
  vornak_ = programs.vornak();
  ASSERT_EQ(why_user_cannot_run(vornak_, NOBODY), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree_.base.reset();
    fs::remove_all(tree_.work.path() + "/bbs");
    tree_.base.emplace(tree_.work.path() + "/bbs", FixtureOptions{});
    fs::remove(log_path());
    for (const auto& entry : fs::directory_iterator(tree_.inbound)) fs::remove(entry.path());
    announce("A.TIC", "A.ZIP", "the first file");
    announce("B.TIC", "B.ZIP", "the second file");
    // The existing files may be written by anyone; only what the run creates is in question.
    ASSERT_EQ(::chmod(tree_.work.path().c_str(), 0777), 0);
    for (const auto& entry : fs::recursive_directory_iterator(tree_.work.path()))
      fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
    ASSERT_EQ(::chown(mwork().c_str(), c.mwork.user, c.mwork.group), 0);
    ASSERT_EQ(::chmod(mwork().c_str(), c.mwork.mode), 0);
    const ScopedUmask umask(c.umask);

    const ProcessResult run = post({}, as_nobody);
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    const std::string line = "warning: " + mwork() +
                             "/M0001.TXT was created as user 65534, group 65534, mode 0644, which "
                             "the owner of its directory (user 1000, group " +
                             std::to_string(c.mwork.group) +
                             ") cannot read and write: run vornak as the BBS's user, or as root";
    EXPECT_EQ(run.err, c.warns ? "vornak: " + line + "\n" : "");
    EXPECT_EQ(count_of(read_file(log_path()), line), c.warns ? 1u : 0u);
  }
#endif
}

// A copy holds a lock on its temporary while it writes it; killed, it leaves the temporary
// unlocked. Later runs, with no option at all, remove it once it is an hour old, and leave alone
// one that a live process holds however old it is.
TEST_F(Ownership, AKilledCopysTemporaryIsRemovedOnceAnHourOldAndALockedOneIsKept) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::SIGNALS);
#if !defined(_WIN32)
  announce("A.TIC", "BIG.ZIP", "");
  fs::resize_file(tree_.inbound + "/BIG.ZIP", 256u << 20);
  const std::string output = tree_.work.path() + "/killed.out";
  // The run is stopped (SIGSTOP) the moment its temporary is seen, so that the look at the lock
  // cannot come after the copy has ended; a copy that ended first is tried again.
  std::vector<std::string> seen;
  bool held_while_copying = false;
  for (int attempt = 0; attempt < 10 && seen.empty(); ++attempt) {
    const int pid = start_process(argv(), output);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while ((seen = temporaries_in(mwork())).empty() && std::chrono::steady_clock::now() < give_up) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid != 0)
        break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, SIGSTOP);
    // Stopped between the temporary's creation and its lock (one call apart), the run is let
    // go on a moment and stopped again.
    for (int look = 0; look < 100; ++look) {
      if (!seen.empty() && !fs::exists(mwork() + "/" + seen.front())) seen.clear();
      held_while_copying = !seen.empty() && locked(mwork() + "/" + seen.front());
      if (seen.empty() || held_while_copying) break;
      ::kill(pid, SIGCONT);
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      ::kill(pid, SIGSTOP);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // A run that got through leaves its copy, and the next attempt replaces it.
    for (const std::string& name : temporaries_in(mwork()))
      if (seen.empty() || name != seen.front()) fs::remove(mwork() + "/" + name);
  }
  ASSERT_EQ(seen.size(), 1u) << "no run was caught in the middle of its copy";
  EXPECT_TRUE(held_while_copying);
  const std::string killed = mwork() + "/" + seen.front();
  ASSERT_TRUE(fs::exists(killed));
  EXPECT_FALSE(locked(killed));

  fs::remove(tree_.inbound + "/A.TIC");
  fs::remove(tree_.inbound + "/BIG.ZIP");
  const std::string live = mwork() + "/.LIVE.ZIP.0123456789abcdef.tmp";
  write_file(live, "a copy under way");
  set_modified_hours_ago(live, 5);
  const HeldLock live_copy(live);
  ASSERT_TRUE(live_copy.held());

  // Killed a moment ago: it might still be a copy of a release that held no lock.
  ProcessResult run = post();
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_TRUE(fs::exists(killed));

  set_modified_hours_ago(killed, 2);
  fs::remove(log_path());
  run = post();
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_EQ(count_of(read_file(log_path()),
                     "removed " + killed +
                         ", the temporary of a copy of BIG.ZIP that did not finish (last written 2 "
                         "hours ago)\n"),
            1u);
  EXPECT_EQ(count_of(read_file(log_path()), ".LIVE.ZIP."), 0u);
#endif
}

// The copies of moves across file systems leave their temporaries in the done directory: a run
// with --done tidies them, one without it never looks there.
TEST_F(Ownership, LeftoversInTheDoneDirectoryGoInARunWithDone) {
  const std::string leftover = tree_.done + "/.T.TIC.00000000deadbeef.tmp";
  write_file(leftover, "half a .tic");
  set_modified_hours_ago(leftover, 50);

  ProcessResult run = post();
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_TRUE(fs::exists(leftover));

  run = post({"--done", tree_.done});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(count_of(read_file(log_path()),
                     "removed " + leftover +
                         ", the temporary of a move of T.TIC that did not finish (last written 2 "
                         "days ago)\n"),
            1u);
}

}  // namespace
}  // namespace vornak::test
