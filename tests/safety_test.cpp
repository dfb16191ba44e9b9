// build/vornak run the way a hostile hub or a careless cron line would run it: names in the
// inbound that are the base's own files, closed standard descriptors, links and devices in place
// of base files, signals, numbers and files beyond what the BBS's fields hold, empty arguments.
// Each case states the run's output and exit status, and what became of the base.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/startup.hpp"
#include "msgbase/records.hpp"
#include "support/bbs_fixture.hpp"
#include "support/bytes.hpp"
#include "support/conference_reader.hpp"
#include "support/files.hpp"
#include "support/poster_run.hpp"
#include "support/process.hpp"
#include "support/windows_skip.hpp"

namespace vornak::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* REPORT = "Tic Information Inserted into Message Base!\n";
constexpr const char* END_LINE = "\nNo .tic files to process!\n";
constexpr const char* STOPPED = "Stopped by signal before the next .tic file\n";
constexpr int SENDER = 2;
constexpr int RECIPIENT = 3;

FixtureOptions base_options() {
  FixtureOptions options;
  options.conferences = 3;
  options.file_areas = 2;
  options.users = {
      {"Sysop", "", 5, 1}, {"Vornak Registered", "", 99, 0}, {"Zoe Recipient", "", 12, 7}};
  options.high_message_numbers = {7, 41, 1000};
  options.message_count = 300;
  options.seed = 8;
  return options;
}

std::string tic_text(const std::string& announced) {
  return "Area SAFETY\r\nFile " + announced + "\r\nDesc a file of the safety tests\r\n";
}

// The progress lines of one .tic file that is posted, up to the poster's own lines.
std::string posting(const std::string& tic, const std::string& announced) {
  return "\nReading... " + tic + "\nProcessing File: " + announced + "\n ";
}

std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

#if !defined(_WIN32)
// A child whose standard descriptors are set up as a daemon or a shell pipeline leaves them:
// stdout and stderr go to files, or stdout into a pipe whose reader has gone, and one of the
// three may be closed outright.
struct ChildSetup {
  std::vector<std::string> argv;
  std::string directory;
  int closed_descriptor = -1;
  bool stdout_reader_gone = false;
  int ignored_signal = 0;  // started with this signal ignored, as nohup starts a job
};

class Child {
 public:
  Child(const ChildSetup& setup, const std::string& scratch)
      : out_path_(scratch + "/child.out"), err_path_(scratch + "/child.err") {
    std::vector<char*> arguments;
    for (const std::string& a : setup.argv) arguments.push_back(const_cast<char*>(a.c_str()));
    arguments.push_back(nullptr);
    int pipe_ends[2] = {-1, -1};
    if (setup.stdout_reader_gone) {
      if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
      ::close(pipe_ends[0]);
    }
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      // Only async-signal-safe calls from here to exec.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGPIPE, SIG_DFL);
      if (setup.ignored_signal != 0) ::signal(setup.ignored_signal, SIG_IGN);
      const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      const int out =
          setup.stdout_reader_gone
              ? pipe_ends[1]
              : ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
          ::dup2(err, 2) < 0)
        ::_exit(126);
      if (setup.closed_descriptor >= 0) ::close(setup.closed_descriptor);
      if (!setup.directory.empty() && ::chdir(setup.directory.c_str()) != 0) ::_exit(126);
      ::execv(arguments[0], arguments.data());
      ::_exit(127);
    }
    if (setup.stdout_reader_gone) ::close(pipe_ends[1]);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void signal(int number) const { ::kill(pid_, number); }
  // Whether the child has yet to end; it is left to be waited for.
  bool running() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }
  // The exit status (128 + the signal for a child that a signal ended); a child that has not
  // ended after two minutes is taken for hung, killed, and reported as -1.
  int wait() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (done < 0 && errno != EINTR) return -1;
      if (std::chrono::steady_clock::now() > give_up) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }
  std::string out() const { return read_file(out_path_); }
  std::string err() const { return read_file(err_path_); }

 private:
  std::string out_path_;
  std::string err_path_;
  pid_t pid_ = -1;
};

