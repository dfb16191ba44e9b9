// What the end-to-end tests of build/vornak share: the lines that every run's standard output
// begins with, .tic files as mailers write them, a run in a tree of its own, and the programs
// where a test may run them as another user.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/startup.hpp"
#include "support/bbs_fixture.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace vornak::test {

// The banner and the authorship line.
inline const std::string START_UP = std::string(BANNER_TEXT) + AUTHORSHIP_TEXT;

// Standard output without START_UP, which it must begin with (a failed expectation otherwise).
std::string after_start_up(const std::string& out);

// A .tic file of these lines, each ended by CR LF.
std::string tic_file(const std::vector<std::string>& lines);

// build/vornak with these arguments, started in directory.
ProcessResult run_vornak(const std::vector<std::string>& arguments, const std::string& directory);

// A test of its own run tree (an empty inbound/ and done/ beside a sample base in bbs/).
class EndToEndRun : public ::testing::Test {
 protected:
  void write_inbound(const std::string& name, const std::string& bytes) const;
  // build/vornak with these arguments, in the tree's work directory.
  ProcessResult run(const std::vector<std::string>& arguments) const;

  RunTree tree_;
};

// build/vornak and build/vornak-base copied into a directory that every user may read and
// search, for the tests that run them as another user: that user may not be able to reach the
// build tree (a clone under /root), and such a test must run all the same, not skip.
class ProgramsForAnyUser {
 public:
  // Throws std::runtime_error, saying why, when they cannot be copied.
  ProgramsForAnyUser();

  const std::string& vornak() const { return vornak_; }
  const std::string& vornak_base() const { return vornak_base_; }

 private:
  TempDir directory_;
  std::string vornak_;
  std::string vornak_base_;
};

// Empty when user can start program (its --version); otherwise why not, for the test to fail
// with.
std::string why_user_cannot_run(const std::string& program, unsigned user);

}  // namespace vornak::test
