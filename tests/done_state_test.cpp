// The done directory's own files (the inbound's lock, the journal, the hold book) are state that
// a run trusts, and whoever may write that directory (the BBS's user, in the documented set-up)
// can plant something under their names: a run as root writes through no symbolic link there,
// and posts nothing when one is planted. What a run as root creates there is the directory
// owner's, so that the BBS's user runs the next job. Every case runs the real poster; the names
// of the files are the run's to choose, and are taken from what a first run made.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <utility>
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

#if !defined(_WIN32)
const std::string AREA = "STATE";

enum class Mode { five_arguments, configuration };

const char* mode_name(Mode mode) {
  return mode == Mode::configuration ? "--config" : "five arguments and --done";
}

// A base, an inbound and a done directory, and a configuration that posts the area into
// conference 1 as the five-argument job does.
struct DoneTree {
  explicit DoneTree(std::string program = VORNAK_BIN) : vornak(std::move(program)) {
    write_file(config_path(),
               "bbsmain = \"bbs\"\ninbound = \"inbound\"\ndone = \"done\"\n"
               "[[area]]\ntag = \"" +
                   AREA + "\"\nconference = 1\n");
  }

  std::string config_path() const { return tree.work.path() + "/vornak.toml"; }

  void announce(const std::string& stem) const {
    write_file(tree.inbound + "/" + stem + ".TIC",
               tic_file({"Area " + AREA, "File " + stem + ".ZIP", "Desc the file " + stem}));
    write_file(tree.inbound + "/" + stem + ".ZIP", "contents of " + stem);
  }
  // A .tic whose file has not arrived, which a configuration run holds and writes into the hold
  // book.
  void announce_without_its_file(const std::string& stem) const {
    write_file(tree.inbound + "/" + stem + ".TIC",
               tic_file({"Area " + AREA, "File " + stem + ".ZIP"}));
  }

  ProcessResult post(Mode mode, const ChildLimits& limits = {}) const {
    const std::vector<std::string> argv =
        mode == Mode::configuration
            ? std::vector<std::string>{vornak, "--config", config_path()}
            : std::vector<std::string>{vornak, "--done",          tree.done,    "Sysop",
                                       "1",    tree.base->root(), tree.inbound, AREA};
    return run_process(argv, {}, tree.work.path(), limits);
  }

  // The hidden file of the done directory whose name ends in suffix; empty when there is none.
  std::string state_file(const std::string& suffix) const {
    for (const auto& entry : fs::directory_iterator(tree.done)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".vornak-") && name.ends_with(suffix)) return entry.path().string();
    }
    return {};
  }
  std::string listing_of_done() const {
    std::string names;
    for (const auto& entry : fs::directory_iterator(tree.done))
      names += entry.path().filename().string() + " ";
    return names;
  }

  std::size_t messages() const { return read_conference(*tree.base, 1).messages.size(); }

  RunTree tree;
  std::string vornak;
};

// Stands in for /etc/passwd or root's shell start-up file: what a link planted in the done
// directory would point a run as root at.
const std::string PRECIOUS = "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/:/bin/false\n";
#endif