// An exclusive OFD lock on a byte range of a file, as another node holding a record would have
// it, for as long as the object lives.
class HeldLock {
 public:
  HeldLock(const std::string& path, off_t offset, off_t length) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = offset;
    request.l_len = length;
    held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &request) == 0;
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return held_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Waits until the condition holds; false after two minutes.
template <typename Condition>
bool eventually(Condition condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
#endif

class Safety : public ::testing::Test {
 protected:
  Safety() : inbound_(work_.path() + "/inbound") { fs::create_directories(inbound_); }

  BbsFixture& make_base(FixtureOptions options = base_options()) {
    base_.reset();
    fs::remove_all(work_.path() + "/bbs");
    return base_.emplace(work_.path() + "/bbs", std::move(options));
  }
  void write_inbound(const std::string& name, const std::string& bytes) {
    write_file(inbound_ + "/" + name, bytes);
  }
  // The .tic file that announces names[i], one for each, and the announced files with the
  // payload; returns the "Reading..." lines that a run passing over all of them prints.
  std::string announce_each(const std::string& prefix, long long first,
                            const std::vector<std::string>& names, const std::string& payload) {
    std::string reading;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string tic = numbered_name(prefix, first + static_cast<long long>(i), ".TIC");
      write_inbound(tic, tic_text(names[i]));
      write_inbound(names[i], payload);
      reading += "\nReading... " + tic;
    }
    return reading;
  }
  std::vector<std::string> argv(const std::string& conference = "1",
                                const std::string& areatag = "SAFETY") const {
    return {VORNAK_BIN, "Zoe Recipient", conference, base_->root(), inbound_, areatag};
  }
  ProcessResult post(const std::string& conference = "1") const {
    return run_process(argv(conference), {}, work_.path());
  }
  std::vector<std::string> mwork_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(base_->path("MWORK")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir work_;
  std::string inbound_;
  std::optional<BbsFixture> base_;
};

// A .tic file can name any file, and the copy into MWORK finds its target whatever the case of
// its letters: a name of the base's own files would put the hub's bytes in their place.
TEST_F(Safety, AnnouncedNamesOfTheBaseFilesAreRefused) {
  BbsFixture& base = make_base();
  const std::vector<std::string> refused = {"USERS.DAT", "users.sup",   "mconf.dat", "FAREA.DAT",
                                            "Users.Idx", "ALIAS.IDX",   "m0001.ptr", "M0002.TXT",
                                            "M0003.IDX", "M0001.PTR  ", "M12345.TXT"};
  const std::string expected = announce_each("R", 10, refused, "0123456789");
  const Snapshot before = base.snapshot();

  const ProcessResult result = post();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(after_start_up(result.out), expected + END_LINE);
  EXPECT_EQ(first_difference(before, base.snapshot()), "");
  // One warning per .tic file, naming it and the refused name.
  EXPECT_EQ(count_lines(result.err), refused.size()) << result.err;
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const std::string tic = numbered_name("R", static_cast<long long>(10 + i), ".TIC");
    EXPECT_NE(result.err.find(tic + ": " + refused[i]), std::string::npos) << result.err;
  }

  // Names that only resemble them are announced files like any other.
  for (const std::string name : {"MCONF.BAK", "M0001.ZIP", "M001.TXT", "USERS.DAT.ZIP"}) {
    SCOPED_TRACE(name);
    for (const auto& entry : fs::directory_iterator(inbound_)) fs::remove(entry.path());
    write_inbound("N.TIC", tic_text(name));
    write_inbound(name, "a file");
    const ProcessResult posted = post();
    EXPECT_EQ(posted.exit_status, 0);
    EXPECT_EQ(after_start_up(posted.out), posting("N.TIC", name) + REPORT + END_LINE);
    EXPECT_EQ(base.file_bytes("MWORK/" + name), "a file");
  }
}

