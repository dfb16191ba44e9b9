/*
 * Starts the built programs for end-to-end tests and hands back what run_process captured. A test
 * puts its input into the tree's inbound directory, then runs the program from the tree's work
 * directory. For runs as another user, the programs are copied to a directory open to every user,
 * and a trial start tells whether that user can run them.
 */
#include "support/poster_run.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vornak::test {

namespace fs = std::filesystem;

std::string after_start_up(const std::string& out) {
  EXPECT_EQ(out.substr(0, START_UP.size()), START_UP);
  // EXPECT_EQ lets the test go on after a mismatch, so output shorter than START_UP can get here;
  // substr would throw std::out_of_range on it.
  return out.size() < START_UP.size() ? out : out.substr(START_UP.size());
}

std::string tic_file(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

ProcessResult run_vornak(const std::vector<std::string>& arguments, const std::string& directory) {
  std::vector<std::string> argv{VORNAK_BIN};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_process(argv, {}, directory);
}

void EndToEndRun::write_inbound(const std::string& name, const std::string& bytes) const {
  write_file(tree_.inbound + "/" + name, bytes);
}

ProcessResult EndToEndRun::run(const std::vector<std::string>& arguments) const {
  return run_vornak(arguments, tree_.work.path());
}

namespace {

// The copy keeps the program's name: what the programs print does not depend on their path, and
// a reader of a failure sees which one it was.
std::string copy_for_any_user(const std::string& program, const std::string& directory) {
  const fs::path copy = fs::path(directory) / fs::path(program).filename();
  std::error_code error;
  fs::copy_file(program, copy, error);
  // Permissions are set only after a successful copy, so error keeps the first failure for the one
  // check below.
  if (!error)
    fs::permissions(copy,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    error);
  if (error)
    throw std::runtime_error("cannot copy " + program + " to " + copy.string() + ": " +
                             error.message());
  return copy.string();
}

}  // namespace

ProgramsForAnyUser::ProgramsForAnyUser() {
  std::error_code error;
  // Mode 0755: other users can enter and list the directory, but only its owner can write there.
  fs::permissions(directory_.path(),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  error);
  if (error)
    throw std::runtime_error("cannot open " + directory_.path() +
                             " to every user: " + error.message());
  vornak_ = copy_for_any_user(VORNAK_BIN, directory_.path());
  vornak_base_ = copy_for_any_user(VORNAK_BASE_BIN, directory_.path());
}

std::string why_user_cannot_run(const std::string& program, unsigned user) {
  ChildLimits as;
  as.user_id = user;
  try {
    // Started in / because the user may be unable to enter the test's own directory.
    const ProcessResult version = run_process({program, "--version"}, {}, "/", as);
    if (version.exit_status == 0) return "";
    return "user " + std::to_string(user) + " ran " + program + " --version: exit status " +
           std::to_string(version.exit_status) + ", " + version.err;
  } catch (const std::system_error& failure) {
    // run_process throws this when the child cannot switch user, change directory or exec.
    return "user " + std::to_string(user) + " cannot start " + program + ": " + failure.what() +
           " (every directory above it must be searchable by that user: is TMPDIR?)";
  }
}

}  // namespace vornak::test
