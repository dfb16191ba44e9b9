// The BBS trees that tests post into: written by the product's own sample-base writer, so the
// layout is defined once, and read back here byte for byte for what a test checks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/bytes.hpp"
#include "support/files.hpp"
#include "tools/sample_base.hpp"

namespace vornak::test {

using FixtureUser = tools::SampleUser;
using FixtureOptions = tools::SampleBaseOptions;

// Relative path ("MWORK/MCONF.DAT", '/'-separated) -> the file's bytes, for every regular file.
using Snapshot = std::map<std::string, std::string>;

class BbsFixture {
 public:
  // Writes the tree into root, which must not hold a base yet.
  BbsFixture(std::string root, FixtureOptions options);
  // Writes the tree into a TempDir of its own.
  explicit BbsFixture(FixtureOptions options = {});

  const std::string& root() const { return root_; }
  const FixtureOptions& options() const { return options_; }

  // root, "/" and relative as given: no case is changed.
  std::string path(std::string_view relative) const;
  // The relative name of a file that the fixture wrote, from its canonical name: "MWORK/USERS.DAT"
  // gives "mwork/users.dat" in a lower-case tree.
  std::string bbs_file(std::string_view canonical) const;
  // "MWORK/M0007.PTR" (or "mwork/M0007.PTR"): the name under which the poster creates the file,
  // in the MWORK directory as it exists.
  std::string conference_file(int conference, std::string_view extension) const;

  // The whole file's bytes; throws std::runtime_error when it cannot be read.
  std::string file_bytes(std::string_view relative) const;

  // Counters as they stand in the files now; users and conferences count from 1.
  std::uint32_t messages_sent(int user) const;
  std::uint16_t messages_received(int user, int conference) const;
  std::uint32_t high_message_number(int conference) const;
  std::uint16_t message_count() const;

  Snapshot snapshot() const;

 private:
  std::optional<TempDir> own_directory_;
  std::string root_;
  FixtureOptions options_;
};

// What a run of the poster works on, in a TempDir of its own: an empty inbound/ and done/ beside
// a sample base in bbs/ (which a test may write anew with other options).
struct RunTree {
  RunTree();

  TempDir work;
  std::string inbound = work.path() + "/inbound";
  std::string done = work.path() + "/done";
  std::optional<BbsFixture> base;
};

// Every regular file under directory, by its path relative to it.
Snapshot snapshot_of(const std::string& directory);

// A readable account of the first difference ("MWORK/USERS.DAT: byte 181 was 0x00, is 0x01"),
// or an empty string when the snapshots are the same.
std::string first_difference(const Snapshot& before, const Snapshot& after);

}  // namespace vornak::test