// No DOS name holds a control character; a name with one is no plain name, copied nowhere and
// echoed nowhere.
TEST_F(Safety, ControlBytesInAnAnnouncedNameMakeItNoPlainName) {
  VORNAK_SKIP_ON_WINDOWS(test::linux_only::CONTROL_BYTES_IN_NAMES);
  BbsFixture& base = make_base();
  const std::vector<std::string> names = {"EVIL\x1b[2J.ZIP", "BELL\x07.ZIP", "TAB\tNAME.ZIP",
                                          "DEL\x7f.ZIP", std::string("\x01START.ZIP")};
  const std::string expected = announce_each("C", 0, names, "payload");
  const Snapshot before = base.snapshot();

  const ProcessResult result = post();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(after_start_up(result.out), expected + END_LINE);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(first_difference(before, base.snapshot()), "");
}

// A daemon or a cron line may start the run with a standard descriptor closed. The base must
// then end up exactly as after a run with all three open, whatever the banner and the warnings.
TEST_F(Safety, ClosedStandardDescriptorsNeverBecomeBaseFiles) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::DESCRIPTORS);
#if !defined(_WIN32)
  const auto set_up = [&] {
    make_base();
    for (const auto& entry : fs::directory_iterator(inbound_)) fs::remove(entry.path());
    write_inbound("A.TIC", tic_text("GONE.ZIP"));  // its copy fails: a warning on stderr
    write_inbound("B.TIC", tic_text("NAME.ZIP"));
    write_inbound("NAME.ZIP", "a file");
  };
  // The header's date and time is the one field that two runs may write differently.
  const auto without_dates = [](Snapshot files) {
    std::string& headers = files["MWORK/M0001.PTR"];
    for (std::size_t at = 0; at + MESSAGE_HEADER_SIZE <= headers.size(); at += MESSAGE_HEADER_SIZE)
      headers.replace(at, 15, 15, '\0');
    return files;
  };

  set_up();
  const ProcessResult reference = post();
  ASSERT_EQ(reference.exit_status, 0) << reference.out;
  ASSERT_EQ(count_lines(reference.err), 1u) << reference.err;
  const Snapshot expected = without_dates(base_->snapshot());

  for (int closed : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    set_up();
    Child child({argv(), work_.path(), closed}, work_.path());
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(first_difference(expected, without_dates(base_->snapshot())), "");
    if (closed != 1) {
      EXPECT_EQ(after_start_up(child.out()), posting("A.TIC", "GONE.ZIP") + REPORT +
                                                 posting("B.TIC", "NAME.ZIP") + REPORT + END_LINE);
    }
  }
#endif
}

