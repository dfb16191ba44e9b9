#include "tools/sample_base.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "codec/crc32.hpp"
#include "msgbase/records.hpp"
#include "platform/ascii.hpp"

namespace vornak::tools {

namespace fs = std::filesystem;

namespace {

// Only into a new or empty directory: over a base in use a sample base would destroy it, and
// mixed into a directory of other files it could be taken for the real thing. A base in any case
// is named as one: the poster finds mwork/mconf.dat as readily as MWORK/MCONF.DAT.
void refuse_existing_directory(const fs::path& root) {
  if (!fs::exists(root)) return;
  const std::string where = root.string() + ": ";
  if (!fs::is_directory(root)) throw std::runtime_error(where + "exists and is not a directory");
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    if (platform::equal_ignoring_case(name, "SYSDAT1.DAT") ||
        platform::equal_ignoring_case(name, "MWORK")) {
      throw std::runtime_error(where + "holds a message base already (" + name + ")");
    }
  }
  if (!fs::is_empty(root))
    throw std::runtime_error(where +
                             "not an empty directory; a new base goes only into a new or empty "
                             "one");
}

// The counts must make a base that the poster's 16-bit counts and supplement size can hold.
void check_options(const SampleBaseOptions& options) {
  auto refuse = [](const char* why) {
    throw std::runtime_error(std::string("Sample base: ") + why);
  };
  if (options.conferences < 0 || options.file_areas < 0) refuse("negative count");
  if (options.conferences > 3276 || options.file_areas > 16383 ||
      user_sup_record_size(options.conferences, options.file_areas) > INT16_MAX) {
    refuse("a user's supplement would exceed 32767 bytes");
  }
  if (options.users.size() > 32767) refuse("more than 32767 users");
  auto conferences = static_cast<std::size_t>(options.conferences);
  if (options.high_message_numbers.size() > conferences ||
      options.conference_words.size() > conferences) {
    refuse("values given for more conferences than the base has");
  }
}

// std::mt19937's output is fixed by the standard, so a seed gives the same bytes on every host.
template <typename Record>
Record random_record(std::mt19937& generator) {
  std::array<unsigned char, sizeof(Record)> bytes;
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(generator() & 0xFF);
  Record record;
  std::memcpy(&record, bytes.data(), sizeof(Record));
  return record;
}

template <typename Record>
void append(std::string& file, const Record& record) {
  std::size_t at = file.size();
  file.resize(at + sizeof(Record));
  std::memcpy(file.data() + at, &record, sizeof(Record));
}

class SampleWriter {
 public:
  SampleWriter(const std::string& root, const SampleBaseOptions& options)
      : root_(root), options_(options), generator_(options.seed) {}

  void write_all() {
    fs::create_directories(root_);
    fs::create_directory(root_ / sample_base_name(options_, "MWORK"));
    write("SYSDAT1.DAT", sysdat1());
    write("MWORK/MCONF.DAT", conferences());
    write("MWORK/FAREA.DAT", file_areas());
    write("MWORK/USERS.DAT", users());
    write("MWORK/USERS.SUP", supplements());
    write("MWORK/USERS.IDX", name_index(false));
    write("MWORK/ALIAS.IDX", name_index(true));
  }

 private:
  void write(std::string_view canonical, const std::string& bytes) {
    fs::path path = root_ / sample_base_name(options_, canonical);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error(path.string() + ": cannot write");
  }

  std::string sysdat1() {
    auto record = random_record<Sysdat1Record>(generator_);
    record.message_count = options_.message_count;
    record.alias_enable = options_.alias_enable ? 1 : 0;
    std::string file;
    append(file, record);
    return file;
  }

  std::string conferences() {
    std::string file;
    for (std::size_t i = 0; i < static_cast<std::size_t>(options_.conferences); ++i) {
      auto record = random_record<ConferenceRecord>(generator_);
      record.conference_word = value_or_zero(options_.conference_words, i);
      record.high_message_number = value_or_zero(options_.high_message_numbers, i);
      append(file, record);
    }
    return file;
  }

  std::string file_areas() {
    std::string file;
    for (int i = 0; i < options_.file_areas; ++i) {
      append(file, random_record<FileAreaRecord>(generator_));
    }
    return file;
  }

  std::string users() {
    std::string file;
    for (const SampleUser& user : options_.users) {
      auto record = random_record<UserRecord>(generator_);
      record.messages_sent = user.messages_sent;
      append(file, record);
    }
    return file;
  }

  // One record per user: a conference entry per conference, then an area entry per file area.
  std::string supplements() {
    std::string file;
    for (const SampleUser& user : options_.users) {
      for (int i = 0; i < options_.conferences; ++i) {
        auto entry = random_record<UserSupConferenceEntry>(generator_);
        entry.messages_received = user.messages_received;
        append(file, entry);
      }
      for (int i = 0; i < options_.file_areas; ++i) {
        append(file, random_record<UserSupAreaEntry>(generator_));
      }
    }
    return file;
  }

  // The poster's binary search needs the BBS's order: ascending checksums compared as unsigned.
  // Every user gets an alias entry, under the name when there is no alias, as the BBS keeps one
  // entry per user in each index.
  std::string name_index(bool aliases) const {
    std::vector<UserIndexEntry> entries;
    for (std::size_t i = 0; i < options_.users.size(); ++i) {
      const SampleUser& user = options_.users[i];
      const std::string& key = aliases && !user.alias.empty() ? user.alias : user.name;
      UserIndexEntry entry{};
      entry.name_checksum = name_crc32(key.c_str());
      entry.user_number = static_cast<std::int16_t>(i + 1);
      entries.push_back(entry);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a.name_checksum.value() < b.name_checksum.value();
    });
    std::string file;
    for (const UserIndexEntry& entry : entries) append(file, entry);
    return file;
  }

  template <typename Value>
  static Value value_or_zero(const std::vector<Value>& values, std::size_t i) {
    return i < values.size() ? values[i] : Value{0};
  }

  fs::path root_;
  const SampleBaseOptions& options_;
  std::mt19937 generator_;
};

}  // namespace

std::string sample_base_name(const SampleBaseOptions& options, std::string_view canonical) {
  std::string name(canonical);
  if (options.lower_case_names)
    std::transform(name.begin(), name.end(), name.begin(), platform::to_small_letter);
  return name;
}

void write_sample_base(const std::string& root, const SampleBaseOptions& options) {
  check_options(options);
  refuse_existing_directory(root);
  SampleWriter(root, options).write_all();
}

}  // namespace vornak::tools
