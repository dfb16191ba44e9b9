/*
 * Builds a scratch tree of .tic files, the files they announce, a message base and a done
 * directory, gives the command lines that run the program on it, and judges what a run left. The
 * SweepTree constructor settles the paths and fills the inbound; running a command is left to the
 * caller. Afterwards tally sets the messages in the base against the .tic files put in, while
 * base_findings looks at headers, index and the findings of vornak-base. OtherFileSystem offers a
 * directory on a second device, which can serve as a parent for the done directory or the tree.
 * Scratch directories go with the objects that own them, so results have to be read while the tree
 * lives.
 */
#include "support/sweep_tree.hpp"

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

#include "msgbase/records.hpp"
#include "support/base_check.hpp"
#include "support/conference_reader.hpp"
#include "support/process.hpp"

namespace vornak::test {

namespace fs = std::filesystem;

namespace {

// A TMPDIR that is set but empty counts as unset, since the paths built from it would otherwise
// start at "/".
std::string temporary_parent() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

// The file system of a path, by its device number.
std::optional<dev_t> device_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

// A string value for the configuration file. Only quotes and backslashes are escaped, so a"b
// becomes "a\"b"; a line break would go through as it is.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

const char* mode_name(Mode mode) {
  return mode == Mode::configuration ? "configuration" : "five-argument";
}

ScratchDirectory::ScratchDirectory(const std::string& parent) {
  // mkdtemp writes the name it chose over the six X's, so it needs a string of its own to change,
  // and path_ is taken only after it succeeded.
  std::string pattern = parent + "/vornak-sweep-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a directory in " + parent + ": " + std::strerror(errno));
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // The error_code form keeps remove_all from throwing out of a destructor when something cannot
  // be removed.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// Tries a tmpfs first when run as root, then /dev/shm. When neither serves, path_ stays unset and
// why_not_ gathers the reasons.
OtherFileSystem::OtherFileSystem() {
  const std::string trees = temporary_parent();
  const std::optional<dev_t> trees_device = device_of(trees);
  if (::geteuid() == 0) {
    // A mount namespace of the test process's own, its mounts private to it: the tmpfs goes with
    // the process however it ends, and is never seen outside it. Where none can be had, the
    // mount is made where the test runs, and the destructor takes it away.
    if (::unshare(CLONE_NEWNS) == 0)
      (void)::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    mount_point_.emplace();
    const std::string& point = mount_point_->path();
    if (::mount("vornak-sweep", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=64m,mode=0755") == 0) {
      mounted_ = true;
      path_ = point;
      what_ = "a tmpfs mounted at " + point;
      return;
    }
    why_not_ = "cannot mount a tmpfs at " + point + ": " + std::strerror(errno) + "; ";
    // Nothing was mounted, so the empty directory is given up before /dev/shm is tried.
    mount_point_.reset();
  }
  const std::optional<dev_t> shm_device = device_of("/dev/shm");
  // Both devices must be known and differ: where /dev/shm and the temporary directory share one
  // file system, a move between them would not cross a boundary.
  if (shm_device && trees_device && *shm_device != *trees_device &&
      ::access("/dev/shm", W_OK) == 0) {
    shm_.emplace("/dev/shm");
    path_ = shm_->path();
    what_ = "/dev/shm";
    // A reason left by a failed mount no longer matters once /dev/shm serves.
    why_not_.clear();
    return;
  }
  why_not_ += "not root, and /dev/shm is not another file system than " + trees + "'s";
}

// The unmount comes before the members are destroyed, so that mount_point_ then removes the bare
// directory and not a busy mount point.
OtherFileSystem::~OtherFileSystem() {
  if (!mounted_) return;
  const std::string& point = mount_point_->path();
  // A process of a test that is still in it keeps it busy: then it goes once nobody uses it.
  if (::umount2(point.c_str(), 0) != 0) (void)::umount2(point.c_str(), MNT_DETACH);
}

// The problem texts are strung together as they are; tally ends each of its own with "; ", which
// keeps them apart.
Tally& Tally::operator+=(const Tally& other) {
  trials += other.trials;
  tics += other.tics;
  messages += other.messages;
  duplicates += other.duplicates;
  lost += other.lost;
  left += other.left;
  strangers += other.strangers;
  problems += other.problems;
  return *this;
}

// Shares the number 1000 + i with sweep_file_name, which pairs each .tic file with its .ZIP.
std::string sweep_tic_name(int i) {
  return numbered_name("S", 1000 + i, ".TIC");
}

std::string sweep_file_name(int i) {
  return numbered_name("S", 1000 + i, ".ZIP");
}

SweepTree::SweepTree(int tics, bool templated, const std::string& done_parent)
    : SweepTree(tics, templated, done_parent, {}) {}

SweepTree::SweepTree(int tics, bool templated, const std::string& done_parent,
                     const std::string& tree_parent)
    : tics_(tics), templated_(templated) {
  // Just one of work_ and work_under_ is filled, and it owns the directory that root_ names.
  if (tree_parent.empty())
    root_ = work_.emplace().path();
  else
    root_ = work_under_.emplace(tree_parent).path();
  inbound_ = root_ + "/in";
  fs::create_directories(inbound_);
  if (done_parent.empty()) {
    done_ = root_ + "/done";
  } else {
    done_elsewhere_.emplace(done_parent);
    done_ = done_elsewhere_->path() + "/done";
  }
  fs::create_directories(done_);
  FixtureOptions options;
  options.users = {{"Sysop", ""}, {"Vornak Registered", ""}};
  base_.emplace(root_ + "/bbs", options);
  // Texts of several lengths, so that the text blocks differ in size as well as in bytes.
  for (int i = 0; i < tics; ++i) {
    std::string text = "Area " + std::string(kArea) + "\r\nFile " + sweep_file_name(i) +
                       "\r\nDesc the file numbered " + std::to_string(i) + "\r\n";
    // The number of Ldesc lines goes 0, 4, 8 and round again: i = 5 gives 5 % 3 * 4 = 8.
    for (int line = 0; line < i % 3 * 4; ++line)
      text += "Ldesc line " + std::to_string(line) + " of " + sweep_tic_name(i) + "\r\n";
    // The Size line and the length of the file written below use the same formula and must stay
    // equal: i = 5 gives 285 for both.
    text += "From 2:280/464\r\nSize " + std::to_string(100 + i * 37) + "\r\n";
    write_file(inbound_ + "/" + sweep_tic_name(i), text);
    write_file(inbound_ + "/" + sweep_file_name(i),
               std::string(static_cast<std::size_t>(100 + i * 37), 'z'));
  }
}

std::vector<std::string> SweepTree::command(Mode mode, const std::string& inbound,
                                            const std::string& done,
                                            const std::string& config_name) const {
  return command_spelled(mode, inbound, done, base_->root(), config_name,
                         root_ + "/" + config_name);
}

// For a run that sees the tree under another path. With "/mnt" as root_as_seen the command names
// "/mnt/in", "/mnt/done" and "/mnt/bbs", while the configuration is still written under root_.
std::vector<std::string> SweepTree::command_under(Mode mode, const std::string& root_as_seen,
                                                  const std::string& config_name) const {
  if (done_elsewhere_)
    throw std::logic_error("command_under: the done directory is not under the tree's root");
  return command_spelled(mode, root_as_seen + "/in", root_as_seen + "/done", root_as_seen + "/bbs",
                         config_name, root_as_seen + "/" + config_name);
}

std::vector<std::string> SweepTree::command_spelled(Mode mode, const std::string& inbound,
                                                    const std::string& done,
                                                    const std::string& bbsmain,
                                                    const std::string& config_name,
                                                    const std::string& config_as_named) const {
  // This form writes no configuration file, so config_name and templated_ have no effect on it.
  if (mode == Mode::five_argument)
    return {VORNAK_BIN, "--check", "--done", done, kRecipient, std::to_string(kConference),
            bbsmain,    inbound,   kArea};
  std::string config = "bbsmain = " + quoted(bbsmain) + "\ninbound = " + quoted(inbound) +
                       "\ndone = " + quoted(done) + "\n\n[[area]]\ntag = " + quoted(kArea) +
                       "\nconference = " + std::to_string(kConference) +
                       "\nrecipient = " + quoted(kRecipient) + "\n";
  // These keys belong to the [[area]] table opened above, so they have to follow it.
  if (templated_)
    config +=
        "subject = \"{file}: {desc}\"\n"
        "template = \"\"\"\nNew in {area}: {file}, {size_kb} KB, dated {date}\n\n{ldesc}\n\n"
        "It came from {origin}.\n\"\"\"\n";
  // Making a command has this side effect: a later call with the same config_name replaces the
  // file, so commands that are to differ in their directories need names of their own.
  write_file(root_ + "/" + config_name, config);
  return {VORNAK_BIN, "--config", config_as_named};
}

// Matches messages to .tic files by attached file name. With three .tic files and four messages,
// two for the first file, one for the second and one for an unknown file, ours is 3, and
// duplicates, lost and strangers are 1 each.
Tally SweepTree::tally() const {
  Tally tally;
  tally.trials = 1;
  tally.tics = tics_;
  std::map<std::string, int> messages_of;
  for (const StoredMessage& message : read_conference(*base_, kConference).messages) {
    ++tally.messages;
    ++messages_of[field_text(message.header.attached_file)];
  }
  int ours = 0;
  for (int i = 0; i < tics_; ++i) {
    const std::string file = sweep_file_name(i);
    const auto found = messages_of.find(file);
    const int times = found == messages_of.end() ? 0 : found->second;
    ours += times;
    if (times == 0) {
      ++tally.lost;
      tally.problems += file + " in no message; ";
    } else if (times > 1) {
      tally.duplicates += times - 1;
      tally.problems += file + " in " + std::to_string(times) + " messages; ";
    }
    // Looks in the tree's own inbound, even if the command was given another one.
    if (fs::exists(inbound_ + "/" + sweep_tic_name(i))) {
      ++tally.left;
      tally.problems += sweep_tic_name(i) + " left in the inbound; ";
    }
  }
  tally.strangers = tally.messages - ours;
  if (tally.strangers > 0)
    tally.problems += std::to_string(tally.strangers) + " messages of no .tic file; ";
  return tally;
}

// Returns an empty string when all is in order. A fault in the headers or index returns at once,
// before vornak-base is run; temporaries is added to, not reset, so the caller sets its start.
std::string SweepTree::base_findings(const std::vector<std::string>& done_directories,
                                     int& temporaries) const {
  const ConferenceContents c = read_conference(*base_, kConference);
  for (std::size_t i = 0; i < c.messages.size(); ++i)
    if (!c.messages[i].problem.empty())
      return "header " + std::to_string(i + 1) + ": " + c.messages[i].problem;
  // The index may equal the headers in number or be one short: for 5 headers, 4 or 5 entries pass.
  // This also keeps the loop below within c.messages.
  if (c.index.size() > c.messages.size() || c.index.size() + 1 < c.messages.size())
    return std::to_string(c.index.size()) + " index entries for " +
           std::to_string(c.messages.size()) + " headers";
  for (std::size_t i = 0; i < c.index.size(); ++i)
    if (static_cast<std::uint32_t>(c.index[i].message_number.value()) !=
        c.messages[i].header.message_number.value())
      return "index entry " + std::to_string(i + 1) + " is not its header's";
  // With the index one short, check is expected to report just that, so its line is what findings
  // must equal; otherwise findings must be empty.
  const std::string behind = c.index.size() + 1 == c.messages.size()
                                 ? index_one_behind_line(*base_, kConference, c.index.size())
                                 : "";
  std::string report;
  // The base with each done directory (check takes one at a time); the base's own findings
  // come back each time and count once.
  for (std::size_t d = 0; d < std::max<std::size_t>(done_directories.size(), 1); ++d) {
    // An empty list of done directories still gives one round, with the base alone.
    std::vector<std::string> argv = {VORNAK_BASE_BIN, "check", base_->root()};
    if (d < done_directories.size()) argv.push_back(done_directories[d]);
    const ProcessResult check = run_process(argv);
    std::string findings;
    std::istringstream lines(check.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(": a hidden temporary file left by an interrupted ") != std::string::npos) {
        // MWORK's come back with each done directory: counted with the first.
        if (d == 0 || line.find(base_->root() + "/") != 0) ++temporaries;
        continue;
      }
      findings += line + "\n";
    }
    // The status is held against the whole output, hidden temporary files included: a line about
    // one of those alone leaves findings empty but still calls for status 1.
    if (findings != behind || check.exit_status != (check.out.empty() ? 0 : 1))
      report += "vornak-base check finds (exit status " + std::to_string(check.exit_status) +
                "):\n" + check.out + check.err;
  }
  return report;
}

int sweep_jobs() {
  // A set value is not capped at 8, and text that is no number gives 0 from atoi and so 1 job.
  if (const char* text = std::getenv("VORNAK_SWEEP_JOBS"); text != nullptr && *text != '\0')
    return std::max(1, std::atoi(text));
  const unsigned processors = std::thread::hardware_concurrency();
  // hardware_concurrency may give 0 when it cannot tell, which becomes 1; 16 processors give 8
  // jobs.
  return static_cast<int>(std::clamp(processors, 1u, 8u));
}

}  // namespace vornak::test