// Base files are opened only when they are regular files, and never created through a symbolic
// link; whatever else stands in their place ends the run with the file's open failure before
// anything of the message is written.
TEST_F(Safety, BaseFilesThatAreNoRegularFilesEndTheRunBeforeAnythingIsWritten) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::DEVICES);
#if !defined(_WIN32)
  enum class Stand { dangling_link, dev_null, dev_zero, fifo };
  struct Case {
    std::string file;
    Stand stand;
    std::string output;
    bool copied;  // the run got as far as the copy of the announced file
  };
  const std::string posted_up_to = posting("F.TIC", "NAME.ZIP");
  const std::vector<Case> cases = {
      {"MWORK/M0001.TXT", Stand::dangling_link,
       posted_up_to + "Unable to open: Conference TXT file\n", true},
      {"MWORK/M0001.PTR", Stand::dev_null, posted_up_to + "Unable to open: Conference PTR file\n",
       true},
      {"MWORK/M0001.PTR", Stand::dangling_link,
       posted_up_to + "Unable to open: Conference PTR file\n", true},
      {"MWORK/M0001.IDX", Stand::fifo, posted_up_to + "Unable to open: Conference IDX file\n",
       true},
      {"SYSDAT1.DAT", Stand::dev_zero, "Unable to open: SYSDAT1.DAT\n", false},
      {"MWORK/MCONF.DAT", Stand::fifo, "Unable to open: MCONF.DAT\n", false},
      {"MWORK/USERS.DAT", Stand::dangling_link, "Unable to open: USERS.DAT\n", false},
      {"MWORK/USERS.SUP", Stand::dev_zero, "Unable to open: USERS.SUP\n", false},
      {"MWORK/USERS.IDX", Stand::dev_zero, "Unable to open: USERS.IDX\n", false},
  };
  const std::string outside = work_.path() + "/outside";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " as stand " + std::to_string(static_cast<int>(c.stand)));
    BbsFixture& base = make_base();
    fs::remove_all(outside);
    write_inbound("F.TIC", tic_text("NAME.ZIP"));
    write_inbound("NAME.ZIP", "a file");
    const std::string path = base.path(c.file);
    fs::remove(path);
    switch (c.stand) {
      case Stand::dangling_link:
        fs::create_symlink(outside, path);
        break;
      case Stand::dev_null:
        fs::create_symlink("/dev/null", path);
        break;
      case Stand::dev_zero:
        fs::create_symlink("/dev/zero", path);
        break;
      case Stand::fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        break;
    }
    Snapshot expected = base.snapshot();
    if (c.copied) expected["MWORK/NAME.ZIP"] = "a file";

    const ProcessResult result = post();
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(after_start_up(result.out), c.output);
    EXPECT_EQ(first_difference(expected, base.snapshot()), "");
    EXPECT_FALSE(fs::exists(outside)) << "created through the link";
    EXPECT_TRUE(fs::is_symlink(path) || fs::is_fifo(path));
  }
#endif
}

// Sysops keep conferences on other disks: a link to a regular file is followed, also to post.
TEST_F(Safety, BaseFilesLinkedToRegularFilesElsewhereArePostedInto) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::SYMBOLIC_LINKS);
  BbsFixture& base = make_base();
  const std::string elsewhere = work_.path() + "/disk2";
  fs::create_directories(elsewhere);
  write_file(elsewhere + "/M0001.TXT", "");
  write_file(elsewhere + "/M0001.PTR", "");
  fs::create_symlink(elsewhere + "/M0001.TXT", base.path("MWORK/M0001.TXT"));
  fs::create_symlink(elsewhere + "/M0001.PTR", base.path("MWORK/M0001.PTR"));
  fs::rename(base.path("MWORK/USERS.DAT"), elsewhere + "/USERS.DAT");
  fs::create_symlink(elsewhere + "/USERS.DAT", base.path("MWORK/USERS.DAT"));
  write_inbound("F.TIC", tic_text("NAME.ZIP"));
  write_inbound("NAME.ZIP", "a file");

  const ProcessResult result = post();
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(after_start_up(result.out), posting("F.TIC", "NAME.ZIP") + REPORT + END_LINE);
  EXPECT_GT(fs::file_size(elsewhere + "/M0001.TXT"), 4u);
  EXPECT_EQ(fs::file_size(elsewhere + "/M0001.PTR"), MESSAGE_HEADER_SIZE);
  EXPECT_TRUE(fs::is_symlink(base.path("MWORK/M0001.PTR")));
  EXPECT_EQ(base.messages_sent(SENDER), 100u);
}

