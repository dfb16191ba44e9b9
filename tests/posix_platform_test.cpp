#include "platform/posix_platform.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/temporaries.hpp"
#include "support/files.hpp"
#include "support/held_lock.hpp"
#include "support/other_process_lock.hpp"

namespace vornak::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;

// googletest builds a new fixture for each test, so no test sees another's files, descriptors or
// deferred unlocks.
class CopyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "in");
    fs::create_directories(dir_ / "out");
  }

  // Gives the path back as a string, so that a test creates a file and keeps its name in one
  // expression.
  static std::string write(const fs::path& path, const std::string& bytes) {
    test::write_file(path.string(), bytes);
    return path.string();
  }
  // Names that begin with a dot are listed too, so a forgotten temporary makes a comparison fail.
  std::vector<std::string> names_in_out() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "out"))
      names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, and the tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
  }

  PosixPlatform posix_;
  test::TempDir temp_;
  // Initialised from temp_, so it must stay declared after it: members are initialised in the
  // order of their declaration.
  fs::path dir_ = temp_.path();
};

TEST_F(CopyFileTest, ReplacesTheTargetAndKeepsTheSourceTime) {
  const std::string source = write(dir_ / "in" / "NAME.ZIP", "new contents");
  const std::string target = write(dir_ / "out" / "NAME.ZIP", "old");
  // Access time, then modification time, in seconds since 1970. A moment long past cannot be
  // mistaken for the time at which the copy was made.
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

  EXPECT_EQ(posix_.copy_file(source, target).number(), 0);
  EXPECT_EQ(read_file(target), "new contents");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(names_in_out(), std::vector<std::string>{"NAME.ZIP"});
}

// Writing through the link would overwrite "precious", so the test checks three things: the link
// is gone, the new bytes are in its place, and the file it pointed to is untouched.
TEST_F(CopyFileTest, ASymbolicLinkAtTheTargetIsReplacedNotFollowed) {
  const std::string source = write(dir_ / "in" / "NAME.ZIP", "new");
  const std::string elsewhere = write(dir_ / "precious", "keep me");
  fs::create_symlink(elsewhere, dir_ / "out" / "NAME.ZIP");
  EXPECT_EQ(posix_.copy_file(source, (dir_ / "out" / "NAME.ZIP").string()).number(), 0);
  EXPECT_FALSE(fs::is_symlink(dir_ / "out" / "NAME.ZIP"));
  EXPECT_EQ(read_file((dir_ / "out" / "NAME.ZIP").string()), "new");
  EXPECT_EQ(read_file(elsewhere), "keep me");
}

// What a link in the inbound points to may be any file of the system; a link in a directory
// above the source is the sysop's own and is followed.
TEST_F(CopyFileTest, ASourceThatIsASymbolicLinkIsNotCopied) {
  const std::string secret = write(dir_ / "secret", "root:x:0:0");
  fs::create_symlink(secret, dir_ / "in" / "SECRET.ZIP");
  const std::string target = (dir_ / "out" / "SECRET.ZIP").string();
  // ELOOP is what open reports for a link as the last part of a path under O_NOFOLLOW. Links in
  // earlier parts are still followed there, which is the difference the second half of the test
  // relies on.
  EXPECT_EQ(posix_.copy_file((dir_ / "in" / "SECRET.ZIP").string(), target).number(), ELOOP);
  EXPECT_TRUE(names_in_out().empty());

  fs::create_directory_symlink(dir_ / "in", dir_ / "linked-in");
  write(dir_ / "in" / "NAME.ZIP", "plain");
  EXPECT_EQ(posix_.copy_file((dir_ / "linked-in" / "NAME.ZIP").string(), target).number(), 0);
  EXPECT_EQ(read_file(target), "plain");
}

TEST_F(CopyFileTest, AFailedCopyLeavesTheOldFileAndNoPartialOne) {
  const std::string target = write(dir_ / "out" / "NAME.ZIP", "old");
  EXPECT_NE(posix_.copy_file((dir_ / "in" / "MISSING.ZIP").string(), target).number(), 0);
  // Unlike a missing file, a directory can be opened for reading, so this source has to be refused
  // at a later point than the open.
  fs::create_directories(dir_ / "in" / "ADIR");
  EXPECT_NE(posix_.copy_file((dir_ / "in" / "ADIR").string(), target).number(), 0);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in_out(), std::vector<std::string>{"NAME.ZIP"});
}

// The copy moves the length that the source's fstat gave, so an empty source takes no transfer
// at all and must still become an empty target with the source's time.
TEST_F(CopyFileTest, AnEmptySourceReplacesTheTargetWithAnEmptyFile) {
  const std::string source = write(dir_ / "in" / "EMPTY.ZIP", "");
  const std::string target = write(dir_ / "out" / "EMPTY.ZIP", "old");
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

  EXPECT_EQ(posix_.copy_file(source, target).number(), 0);
  EXPECT_EQ(read_file(target), "");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(names_in_out(), std::vector<std::string>{"EMPTY.ZIP"});
}

