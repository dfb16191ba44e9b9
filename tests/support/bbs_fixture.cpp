/*
 * Builds a sample base on disk and reads its counters back for tests. The constructors write the
 * tree once; the counter methods then open the record files anew at each call and compute the
 * offset of a record from its number, so they see what a program run in between has written.
 * Snapshots hold the bytes of a whole tree, and first_difference turns two of them into one
 * readable line for a failed test.
 */
#include "support/bbs_fixture.hpp"

#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>

#include "msgbase/records.hpp"

namespace vornak::test {

namespace fs = std::filesystem;

BbsFixture::BbsFixture(std::string root, FixtureOptions options)
    : root_(std::move(root)), options_(std::move(options)) {
  write_sample_base(root_, options_);
}

// own_directory_ is declared before root_, so the directory exists by the time its path is copied;
// the fixture then keeps it for as long as it lives.
BbsFixture::BbsFixture(FixtureOptions options)
    : own_directory_(std::in_place), root_(own_directory_->path()), options_(std::move(options)) {
  write_sample_base(root_, options_);
}

RunTree::RunTree() {
  std::filesystem::create_directories(inbound);
  std::filesystem::create_directories(done);
  // The paths are already set by the member initialisers. The base goes into a directory beside
  // inbound and done, so a snapshot of it does not include them.
  base.emplace(work.path() + "/bbs", FixtureOptions{});
}

std::string BbsFixture::path(std::string_view relative) const {
  return root_ + "/" + std::string(relative);
}

std::string BbsFixture::bbs_file(std::string_view canonical) const {
  return sample_base_name(options_, canonical);
}

std::string BbsFixture::conference_file(int conference, std::string_view extension) const {
  char name[32];
  // Pads the number to four digits: conference 7 with "IDX" gives "/M0007.IDX". Only the directory
  // follows the tree's case; the M stays a capital.
  std::snprintf(name, sizeof name, "/M%04d.", conference);
  return bbs_file("MWORK") + name + std::string(extension);
}

std::string BbsFixture::file_bytes(std::string_view relative) const {
  return read_file(path(relative));
}

std::uint32_t BbsFixture::messages_sent(int user) const {
  std::size_t offset = static_cast<std::size_t>(user - 1) * USER_RECORD_SIZE;
  return record_from<UserRecord>(file_bytes(bbs_file("MWORK/USERS.DAT")), offset)
      .messages_sent.value();
}

std::uint16_t BbsFixture::messages_received(int user, int conference) const {
  // A user's record has one entry per conference, followed by one per file area, so its size
  // depends on the options. They must be those the tree was written with, or the offsets miss.
  auto record_size =
      static_cast<std::size_t>(options_.conferences) * USER_SUP_CONFERENCE_ENTRY_SIZE +
      static_cast<std::size_t>(options_.file_areas) * USER_SUP_AREA_ENTRY_SIZE;
  // For user 2 and conference 3 this skips one whole record and then two conference entries.
  std::size_t offset = static_cast<std::size_t>(user - 1) * record_size +
                       static_cast<std::size_t>(conference - 1) * USER_SUP_CONFERENCE_ENTRY_SIZE;
  return record_from<UserSupConferenceEntry>(file_bytes(bbs_file("MWORK/USERS.SUP")), offset)
      .messages_received.value();
}

std::uint32_t BbsFixture::high_message_number(int conference) const {
  std::size_t offset = static_cast<std::size_t>(conference - 1) * CONFERENCE_RECORD_SIZE;
  return record_from<ConferenceRecord>(file_bytes(bbs_file("MWORK/MCONF.DAT")), offset)
      .high_message_number.value();
}

std::uint16_t BbsFixture::message_count() const {
  return record_from<Sysdat1Record>(file_bytes(bbs_file("SYSDAT1.DAT"))).message_count.value();
}

Snapshot BbsFixture::snapshot() const {
  return snapshot_of(root_);
}

Snapshot snapshot_of(const std::string& directory) {
  Snapshot files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    // Names are relative and use '/' on every platform, so trees in different places can be
    // compared.
    files[fs::relative(entry.path(), directory).generic_string()] =
        read_file(entry.path().string());
  }
  return files;
}

namespace {

// Takes an unsigned char because a negative plain char would be widened and print as 0xffffff80
// instead of 0x80.
std::string byte_text(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", byte);
  return text;
}

std::string file_difference(const std::string& name, const std::string& before,
                            const std::string& after) {
  std::size_t common = std::min(before.size(), after.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (before[i] != after[i]) {
      return name + ": byte " + std::to_string(i) + " was " +
             byte_text(static_cast<unsigned char>(before[i])) + ", is " +
             byte_text(static_cast<unsigned char>(after[i]));
    }
  }
  // Reached when one file is the beginning of the other, so only the lengths differ: "abc" against
  // "abcd" gives "was 3 bytes, is 4".
  return name + ": was " + std::to_string(before.size()) + " bytes, is " +
         std::to_string(after.size());
}

}  // namespace

std::string first_difference(const Snapshot& before, const Snapshot& after) {
  // The sorted union of both sides' names, so added and removed files are found too and the first
  // difference is the first by name.
  std::set<std::string> names;
  for (const auto& [name, bytes] : before) names.insert(name);
  for (const auto& [name, bytes] : after) names.insert(name);
  for (const std::string& name : names) {
    auto old_file = before.find(name);
    auto new_file = after.find(name);
    if (old_file == before.end())
      return name + ": new file of " + std::to_string(new_file->second.size()) + " bytes";
    if (new_file == after.end()) return name + ": file removed";
    if (old_file->second != new_file->second) {
      return file_difference(name, old_file->second, new_file->second);
    }
  }
  return "";
}

}  // namespace vornak::test