// A link in the inbound may point anywhere on the system; what it points to is never copied into
// MWORK for callers to download. The announcement itself is still posted.
TEST_F(Safety, AnAnnouncedFileReachedThroughASymbolicLinkIsNotCopied) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::SYMBOLIC_LINKS);
  BbsFixture& base = make_base();
  write_file(work_.path() + "/shadow", "root:secret:0:0");
  fs::create_symlink(work_.path() + "/shadow", inbound_ + "/SECRET.ZIP");
  write_inbound("A.TIC", tic_text("SECRET.ZIP"));
  write_inbound("B.TIC", tic_text("secret.zip"));  // found case-blind: the same link

  const ProcessResult result = post();
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(after_start_up(result.out), posting("A.TIC", "SECRET.ZIP") + REPORT +
                                            posting("B.TIC", "secret.zip") + REPORT + END_LINE);
  EXPECT_FALSE(fs::exists(base.path("MWORK/SECRET.ZIP")));
  EXPECT_FALSE(fs::exists(base.path("MWORK/secret.zip")));
  EXPECT_EQ(count_lines(result.err), 2u) << result.err;
  EXPECT_NE(result.err.find("SECRET.ZIP"), std::string::npos) << result.err;
  EXPECT_EQ(base.high_message_number(1), 9u);
}

// A number that does not fit the BBS's signed 16-bit word is invalid rather than wrapped onto
// another conference, and an invalid number is found before anything is copied.
TEST_F(Safety, ConferenceNumbersThatDoNotFitAreInvalidAndCopyNothing) {
  for (const std::string conference : {"65537", "4294967297", "-65535", "0", "abc", "99"}) {
    SCOPED_TRACE(conference);
    BbsFixture& base = make_base();
    write_inbound("F.TIC", tic_text("NAME.ZIP"));
    write_inbound("NAME.ZIP", "a file");
    const Snapshot before = base.snapshot();

    const ProcessResult result = post(conference);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(after_start_up(result.out),
              posting("F.TIC", "NAME.ZIP") + "Invalid conference number!\n");
    EXPECT_EQ(first_difference(before, base.snapshot()), "");
  }
}

// The header's text offset is a 32-bit field: a block that would begin beyond it is not written.
// The text files are sparse, so nothing of the 4 GiB is really written.
TEST_F(Safety, ATextBlockWhoseOffsetDoesNotFitTheHeaderIsNotWritten) {
  struct Case {
    std::uint64_t length;
    bool posted;
  };
  for (const Case c : {Case{0xFFFFFFFFull, true}, Case{0x100000000ull, false},
                       Case{0x100000000ull + 239, false}}) {
    SCOPED_TRACE(c.length);
    BbsFixture& base = make_base();
    write_inbound("F.TIC", tic_text("NAME.ZIP"));
    write_inbound("NAME.ZIP", "a file");
    const std::string txt = base.path("MWORK/M0001.TXT");
    write_file(txt, "");
    fs::resize_file(txt, c.length);
    const std::string mconf = base.file_bytes("MWORK/MCONF.DAT");

    const ProcessResult result = post();
    if (c.posted) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(after_start_up(result.out), posting("F.TIC", "NAME.ZIP") + REPORT + END_LINE);
      const MessageHeader header = record_from<MessageHeader>(base.file_bytes("MWORK/M0001.PTR"));
      EXPECT_EQ(header.text_offset.value(), 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(after_start_up(result.out),
                posting("F.TIC", "NAME.ZIP") + "Disk write error: Conference TXT file\n");
      EXPECT_EQ(fs::file_size(txt), c.length);
      EXPECT_EQ(base.file_bytes("MWORK/MCONF.DAT"), mconf);
      EXPECT_FALSE(fs::exists(base.path("MWORK/M0001.PTR")));
    }
    fs::remove(txt);
  }
}