// The link points out of the run's tree, at a file of the test's own or at a name there that
// nothing has (root's shell start-up file, say, which a journal line would make): after the run
// the file's bytes are the same or it is still not there, the run has said which of its files it
// refused, and the base is as it was.
TEST(DoneState, ALinkPlantedForAStateFileIsRefusedAndNothingIsPosted) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::SYMBOLIC_LINKS);
#if !defined(_WIN32)
  struct Case {
    const char* file;
    const char* suffix;
    Mode mode;
  };
  const Case cases[] = {
      {"the lock", ".lock", Mode::five_arguments},
      {"the lock", ".lock", Mode::configuration},
      {"the journal", ".journal", Mode::five_arguments},
      {"the journal", ".journal", Mode::configuration},
      {"the hold book", ".holds", Mode::configuration},
  };
  for (const Case& c : cases) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.file << ", " << mode_name(c.mode) << ", a link to "
                                      << (dangling ? "nothing" : "a file"));
      const DoneTree t;
      t.announce("A");
      if (c.mode == Mode::configuration) t.announce_without_its_file("H");
      const ProcessResult first = t.post(c.mode);
      ASSERT_EQ(first.exit_status, 0) << first.out << first.err;
      const std::string state = t.state_file(c.suffix);
      ASSERT_NE(state, "") << "no " << c.suffix << " file among " << t.listing_of_done();

      const TempDir outside;
      const std::string target = outside.path() + (dangling ? "/.profile" : "/passwd");
      if (!dangling) write_file(target, PRECIOUS);
      fs::remove(state);
      fs::create_symlink(target, state);
      t.announce("B");
      const Snapshot base = t.tree.base->snapshot();

      const ProcessResult run = t.post(c.mode);
      EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
      EXPECT_NE(run.err.find(state), std::string::npos) << run.err;
      if (dangling) {
        EXPECT_FALSE(fs::exists(target));
      } else {
        EXPECT_EQ(read_file(target), PRECIOUS);
      }
      EXPECT_EQ(first_difference(base, t.tree.base->snapshot()), "");
      EXPECT_EQ(t.messages(), 1u);
      EXPECT_TRUE(fs::exists(t.tree.inbound + "/B.TIC"));
    }
  }
#endif
}

// Cron runs the job as root now and then, the BBS's user the rest of the time: the root run's
// state is the done directory's owner's and group's, of the state mode whatever root's umask,
// and the next run as that user posts.
TEST(DoneState, ARunAsRootLeavesItsStateToTheDoneDirectorysOwner) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::OWNERSHIP);
#if !defined(_WIN32)
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as the cron job runs, and another user";
  constexpr unsigned BBS_USER = 65534;
  constexpr unsigned BBS_GROUP = 4242;
  struct Case {
    unsigned done_mode;
    unsigned state_mode;
  };
  const Case cases[] = {{0755, 0640}, {0775, 0660}};
  const ProgramsForAnyUser programs;
  ASSERT_EQ(why_user_cannot_run(programs.vornak(), BBS_USER), "");
  ChildLimits as_the_bbs;
  as_the_bbs.user_id = BBS_USER;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "done directory " << std::oct << c.done_mode);
    const DoneTree t(programs.vornak());
    // The BBS's user owns the whole tree, as in the documented set-up.
    ASSERT_EQ(::chown(t.tree.work.path().c_str(), BBS_USER, BBS_GROUP), 0);
    for (const auto& entry : fs::recursive_directory_iterator(t.tree.work.path()))
      ASSERT_EQ(::lchown(entry.path().c_str(), BBS_USER, BBS_GROUP), 0) << entry.path();
    ASSERT_EQ(::chmod(t.tree.done.c_str(), c.done_mode), 0);
    t.announce("A");
    t.announce_without_its_file("H");
    {
      const ScopedUmask umask(077);
      const ProcessResult run = t.post(Mode::configuration);
      ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    }
    for (const char* suffix : {".lock", ".journal", ".holds"}) {
      SCOPED_TRACE(suffix);
      const std::string state = t.state_file(suffix);
      ASSERT_NE(state, "") << "no " << suffix << " file among " << t.listing_of_done();
      struct stat st {};
      ASSERT_EQ(::lstat(state.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_uid, BBS_USER);
      EXPECT_EQ(st.st_gid, BBS_GROUP);
      EXPECT_EQ(st.st_mode & 07777, c.state_mode) << std::oct << (st.st_mode & 07777);
    }

    t.announce("B");
    const ProcessResult next = t.post(Mode::configuration, as_the_bbs);
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    EXPECT_EQ(next.err, "vornak: held: H.TIC: H.ZIP has not arrived\n");
    EXPECT_EQ(t.messages(), 2u);
    EXPECT_FALSE(fs::exists(t.tree.inbound + "/B.TIC"));
  }
#endif
}

}  // namespace
}  // namespace vornak::test
