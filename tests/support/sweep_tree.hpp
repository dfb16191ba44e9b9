// The trees of the kill sweep and the overlap trials: one inbound of a few .tic files of one
// area (each announcing a file of its own), a sample base, a done directory on the inbound's
// file system or on another one, and the two ways of running over them that post that area into
// one conference for one recipient: the five-argument command line with --done, and a
// configuration file. What a trial left is counted by what is in the base: the headers whose
// attached file is each .tic's announced file.
#pragma once

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/bbs_fixture.hpp"
#include "support/files.hpp"

namespace vornak::test {

enum class Mode { configuration, five_argument };
const char* mode_name(Mode mode);

// A directory of its own under parent, removed with everything in it on destruction.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& parent);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file system other than the one $TMPDIR (the trees) is on, for done directories there: as
// root a small tmpfs mounted for the test in a directory of its own (in a mount namespace of the
// test process's own where one can be had, so that even a test that dies leaves no mount behind)
// and unmounted on destruction; otherwise /dev/shm, when it is another file system than $TMPDIR's.
class OtherFileSystem {
 public:
  OtherFileSystem();
  ~OtherFileSystem();
  OtherFileSystem(const OtherFileSystem&) = delete;
  OtherFileSystem& operator=(const OtherFileSystem&) = delete;

  // Where to make directories on it; empty when there is none (see why_not).
  const std::string& path() const { return path_; }
  const std::string& why_not() const { return why_not_; }
  // "a tmpfs mounted at ..." or "/dev/shm".
  const std::string& what() const { return what_; }

 private:
  std::optional<TempDir> mount_point_;
  bool mounted_ = false;
  std::optional<ScratchDirectory> shm_;
  std::string path_;
  std::string why_not_;
  std::string what_;
};

// What a trial left: per .tic file, its messages in the conference and whether it is still in
// the inbound.
struct Tally {
  int trials = 0;
  int tics = 0;
  int messages = 0;    // headers in the conference
  int duplicates = 0;  // messages beyond the first of a .tic
  int lost = 0;        // .tic files without a message
  int left = 0;        // .tic files still in the inbound
  int strangers = 0;   // headers whose attached file is no .tic's of the trial
  // "S1002.ZIP in 2 messages; S1003.TIC left in the inbound; ", empty when all is well.
  std::string problems;

  Tally& operator+=(const Tally& other);
};

class SweepTree {
 public:
  // tics .tic files in root/in, the base in root/bbs, the done directory root/done, or, when
  // done_parent is given, a directory of its own there (on another file system). A templated
  // tree's configuration gives its area a subject and a template.
  SweepTree(int tics, bool templated, const std::string& done_parent = {});
  // The same tree in a directory of its own under tree_parent (a shared file system's mount)
  // instead of $TMPDIR; an empty tree_parent is $TMPDIR.
  SweepTree(int tics, bool templated, const std::string& done_parent,
            const std::string& tree_parent);

  const std::string& root() const { return root_; }
  const std::string& inbound() const { return inbound_; }
  const std::string& done() const { return done_; }
  const BbsFixture& base() const { return *base_; }
  int tics() const { return tics_; }

  // The command line of a run in mode over the tree, with the inbound and the done directory
  // spelled as given (by default as the tree names them). A configuration run reads the
  // configuration file config_name in root, written here.
  std::vector<std::string> command(Mode mode) const { return command(mode, inbound_, done_); }
  std::vector<std::string> command(Mode mode, const std::string& inbound, const std::string& done,
                                   const std::string& config_name = "vornak.toml") const;
  // The command line of a run in mode that sees the tree at root_as_seen, not at root(): the same
  // file system as another host mounts it. The inbound, the done directory, bbsmain and the
  // configuration file (config_name, written in root) are all spelled under root_as_seen. The
  // done directory must be the tree's own (no done_parent).
  std::vector<std::string> command_under(Mode mode, const std::string& root_as_seen,
                                         const std::string& config_name) const;

  Tally tally() const;

  // The base as vornak-base check and an independent reading of the conference find it: empty
  // when clean, or when the one finding is the index one entry behind its headers (the state a
  // kill between a header and its entry leaves, which the next posting completes). The hidden
  // temporaries that a kill in the middle of a copy (MWORK) or of a move or a rewrite (the done
  // directories) leaves are counted in temporaries, not taken for faults: nothing refers to them,
  // and a later run removes them once they are an hour old.
  std::string base_findings(const std::vector<std::string>& done_directories,
                            int& temporaries) const;

  static constexpr int kConference = 1;
  static constexpr const char* kArea = "SWEEP";
  static constexpr const char* kRecipient = "Sysop";

 private:
  std::vector<std::string> command_spelled(Mode mode, const std::string& inbound,
                                           const std::string& done, const std::string& bbsmain,
                                           const std::string& config_name,
                                           const std::string& config_as_named) const;

  std::optional<TempDir> work_;                 // under $TMPDIR
  std::optional<ScratchDirectory> work_under_;  // or under the tree_parent given
  std::string root_;
  std::optional<ScratchDirectory> done_elsewhere_;
  std::string inbound_;
  std::string done_;
  std::optional<BbsFixture> base_;
  int tics_;
  bool templated_;
};

// The name of the i'th .tic file of a tree and of the file it announces.
std::string sweep_tic_name(int i);
std::string sweep_file_name(int i);

// How many worker threads a test runs its trials in: VORNAK_SWEEP_JOBS, else the processors,
// at most 8.
int sweep_jobs();

// work(index) for each index 0 .. count - 1, spread over sweep_jobs() threads, each index once;
// work must not throw (a trial records what went wrong instead).
template <typename Work>
void for_each_trial(int count, const Work& work) {
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  const int jobs = std::min(sweep_jobs(), std::max(count, 1));
  for (int job = 0; job < jobs; ++job)
    workers.emplace_back([&] {
      for (int index = next++; index < count; index = next++) work(index);
    });
  for (std::thread& worker : workers) worker.join();
}

}  // namespace vornak::test