// Record numbers are signed 16-bit words: a conference of 32,767 headers takes no more, and the
// sysop is told why, before anything of the message is written.
TEST_F(Safety, AFullConferenceIsReportedAsFullBeforeAnythingIsWritten) {
  for (const std::uintmax_t headers : {32766u, 32767u}) {
    SCOPED_TRACE(headers);
    BbsFixture& base = make_base();
    write_inbound("F.TIC", tic_text("NAME.ZIP"));
    write_inbound("NAME.ZIP", "a file");
    const std::string ptr = base.path("MWORK/M0001.PTR");
    const std::string idx = base.path("MWORK/M0001.IDX");
    write_file(ptr, "");
    write_file(idx, "");
    fs::resize_file(ptr, headers * MESSAGE_HEADER_SIZE);
    fs::resize_file(idx, headers * MESSAGE_INDEX_ENTRY_SIZE);
    const std::string mconf = base.file_bytes("MWORK/MCONF.DAT");

    const ProcessResult result = post();
    if (headers < 32767) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(after_start_up(result.out), posting("F.TIC", "NAME.ZIP") + REPORT + END_LINE);
      EXPECT_EQ(fs::file_size(ptr), (headers + 1) * MESSAGE_HEADER_SIZE);
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(
          after_start_up(result.out),
          posting("F.TIC", "NAME.ZIP") + "Conference 1 is full: M0001.PTR holds 32767 messages\n");
      EXPECT_FALSE(fs::exists(base.path("MWORK/M0001.TXT")));
      EXPECT_EQ(fs::file_size(ptr), headers * MESSAGE_HEADER_SIZE);
      EXPECT_EQ(fs::file_size(idx), headers * MESSAGE_INDEX_ENTRY_SIZE);
      EXPECT_EQ(base.file_bytes("MWORK/MCONF.DAT"), mconf);
    }
  }
}

// A USERS.SUP laid out for other counts would have its recipient's count written over another
// user's bytes; the messages are posted and the sender credited, and the sysop told once.
TEST_F(Safety, AUsersSupOfAnotherSizePostsWithoutCountingMessagesReceived) {
  for (const char* stray : {"x", "0123456789"}) {
    SCOPED_TRACE(std::string(stray) + " appended");
    BbsFixture& base = make_base();
    write_inbound("A.TIC", tic_text("NAME.ZIP"));
    write_inbound("B.TIC", tic_text("NAME.ZIP"));
    write_inbound("NAME.ZIP", "a file");
    std::ofstream(base.path("MWORK/USERS.SUP"), std::ios::binary | std::ios::app) << stray;
    const std::string sup = base.file_bytes("MWORK/USERS.SUP");

    const ProcessResult result = post();
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_EQ(after_start_up(result.out), posting("A.TIC", "NAME.ZIP") + REPORT +
                                              posting("B.TIC", "NAME.ZIP") + REPORT + END_LINE);
    EXPECT_EQ(base.high_message_number(1), 9u);
    EXPECT_EQ(base.messages_sent(SENDER), 101u);
    EXPECT_EQ(base.file_bytes("MWORK/USERS.SUP"), sup);
    EXPECT_EQ(count_lines(result.err), 1u) << result.err;
    EXPECT_NE(result.err.find("USERS.SUP"), std::string::npos) << result.err;
  }
}