// The disk fills up in the middle of the copy: a file-size limit makes the write fail with EFBIG,
// as ENOSPC would.
TEST_F(CopyFileTest, ACopyCutShortByAFullDiskLeavesTheOldFile) {
  // Written before the limit is set, and twice as long as the limit, so the copy can write at most
  // its first 100000 bytes.
  const std::string source = write(dir_ / "in" / "BIG.ZIP", std::string(200000, 'b'));
  const std::string target = write(dir_ / "out" / "BIG.ZIP", "old");
  // The limit holds for a whole process and a lowered hard limit cannot be raised again without
  // privilege, so only a child gets it. It leaves by _exit, so that no destructor of the copied
  // fixture runs and the remaining tests are not run twice.
  const pid_t child = ::fork();
  if (child == 0) {
    // By default SIGXFSZ kills the process; ignored, it lets the write return EFBIG, which the
    // copy can then handle and report.
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(posix_.copy_file(source, target).number() == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status means something only after a normal exit, hence the order of the two checks; a
  // child killed by a signal fails here too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in_out(), std::vector<std::string>{"BIG.ZIP"});
}

// The move that --done makes: a rename that never replaces, and across file systems a copy that
// keeps the file's time, after which the source is gone.
TEST_F(CopyFileTest, AMoveNeverReplacesAFile) {
  const std::string source = write(dir_ / "in" / "B.TIC", "the tic");
  const std::string taken = write(dir_ / "out" / "B.TIC", "kept");
  // The refused move must leave both files as they were, because the next move takes the same
  // source to a free name.
  EXPECT_EQ(posix_.move_file(source, taken).number(), EEXIST);
  EXPECT_EQ(read_file(taken), "kept");
  EXPECT_EQ(read_file(source), "the tic");
  EXPECT_EQ(posix_.move_file(source, (dir_ / "out" / "B.TIC.1").string()).number(), 0);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(read_file((dir_ / "out" / "B.TIC.1").string()), "the tic");
  // The source went with the move before, so a second try finds nothing to move, and the free
  // target name does not help.
  EXPECT_EQ(posix_.move_file(source, (dir_ / "out" / "B.TIC.2").string()).number(), ENOENT);
}

TEST_F(CopyFileTest, AMoveAcrossFileSystemsCopiesThenRemoves) {
  // A writable array and not a string literal, because mkdtemp puts the real name in place of the
  // X's.
  char pattern[] = "/dev/shm/vornak-move-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no second file system at /dev/shm";
  const fs::path other = pattern;
  struct stat here {
  }, there{};
  ASSERT_EQ(::stat(dir_.c_str(), &here), 0);
  ASSERT_EQ(::stat(other.c_str(), &there), 0);
  // On one file system a plain rename would do, and the test would pass without having tried the
  // copy. The directory lies outside temp_, so it is removed by hand before the skip.
  if (here.st_dev == there.st_dev) {
    fs::remove_all(other);
    GTEST_SKIP() << "/dev/shm is on the same file system as " << dir_;
  }
  const std::string source = write(dir_ / "in" / "B.TIC", "the tic");
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  write(other / "TAKEN.TIC", "kept");

  // A rename across file systems fails with EXDEV, so here it is the copying path that has to
  // respect an existing target. The source must survive, as the next move needs it.
  EXPECT_EQ(posix_.move_file(source, (other / "TAKEN.TIC").string()).number(), EEXIST);
  EXPECT_EQ(read_file((other / "TAKEN.TIC").string()), "kept");
  EXPECT_TRUE(fs::exists(source));
  EXPECT_EQ(posix_.move_file(source, (other / "B.TIC").string()).number(), 0);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(read_file((other / "B.TIC").string()), "the tic");
  struct stat moved {};
  ASSERT_EQ(::stat((other / "B.TIC").c_str(), &moved), 0);
  EXPECT_EQ(moved.st_mtim.tv_sec, 1000000000);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(other))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.TIC", "TAKEN.TIC"}));  // no temporary left
  fs::remove_all(other);
}

// A dry run reads through descriptors open for reading only: their lock is a read lock, which
// another process's write lock still excludes.
TEST_F(CopyFileTest, ADescriptorForReadingTakesAReadLock) {
  // Two halves of 256 bytes: the first gets locked, the second stays free for comparison.
  const std::string path = write(dir_ / "in" / "MCONF.DAT", std::string(512, 'm'));
  const int fd = posix_.open_file(path, OpenKind::read_only);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(posix_.lock_region(fd, 0, 256).number(), 0);
  // The rival is another process because classic record locks of one process do not conflict with
  // each other.
  const pid_t child = ::fork();
  if (child == 0) {
    PosixPlatform in_child;
    const int writer = in_child.open_file(path, OpenKind::existing_read_write);
    const bool refused = lock_error_is_busy(in_child.lock_region(writer, 0, 256).number());
    // Bytes 256 to 511 can be locked for writing, which shows that the refusal came from the
    // locked range and not from the file or the descriptor.
    const bool elsewhere = in_child.lock_region(writer, 256, 256).number() == 0;
    ::_exit(refused && elsewhere ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(posix_.unlock_region(fd, 0, 256).number(), 0);
  posix_.close_file(fd);
}

// An unlock may be left to the close that follows it, but whatever the layer does next, another
// process finds the region free by then.
TEST_F(CopyFileTest, AnUnlockedRegionIsFreeByTheNextCall) {
  const std::string path = write(dir_ / "in" / "MCONF.DAT", std::string(512, 'm'));
  const std::string other_path = write(dir_ / "in" / "M0001.PTR", std::string(64, 'p'));
  // One way to go on after an unlock. The flags tell the loop which descriptors the call has
  // closed already, so that none is closed twice.
  struct NextCall {
    const char* what;
    std::function<void(int fd, int other)> call;
    bool closes_fd = false;
    bool closes_other = false;
  };
  // Each call is made for what it does to the deferred unlock; its own result is not the point.
  const std::vector<NextCall> next_calls{
      {"the close of the same file", [this](int fd, int) { posix_.close_file(fd); }, true},
      {"the close of another file", [this](int, int other) { posix_.close_file(other); }, false,
       true},
      {"a lock of another file", [this](int, int other) { (void)posix_.lock_region(other, 0, 8); }},
      {"a read",
       [this](int fd, int) {
         // The byte at offset 300 lies outside the unlocked region 0 to 255, so the read has to
         // bring the unlock about even when it touches other bytes.
         char c;
         (void)posix_.read_at(fd, &c, 1, 300);
       }},
      {"a status query", [this](int fd, int) { (void)posix_.file_length(fd); }},
      {"a pause", [this](int, int) { posix_.pause_ms(0); }},
  };
  // Both files are opened anew in each round, so an unlock left over from one call cannot help the
  // next.
  for (const NextCall& next : next_calls) {
    SCOPED_TRACE(next.what);
    const int fd = posix_.open_file(path, OpenKind::existing_read_write);
    const int other = posix_.open_file(other_path, OpenKind::existing_read_write);
    ASSERT_GE(fd, 0);
    ASSERT_GE(other, 0);
    ASSERT_EQ(posix_.lock_region(fd, 0, 256).number(), 0);
    // Shows that the lock really was in force; without this, finding the region free later would
    // prove nothing.
    EXPECT_FALSE(test::OtherProcessLock(path, 0, 256).granted());
    EXPECT_EQ(posix_.unlock_region(fd, 0, 256).number(), 0);
    next.call(fd, other);
    // The probe is not handed posix_, so it cannot itself trigger a deferred unlock: the region
    // must be free through the call just made.
    EXPECT_TRUE(test::OtherProcessLock(path, 0, 256).granted());
    if (!next.closes_fd) posix_.close_file(fd);
    if (!next.closes_other) posix_.close_file(other);
  }
}

TEST_F(CopyFileTest, AnAppendGoesToTheEndWhateverElseWrote) {
  const std::string path = write(dir_ / "out" / "vornak.log", "one\n");
  const int fd = posix_.open_file(path, OpenKind::append_only);
  ASSERT_GE(fd, 0);
  // Written after fd was opened. A write at the end as it was at the open, offset 4, would land on
  // top of "two".
  std::ofstream(path, std::ios::app) << "two\n";  // another run's line
  EXPECT_EQ(posix_.append(fd, "three\n", 6), 6);
  posix_.close_file(fd);
  EXPECT_EQ(read_file(path), "one\ntwo\nthree\n");
  // The same kind of open also creates a log that does not exist yet.
  const int created = posix_.open_file((dir_ / "out" / "new.log").string(), OpenKind::append_only);
  EXPECT_GE(created, 0);
  posix_.close_file(created);
}

// The permission bits of path.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Drops the file type and keeps the permissions with the set-user-ID, set-group-ID and sticky
  // bits.
  return st.st_mode & 07777;
}

// Each case runs in a child of its own, which sets the umask for the whole process.
TEST_F(CopyFileTest, ACopyIsTheOwnersToWriteAndEveryonesToReadAsTheUmaskAllows) {
  struct Case {
    unsigned source_mode;
    mode_t umask;
    unsigned copy_mode;
  };
  const Case cases[] = {
      {0600, 022, 0644}, {0600, 027, 0640}, {0400, 022, 0644},
      {0666, 022, 0644}, {0755, 022, 0755}, {0604, 077, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.source_mode << " under umask " << c.umask);
    // Written afresh: a user other than root may not write over the last case's 0400 source.
    fs::remove(dir_ / "in" / "NAME.ZIP");
    const std::string source = write(dir_ / "in" / "NAME.ZIP", "the file");
    ASSERT_EQ(::chmod(source.c_str(), c.source_mode), 0);
    const std::string target = (dir_ / "out" / "NAME.ZIP").string();
    const pid_t child = ::fork();
    if (child == 0) {
      ::umask(c.umask);
      PosixPlatform in_child;
      ::_exit(in_child.copy_file(source, target).number() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(mode_of(target), c.copy_mode);
    EXPECT_EQ(mode_of(source), c.source_mode);
  }
}

// Serves as a user id and as a group id. It needs no account, since chown and setuid take plain
// numbers.
constexpr unsigned NOBODY = 65534;

// A root run's new files are the BBS's, the owner and group of their directory; a file that was
// there already keeps its own.
TEST_F(CopyFileTest, ARunAsRootHandsWhatItCreatesToTheDirectorysOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  ASSERT_EQ(::chown((dir_ / "out").c_str(), NOBODY, NOBODY), 0);
  const std::string source = write(dir_ / "in" / "NAME.ZIP", "the file");
  ASSERT_EQ(::chmod(source.c_str(), 0600), 0);
  // Created by root in a directory that already belongs to NOBODY, so its owner is user 0 and a
  // wrongly applied handover would show.
  const std::string existing = write(dir_ / "out" / "MCONF.DAT", "records");
  const test::ScopedUmask umask(022);
  // A new object instead of posix_, which was built before the umask changed.
  PosixPlatform posix;

  ASSERT_EQ(posix.copy_file(source, (dir_ / "out" / "NAME.ZIP").string()).number(), 0);
  const int created =
      posix.open_file((dir_ / "out" / "M0001.TXT").string(), OpenKind::create_read_write);
  // Opened with the same kind as the new file above: what counts is whether the open created the
  // file, not whether it was allowed to.
  const int opened = posix.open_file(existing, OpenKind::create_read_write);
  ASSERT_GE(created, 0);
  ASSERT_GE(opened, 0);
  posix.close_file(created);
  posix.close_file(opened);

  for (const char* name : {"NAME.ZIP", "M0001.TXT"}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "out" / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, NOBODY);
    EXPECT_EQ(st.st_gid, NOBODY);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
  }
  struct stat st {};
  ASSERT_EQ(::stat(existing.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  // Files that were handed over are within the directory owner's reach, so there is nothing to
  // note.
  EXPECT_FALSE(posix.first_stranded_file());
}

// Which new files the owner of their directory could not use, in a run as another user: its own
// user and group, its umask, the directory's owner, group and set-group-ID bit. The BBS writes
// its conference files and only reads the copies, which stay readable by all.
TEST_F(CopyFileTest, AFileOutOfTheDirectoryOwnersReachIsNotedOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "the cases need a directory of another user";
  constexpr unsigned BBS_USER = 1000;
  struct Case {
    const char* name;
    unsigned owner;
    unsigned group;
    unsigned mode;
    mode_t umask;
    bool stranded;
  };
  // Group access decides the middle rows. Umask 002 leaves a new file's group write bit and 022
  // removes it. Without set-group-ID the file gets the run's group, 65534, which does not help a
  // directory of group 4242; with the bit it gets 4242. Root as owner can use a file whatever its
  // mode.
  const Case cases[] = {
      {"another user's directory", BBS_USER, BBS_USER, 0777, 022, true},
      {"the run's own directory", NOBODY, NOBODY, 0755, 022, false},
      {"a shared group that the umask lets write", BBS_USER, NOBODY, 0777, 002, false},
      {"a shared group that the umask keeps from writing", BBS_USER, NOBODY, 0777, 022, true},
      {"a set-group-ID directory, whose group its files get", BBS_USER, 4242, 02777, 002, false},
      {"another group's directory without set-group-ID", BBS_USER, 4242, 0777, 002, true},
      {"a directory of root's", 0, 0, 0777, 022, false},
  };
  // The child gives up root and then needs search permission on dir_ to reach "in" and "out" below
  // it.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::string source = write(dir_ / "in" / "NAME.ZIP", "the file");
  ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only files that a run creates are judged, so the files of the case before must be gone.
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    ASSERT_EQ(::chown((dir_ / "out").c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod((dir_ / "out").c_str(), c.mode), 0);
    const std::string copy = (dir_ / "out" / "NAME.ZIP").string();
    // The exit status carries the answer: 0 for no file noted and 1 for one. The others name a
    // step that failed: 2 the change of user, 3 the open or the copy, 4 a noted path that is not
    // the first file's.
    const pid_t child = ::fork();
    if (child == 0) {
      ::umask(c.umask);
      // The user id goes last, since after it the process may no longer change its groups. The
      // supplementary groups are emptied so that none inherited from root can affect the outcome.
      if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
        ::_exit(2);
      PosixPlatform in_child;
      // The conference file comes before the copy, and the path check below depends on that order.
      const int fd =
          in_child.open_file((dir_ / "out" / "M0001.TXT").string(), OpenKind::create_read_write);
      if (fd < 0 || in_child.copy_file(source, copy).number() != 0) ::_exit(3);
      const std::optional<StrandedFile> stranded = in_child.first_stranded_file();
      // The first file created is the one named.
      if (stranded && stranded->path != (dir_ / "out" / "M0001.TXT").string()) ::_exit(4);
      ::_exit(stranded ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Statuses 2 to 4 match neither expectation, so a child that broke down cannot pass for an
    // answer.
    EXPECT_EQ(WEXITSTATUS(status), c.stranded ? 1 : 0);
  }
}

// The form is a dot, the target's name, a dot, sixteen lower-case hexadecimal digits and ".tmp".
// The refused names each break one part of it: an empty target, upper-case digits, 15 or 17
// digits, a dash for the dot, no leading dot, ".TMP", or a "g" among the digits.
TEST(TemporaryNames, OneFormForTheCopiesAndTheirSeekers) {
  EXPECT_EQ(temporary_name("NAME.ZIP", "0123456789abcdef"), ".NAME.ZIP.0123456789abcdef.tmp");
  struct Case {
    const char* name;
    const char* target;  // null: not a temporary
  };
  const Case cases[] = {
      {".NAME.ZIP.0123456789abcdef.tmp", "NAME.ZIP"},
      {".a.0000000000000000.tmp", "a"},
      {"..0123456789abcdef.tmp", nullptr},
      {".NAME.ZIP.0123456789ABCDEF.tmp", nullptr},
      {".NAME.ZIP.0123456789abcde.tmp", nullptr},
      {".NAME.ZIP.0123456789abcdefa.tmp", nullptr},
      {".NAME.ZIP-0123456789abcdef.tmp", nullptr},
      {"NAME.ZIP.0123456789abcdef.tmp", nullptr},
      {".NAME.ZIP.0123456789abcdef.TMP", nullptr},
      {".NAME.ZIP.0123456789abcdeg.tmp", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string_view> target = temporary_target(c.name);
    // The null case must be split off first, because a string_view cannot be made from a null
    // pointer.
    if (c.target == nullptr) {
      EXPECT_FALSE(target);
    } else {
      EXPECT_EQ(target, std::optional<std::string_view>(c.target));
    }
  }
}

// Returns void because ASSERT_EQ requires it; a failure ends only this helper, and the calling
// test runs on.
void set_modified(const std::string& path, std::int64_t seconds_ago) {
  const struct timespec times[2] = {{::time(nullptr) - seconds_ago, 0},
                                    {::time(nullptr) - seconds_ago, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Each of the four files differs from the removable one in at most one respect, so each survivor
// has a single reason to stay: a lock, its age or its name.
TEST_F(CopyFileTest, OnlyALeftoverThatNobodyHoldsAndThatIsOldEnoughIsRemoved) {
  const fs::path out = dir_ / "out";
  const std::string old_one = write(out / ".OLD.ZIP.0123456789abcdef.tmp", "half");
  const std::string held_one = write(out / ".HELD.ZIP.0123456789abcdef.tmp", "half");
  const std::string young_one = write(out / ".YOUNG.ZIP.0123456789abcdef.tmp", "half");
  const std::string other = write(out / ".OTHER.ZIP.tmp", "not ours");
  // Against the limit of 3600 seconds used below, 7200 is old enough and 1800 is not. The held and
  // the foreign file are old as well, so age cannot be what saves them.
  set_modified(old_one, 7200);
  set_modified(held_one, 7200);
  set_modified(young_one, 1800);
  set_modified(other, 7200);
  // Has to live until the end of the test, since the lock must still be there when the cleanup
  // looks at the file.
  const test::HeldLock live(held_one);
  ASSERT_TRUE(live.held());

  TemporaryStatus status;
  ASSERT_EQ(posix_.temporary_status(held_one, status).number(), 0);
  EXPECT_TRUE(status.held);
  ASSERT_EQ(posix_.temporary_status(old_one, status).number(), 0);
  EXPECT_FALSE(status.held);
  EXPECT_GE(status.age_seconds, 7200);
  // The clock runs on between setting the time and asking for the age, so 100 seconds are allowed
  // for a slow machine.
  EXPECT_LT(status.age_seconds, 7300);

  // remove_stale_temporaries is given no platform as an argument, so the one under test is
  // installed for it first.
  const ScopedPlatform installed(posix_);
  std::vector<std::string> seen;
  ASSERT_EQ(remove_stale_temporaries(
                out.string(), 3600,
                [&](const Leftover& leftover) {
                  // Name and fate become one string, so that a single comparison below checks
                  // which leftovers were reported, what became of them and in what order.
                  seen.push_back(leftover.target_name + " " +
                                 std::to_string(static_cast<int>(leftover.fate)));
                  EXPECT_EQ(leftover.path, (out / fs::path(leftover.path).filename()).string());
                })
                .number(),
            0);
  const auto fate = [](const char* name, LeftoverFate f) {
    return std::string(name) + " " + std::to_string(static_cast<int>(f));
  };
  // The order is by name, although OLD.ZIP's file was created first. The file without the sixteen
  // digits is not reported at all.
  EXPECT_EQ(seen, (std::vector<std::string>{fate("HELD.ZIP", LeftoverFate::held),
                                            fate("OLD.ZIP", LeftoverFate::removed),
                                            fate("YOUNG.ZIP", LeftoverFate::too_young)}));
  EXPECT_EQ(names_in_out(),
            (std::vector<std::string>{".HELD.ZIP.0123456789abcdef.tmp", ".OTHER.ZIP.tmp",
                                      ".YOUNG.ZIP.0123456789abcdef.tmp"}));
}

TEST(PosixPlatform, ReadOnlyOpensRefuseWhatIsNoRegularFile) {
  PosixPlatform posix;
  const test::TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  // Opening a FIFO for reading normally waits until a writer comes, and there is none here, so an
  // ordinary open would block the test for good.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_LT(posix.open_file(fifo, OpenKind::read_only), 0);  // and does not hang
  // A plain read-only open of a directory succeeds, so the refusal has to come from a check of the
  // file's type.
  EXPECT_LT(posix.open_file(dir.path(), OpenKind::read_only), 0);
}

// --- the done directory's state files, its key and its lock ---------------------------------
// Anyone who may write the done directory could plant a link, a FIFO or a directory under the
// name of the lock, the journal or the hold book, for a run as root to write through.

constexpr unsigned OTHER_GROUP = 4242;
const std::string PRECIOUS = "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/:/bin/false\n";

struct StateKind {
  const char* name;
  OpenKind kind;
};
const StateKind STATE_KINDS[] = {{"state_read", OpenKind::state_read},
                                 {"state_read_write", OpenKind::state_read_write},
                                 {"state_append", OpenKind::state_append}};

// Each way a state file comes into being: the two opens that create one, and replace_file.
struct StateCreator {
  const char* name;
  std::function<Errno(Platform&, const std::string&)> create;
};
Errno create_by_open(Platform& posix, const std::string& path, OpenKind kind) {
  const int fd = posix.open_file(path, kind);
  if (fd < 0) return Errno(-fd);
  posix.close_file(fd);
  return Errno{};
}
const StateCreator STATE_CREATORS[] = {
    {"state_read_write",
     [](Platform& p, const std::string& path) {
       return create_by_open(p, path, OpenKind::state_read_write);
     }},
    {"state_append",
     [](Platform& p, const std::string& path) {
       return create_by_open(p, path, OpenKind::state_append);
     }},
    {"replace_file",
     [](Platform& p, const std::string& path) { return p.replace_file(path, "a line\n"); }},
};

struct Owner {
  unsigned user;
  unsigned group;
  unsigned mode;
};
Owner owner_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777u};
}

std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class StateFileTest : public ::testing::Test {
 protected:
  // A file of the test's own outside the tree, and a name there that nothing has: where a
  // planted link points.
  std::string precious() const { return outside_.path() + "/passwd"; }
  std::string nowhere() const { return outside_.path() + "/profile"; }

  std::string key_of(const fs::path& directory) {
    std::string key;
    EXPECT_EQ(posix_.directory_key(directory.string(), key).number(), 0) << directory;
    return key;
  }

  PosixPlatform posix_;
  test::TempDir temp_;
  fs::path dir_ = temp_.path();
  test::TempDir outside_;
};

TEST_F(StateFileTest, NoStateOpenFollowsALinkWhereverItPoints) {
  test::write_file(precious(), PRECIOUS);
  const std::string path = (dir_ / ".vornak-00000000.journal").string();
  for (const StateKind& kind : STATE_KINDS) {
    for (const std::string& target : {precious(), nowhere()}) {
      SCOPED_TRACE(testing::Message() << kind.name << " through a link to " << target);
      fs::remove(path);
      fs::create_symlink(target, path);
      const int fd = posix_.open_file(path, kind.kind);
      EXPECT_EQ(fd, -ELOOP);
      if (fd >= 0) posix_.close_file(fd);
      EXPECT_TRUE(fs::is_symlink(path));
      EXPECT_EQ(read_file(precious()), PRECIOUS);
      EXPECT_FALSE(fs::exists(nowhere()));
    }
  }
  fs::remove(path);
  EXPECT_EQ(posix_.open_file(path, OpenKind::state_read), -ENOENT);
  EXPECT_FALSE(fs::exists(path));
}

// Neither waits for a writer or reader at the FIFO's other end: the test would hang.
TEST_F(StateFileTest, StateOpensRefuseAFifoAndADirectory) {
  const std::string fifo = (dir_ / ".vornak-00000000.lock").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = (dir_ / ".vornak-00000000.holds").string();
  fs::create_directory(directory);
  for (const StateKind& kind : STATE_KINDS) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(posix_.open_file(fifo, kind.kind), -EINVAL);
    EXPECT_EQ(posix_.open_file(directory, kind.kind), -EISDIR);
  }
  EXPECT_EQ(names_in(dir_),
            (std::vector<std::string>{".vornak-00000000.holds", ".vornak-00000000.lock"}));
}

// The BBS's group must read the state whatever umask cron gives the run, and every member of a
// group that may write the directory must be able to take the lock.
TEST_F(StateFileTest, AStateFileIs0640Or0660InAGroupWritableDirectoryWhateverTheUmask) {
  struct Case {
    unsigned directory_mode;
    mode_t umask;
    unsigned file_mode;
  };
  const Case cases[] = {
      {0755, 022, 0640}, {0755, 077, 0640},  {0700, 077, 0640},
      {0755, 0, 0640},   {0757, 000, 0640},  {0775, 022, 0660},
      {0770, 077, 0660}, {02775, 027, 0660}, {01777, 077, 0660},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "directory " << std::oct << c.directory_mode << " under umask " << c.umask);
    const fs::path directory = dir_ / test::numbered_name("done", ++number);
    fs::create_directory(directory);
    ASSERT_EQ(::chmod(directory.c_str(), c.directory_mode), 0);
    const test::ScopedUmask umask(c.umask);
    PosixPlatform posix;  // reads the umask afresh
    for (const StateCreator& creator : STATE_CREATORS) {
      SCOPED_TRACE(creator.name);
      const std::string path = (directory / creator.name).string();
      ASSERT_EQ(creator.create(posix, path).number(), 0);
      EXPECT_EQ(owner_of(path).mode, c.file_mode);
    }
  }
}

// A run as root, as cron runs it, leaves state that the BBS's user can use in its next run.
TEST_F(StateFileTest, ARunAsRootHandsAStateFileToTheDirectorysOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  for (const unsigned directory_mode : {0755u, 0775u}) {
    SCOPED_TRACE(testing::Message() << "directory " << std::oct << directory_mode);
    const fs::path directory = dir_ / test::numbered_name("done", directory_mode);
    fs::create_directory(directory);
    ASSERT_EQ(::chown(directory.c_str(), NOBODY, OTHER_GROUP), 0);
    ASSERT_EQ(::chmod(directory.c_str(), directory_mode), 0);
    const std::string existing = (directory / "existing").string();
    test::write_file(existing, "root's own");
    PosixPlatform posix;
    for (const StateCreator& creator : STATE_CREATORS) {
      SCOPED_TRACE(creator.name);
      const std::string path = (directory / creator.name).string();
      ASSERT_EQ(creator.create(posix, path).number(), 0);
      const Owner file = owner_of(path);
      EXPECT_EQ(file.user, NOBODY);
      EXPECT_EQ(file.group, OTHER_GROUP);
      EXPECT_EQ(file.mode, state_file_mode(directory_mode));
    }
    // A file that was there keeps its owner when it is opened; replaced, it is a new file.
    ASSERT_EQ(create_by_open(posix, existing, OpenKind::state_read_write).number(), 0);
    EXPECT_EQ(owner_of(existing).user, 0u);
    ASSERT_EQ(posix.replace_file(existing, "the BBS's now").number(), 0);
    EXPECT_EQ(owner_of(existing).user, NOBODY);
    EXPECT_EQ(owner_of(existing).group, OTHER_GROUP);
    EXPECT_FALSE(posix.first_stranded_file());
  }
}

TEST_F(StateFileTest, ReplaceFilePutsAStateFileWhereALinkWasAndLeavesItsTargetAlone) {
  test::write_file(precious(), PRECIOUS);
  const std::string path = (dir_ / ".vornak-00000000.holds").string();
  for (const std::string& target : {precious(), nowhere()}) {
    SCOPED_TRACE(target);
    fs::remove(path);
    fs::create_symlink(target, path);
    ASSERT_EQ(posix_.replace_file(path, "1700000000\t1\t2\tA.TIC\n").number(), 0);
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read_file(path), "1700000000\t1\t2\tA.TIC\n");
    EXPECT_EQ(owner_of(path).mode, 0640u);
    EXPECT_EQ(read_file(precious()), PRECIOUS);
    EXPECT_FALSE(fs::exists(nowhere()));
  }
  // A file that anyone could write is replaced by one of the state mode.
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(posix_.replace_file(path, "").number(), 0);
  EXPECT_EQ(read_file(path), "");
  EXPECT_EQ(owner_of(path).mode, 0640u);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{".vornak-00000000.holds"});
}

// The current directory for the scope, and back to the one before.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const fs::path& directory) : previous_(fs::current_path()) {
    fs::current_path(directory);
  }
  ~ScopedDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }
  ScopedDirectory(const ScopedDirectory&) = delete;
  ScopedDirectory& operator=(const ScopedDirectory&) = delete;

 private:
  fs::path previous_;
};

TEST_F(StateFileTest, ADirectoryHasOneKeyUnderEverySpelling) {
  fs::create_directories(dir_ / "in");
  fs::create_directories(dir_ / "other");
  fs::create_directory_symlink(dir_ / "in", dir_ / "linked-in");
  fs::create_directory_symlink(dir_, dir_ / "linked-top");
  const std::string key = key_of(dir_ / "in");
  ASSERT_FALSE(key.empty());
  const std::string top = dir_.string();
  for (const std::string& spelling :
       {top + "/in/", top + "/in//", top + "/./in", top + "/other/../in", top + "/linked-in",
        top + "/linked-in/", top + "/linked-top/in", top + "/linked-top/linked-in/."}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(key_of(spelling), key);
  }
  {
    const ScopedDirectory here(dir_);
    for (const char* spelling : {"in", "./in", "in/", "other/../in", "linked-in"}) {
      SCOPED_TRACE(spelling);
      EXPECT_EQ(key_of(spelling), key);
    }
  }
  EXPECT_NE(key_of(dir_ / "other"), key);
  EXPECT_NE(key_of(dir_), key);
  EXPECT_NE(key_of(dir_ / "in" / ".."), key);

  std::string untouched = "untouched";
  test::write_file((dir_ / "in" / "A.TIC").string(), "Area A\r\n");
  EXPECT_EQ(posix_.directory_key((dir_ / "in" / "A.TIC").string(), untouched).number(), ENOTDIR);
  EXPECT_EQ(posix_.directory_key((dir_ / "missing").string(), untouched).number(), ENOENT);
  EXPECT_EQ(untouched, "untouched");
}

// A mount made for a test, undone when the scope ends however the test ended.
class ScopedMount {
 public:
  ScopedMount(const char* source, const fs::path& target, const char* type, unsigned long flags,
              const char* options)
      : target_(target),
        error_(::mount(source, target.c_str(), type, flags, options) == 0 ? 0 : errno) {}
  ~ScopedMount() {
    if (error_ == 0) {
      EXPECT_EQ(::umount2(target_.c_str(), MNT_DETACH), 0) << target_;
    }
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  int error() const { return error_; }

 private:
  fs::path target_;
  int error_;
};

// One volume mounted at two points (two hosts that mount a shared file system where each likes),
// and a directory bound in at another place: one key.
TEST_F(StateFileTest, ADirectoryHasOneKeyThroughABindMountAndAtAnotherMountPoint) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can mount";
  fs::create_directories(dir_ / "tree" / "in");
  fs::create_directories(dir_ / "bound-in");
  fs::create_directories(dir_ / "second-point");
  const std::string key = key_of(dir_ / "tree" / "in");
  const ScopedMount bound((dir_ / "tree" / "in").c_str(), dir_ / "bound-in", nullptr, MS_BIND,
                          nullptr);
  if (bound.error() != 0) GTEST_SKIP() << "cannot bind-mount: " << std::strerror(bound.error());
  const ScopedMount second((dir_ / "tree").c_str(), dir_ / "second-point", nullptr, MS_BIND,
                           nullptr);
  ASSERT_EQ(second.error(), 0) << std::strerror(second.error());
  ASSERT_TRUE(fs::exists(dir_ / "second-point" / "in"));
  EXPECT_EQ(key_of(dir_ / "bound-in"), key);
  EXPECT_EQ(key_of(dir_ / "bound-in/"), key);
  EXPECT_EQ(key_of(dir_ / "second-point" / "in"), key);
  EXPECT_NE(key_of(dir_ / "second-point"), key);
}

// Every tmpfs root has one inode number, and so do the first directories made in two of them:
// the key tells them apart all the same, or two inbounds would share a journal.
TEST_F(StateFileTest, TheRootsOfTwoFileSystemsHaveKeysOfTheirOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can mount";
  fs::create_directories(dir_ / "one");
  fs::create_directories(dir_ / "two");
  const ScopedMount one("vornak-test", dir_ / "one", "tmpfs", 0, "size=64k");
  if (one.error() != 0) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(one.error());
  const ScopedMount two("vornak-test", dir_ / "two", "tmpfs", 0, "size=64k");
  ASSERT_EQ(two.error(), 0) << std::strerror(two.error());
  fs::create_directory(dir_ / "one" / "in");
  fs::create_directory(dir_ / "two" / "in");
  EXPECT_NE(key_of(dir_ / "one"), key_of(dir_ / "two"));
  EXPECT_NE(key_of(dir_ / "one" / "in"), key_of(dir_ / "two" / "in"));
  EXPECT_EQ(key_of(dir_ / "one" / "in" / ".."), key_of(dir_ / "one"));
}

// What lock_directory gives another process now: 0 the lock, 1 refused as held, 2 another error.
int lock_in_another_process(const std::string& directory) {
  const pid_t child = ::fork();
  if (child == 0) {
    PosixPlatform in_child;
    const int fd = in_child.lock_directory(directory);
    ::_exit(fd >= 0 ? 0 : fd == -EWOULDBLOCK ? 1 : 2);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The inbound is the mailer's, and a path unit may watch it: the lock leaves no trace in it.
TEST_F(StateFileTest, ADirectoryLockKeepsOtherProcessesOutAndWritesNothing) {
  const fs::path inbound = dir_ / "in";
  fs::create_directory(inbound);
  test::write_file((inbound / "A.TIC").string(), "Area A\r\n");
  test::set_modified_time(inbound.string(), 1000000000);
  const std::vector<std::string> listing = names_in(inbound);
  const std::int64_t modified = test::status_of(inbound.string()).modified_ns;

  const int fd = posix_.lock_directory(inbound.string());
  ASSERT_GE(fd, 0) << std::strerror(-fd);
  EXPECT_EQ(lock_in_another_process(inbound.string()), 1);
  EXPECT_EQ(lock_in_another_process((dir_ / "in/").string()), 1);
  // A descriptor of its own is another holder even in this process.
  EXPECT_EQ(posix_.lock_directory(inbound.string()), -EWOULDBLOCK);
  EXPECT_EQ(lock_in_another_process(dir_.string()), 0);  // the directory above is free
  posix_.close_file(fd);
  EXPECT_EQ(lock_in_another_process(inbound.string()), 0);
  EXPECT_EQ(names_in(inbound), listing);
  EXPECT_EQ(test::status_of(inbound.string()).modified_ns, modified);

  EXPECT_EQ(posix_.lock_directory((inbound / "A.TIC").string()), -ENOTDIR);
  EXPECT_EQ(posix_.lock_directory((dir_ / "missing").string()), -ENOENT);
}

}  // namespace
}  // namespace vornak::platform

namespace vornak::platform {
namespace {

// A local disk takes neither shared step, and its files keep their device number.
TEST(SharedFileSystems, ALocalDiskIsNone) {
  const test::TempDir dir;
  const std::string path = dir.path() + "/F.DAT";
  test::write_file(path, "0123");
  PosixPlatform os;
  const int fd = os.open_file(path, OpenKind::existing_read_write);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(os.caches_between_hosts(fd));
  FileStatus status;
  ASSERT_TRUE(os.descriptor_status(fd, status).ok());
  EXPECT_NE(status.device, 0u);
  os.close_file(fd);
  EXPECT_EQ(os.shared_file_system(dir.path()), "");
}

// A device of 0 (a shared file system's, each mount's own number dropped) matches any device;
// every other field must still match.
TEST(SharedFileSystems, AnUnknownDeviceIsNoDifference) {
  FileStatus first;
  first.kind = EntryKind::regular;
  first.device = 0;
  first.inode = 7;
  first.size = 10;
  first.modified_ns = 99;
  const struct {
    const char* what;
    std::uint64_t first_device;
    std::uint64_t now_device;
    std::uint64_t now_inode;
    bool same;
  } cases[] = {
      {"one device on both", 5, 5, 7, true},
      {"two devices", 5, 6, 7, false},
      {"unknown then", 0, 6, 7, true},
      {"unknown now", 5, 0, 7, true},
      {"unknown, another inode", 0, 0, 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileStatus before = first;
    before.device = c.first_device;
    FileStatus now = first;
    now.device = c.now_device;
    now.inode = c.now_inode;
    EXPECT_EQ(same_file_unchanged(before, now), c.same);
  }
}

}  // namespace
}  // namespace vornak::platform