// An empty area tag would match every .tic file of every area, and an empty directory would be
// the one the job started in: each is refused before any file is opened.
TEST_F(Safety, EmptyArgumentsAreRefusedAtStartUp) {
  BbsFixture& base = make_base();
  write_inbound("F.TIC", tic_text("NAME.ZIP"));
  write_inbound("NAME.ZIP", "a file");
  const Snapshot before = base.snapshot();
  struct Case {
    std::vector<std::string> arguments;
    std::string directory;  // where the run starts: where an empty directory would lead
    std::string output;
  };
  const std::vector<Case> cases = {
      {{"Zoe Recipient", "1", base.root(), inbound_, ""},
       work_.path(),
       "The areatag argument is empty\n"},
      {{"Zoe Recipient", "1", "", inbound_, "SAFETY"},
       base.root(),
       "The bbsmain argument is empty\n"},
      {{"Zoe Recipient", "1", base.root(), "", "SAFETY"},
       inbound_,
       "The ticdirectory argument is empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> command{VORNAK_BIN};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult result = run_process(command, {}, c.directory);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(after_start_up(result.out), c.output);
    EXPECT_EQ(first_difference(before, base.snapshot()), "");
  }

  // An empty recipient is a name of blanks, which the BBS records as an empty name.
  const ProcessResult result =
      run_process({VORNAK_BIN, "", "1", base.root(), inbound_, "SAFETY"}, {}, work_.path());
  EXPECT_EQ(result.exit_status, 0) << result.out;
}

// In the documented batch job (docs/operations.md) the output of every run is appended to one log:
// a failure line must end before the next run's banner begins.
TEST_F(Safety, EveryFatalMessageAndTheUsageTextEndWithANewline) {
  BbsFixture& base = make_base();
  fs::remove(base.path("SYSDAT1.DAT"));
  ProcessResult result = post();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(after_start_up(result.out), "Unable to open: SYSDAT1.DAT\n");

  result = run_process({VORNAK_BIN, "Zoe Recipient"}, {}, work_.path());
  EXPECT_EQ(result.exit_status, 1);
  const std::string usage = after_start_up(result.out);
  EXPECT_EQ(usage.substr(0, 9), "Use as:\n\n");
  const std::string last_line =
      "areatag              is the file echo (ie. FIDONEWS) IS case sensitive.\n";
  ASSERT_GE(usage.size(), last_line.size());
  EXPECT_EQ(usage.substr(usage.size() - last_line.size()), last_line);
}

// A pipeline's reader may go away (vornak ... | head): the run goes on and posts everything.
TEST_F(Safety, AVanishedReaderOfStandardOutputDoesNotEndTheRun) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::SIGNALS);
#if !defined(_WIN32)
  BbsFixture& base = make_base();
  for (int i = 0; i < 40; ++i)
    write_inbound(numbered_name("T", 10 + i, ".TIC"), tic_text("NAME.ZIP"));
  write_inbound("NAME.ZIP", "a file");
  ChildSetup setup{argv(), work_.path()};
  setup.stdout_reader_gone = true;
  Child child(setup, work_.path());
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(base.high_message_number(1), 7u + 40u);
  EXPECT_EQ(read_conference(base, 1).messages.size(), 40u);
#endif
}

// SIGTERM, SIGINT and SIGHUP while a message is being written: the message is finished whole,
// even through a wait for another node's lock, and the run stops before the next .tic file.
TEST_F(Safety, ASignalDuringAPostingLetsItFinishAndStopsBeforeTheNextTicFile) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::SIGNALS);
#if !defined(_WIN32)
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    BbsFixture& base = make_base();
    for (const auto& entry : fs::directory_iterator(inbound_)) fs::remove(entry.path());
    write_inbound("A.TIC", tic_text("NAME.ZIP"));
    write_inbound("B.TIC", tic_text("NAME.ZIP"));
    write_inbound("NAME.ZIP", "a file");
    // The sender's record is held as by another node: the run waits there, the message stored.
    HeldLock sender(base.path("MWORK/USERS.DAT"), (SENDER - 1) * USER_RECORD_SIZE,
                    USER_RECORD_SIZE);
    ASSERT_TRUE(sender.held());

    Child child({argv(), work_.path()}, work_.path());
    const std::string idx = base.path("MWORK/M0001.IDX");
    ASSERT_TRUE(eventually([&] { return fs::exists(idx) && fs::file_size(idx) == 16; }));
    child.signal(signal_number);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(child.running()) << "the wait for the lock was cut short";
    sender.release();

    EXPECT_EQ(child.wait(), 1);
    EXPECT_EQ(after_start_up(child.out()), posting("A.TIC", "NAME.ZIP") + REPORT + STOPPED);
    EXPECT_EQ(base.high_message_number(1), 8u);
    EXPECT_EQ(base.messages_sent(SENDER), 100u);
    EXPECT_EQ(base.messages_received(RECIPIENT, 1), 8u);
    EXPECT_EQ(base.message_count(), 301u);
  }
#endif
}

// A job started under nohup has SIGHUP ignored, and means it: the run goes on through one.
TEST_F(Safety, ASignalIgnoredFromTheStartStaysIgnored) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::SIGNALS);
#if !defined(_WIN32)
  BbsFixture& base = make_base();
  write_inbound("A.TIC", tic_text("NAME.ZIP"));
  write_inbound("B.TIC", tic_text("NAME.ZIP"));
  write_inbound("NAME.ZIP", "a file");
  HeldLock conference(base.path("MWORK/MCONF.DAT"), 0, CONFERENCE_RECORD_SIZE);
  ASSERT_TRUE(conference.held());

  ChildSetup setup{argv(), work_.path()};
  setup.ignored_signal = SIGHUP;
  Child child(setup, work_.path());
  ASSERT_TRUE(eventually([&] { return fs::exists(base.path("MWORK/NAME.ZIP")); }));
  child.signal(SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  conference.release();
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(after_start_up(child.out()), posting("A.TIC", "NAME.ZIP") + REPORT +
                                             posting("B.TIC", "NAME.ZIP") + REPORT + END_LINE);
  EXPECT_EQ(base.high_message_number(1), 9u);
#endif
}

// A signal while the announced file is being copied: the copy and its posting complete, and no
// temporary file is left in MWORK. The file is large enough for the copy to be caught in the act.
TEST_F(Safety, ASignalDuringACopyLeavesNoTemporaryFile) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::SIGNALS);
#if !defined(_WIN32)
  BbsFixture& base = make_base();
  write_inbound("A.TIC", tic_text("BIG.ZIP"));
  write_inbound("B.TIC", tic_text("BIG.ZIP"));
  write_inbound("BIG.ZIP", "");
  fs::resize_file(inbound_ + "/BIG.ZIP", 256u << 20);
  const auto temporary_in_mwork = [&] {
    for (const std::string& name : mwork_names())
      if (name.rfind(".BIG.ZIP.", 0) == 0) return true;
    return false;
  };

  Child child({argv(), work_.path()}, work_.path());
  bool copying = false;
  ASSERT_TRUE(eventually([&] { return (copying = temporary_in_mwork()) || !child.running(); }));
  child.signal(SIGTERM);
  ASSERT_TRUE(copying) << "the run ended before its copy was seen";
  EXPECT_EQ(child.wait(), 1);
  EXPECT_EQ(after_start_up(child.out()), posting("A.TIC", "BIG.ZIP") + REPORT + STOPPED);
  EXPECT_FALSE(temporary_in_mwork()) << testing::PrintToString(mwork_names());
  EXPECT_EQ(fs::file_size(base.path("MWORK/BIG.ZIP")), 256u << 20);
  EXPECT_EQ(base.high_message_number(1), 8u);
#endif
}

// While the run waits for the conference's record, nothing of the message is written yet: a
// signal ends the wait and the run at once, instead of a minute of retries.
TEST_F(Safety, ASignalWhileWaitingForTheConferenceStopsAtOnce) {
  VORNAK_SKIP_ON_WINDOWS(linux_only::SIGNALS);
#if !defined(_WIN32)
  BbsFixture& base = make_base();
  write_inbound("A.TIC", tic_text("NAME.ZIP"));
  write_inbound("NAME.ZIP", "a file");
  HeldLock conference(base.path("MWORK/MCONF.DAT"), 0, CONFERENCE_RECORD_SIZE);
  ASSERT_TRUE(conference.held());
  const std::string mconf = base.file_bytes("MWORK/MCONF.DAT");

  Child child({argv(), work_.path()}, work_.path());
  ASSERT_TRUE(eventually([&] { return fs::exists(base.path("MWORK/NAME.ZIP")); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(), 1);
  EXPECT_EQ(after_start_up(child.out()), posting("A.TIC", "NAME.ZIP") + STOPPED);
  EXPECT_FALSE(fs::exists(base.path("MWORK/M0001.TXT")));
  EXPECT_EQ(base.file_bytes("MWORK/MCONF.DAT"), mconf);
#endif
}

}  // namespace
}  // namespace vornak::test
