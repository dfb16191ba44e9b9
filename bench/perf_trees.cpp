// Writes the trees that bench/perf-table times the poster on, into one directory:
//
//   inbound/        2,000 .tic files of the area PERFAREA, about 1 KB of text each, every one
//                   announcing a file of 20 KB of its own (P0000001.TIC announces F0000001.ZIP)
//   inbound-empty/  no .tic file at all: what a run costs before its first message
//   inbound-big/    one .tic file announcing a file of 256 MiB
//   base-small/     a base of 10 users whose conference 1 holds 10 messages, with 10 other files
//                   in MWORK
//   base-mwork/     the same, with 10,000 other files in MWORK
//   base-conf/      the same, with 30,000 messages in conference 1 (the 2,000 a run adds still
//                   fit below the format's last record number, 32,767)
//   base-users/     the same, with 10,000 users
//
// Every byte comes from fixed seeds, so two runs of the maker write the same trees. The
// recipient of the runs is "Sysop"; both the sender and the recipient are users of every base.
//
// Usage: perf_trees DIR   (DIR must not exist yet)
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/crc32.hpp"
#include "msgbase/records.hpp"
#include "tools/sample_base.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int TIC_FILES = 2000;
constexpr std::size_t ANNOUNCED_SIZE = 20 * 1024;
constexpr std::size_t BIG_SIZE = std::size_t{256} << 20;
constexpr int FEW = 10;
constexpr int MANY_FILES = 10000;
constexpr int MANY_MESSAGES = 30000;
constexpr int MANY_USERS = 10000;
constexpr const char* AREA = "PERFAREA";

template <typename Record>
void append(std::string& file, const Record& record) {
  const std::size_t at = file.size();
  file.resize(at + sizeof(Record));
  std::memcpy(file.data() + at, &record, sizeof(Record));
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string random_bytes(std::mt19937& generator, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string numbered(const char* prefix, int number, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%07d.%s", prefix, number, extension);
  return name;
}

// A .tic file as a mailer writes it (CR LF line ends, keywords in the usual order), padded with
// description lines to about 1 KB.
std::string tic_text(const std::string& announced, std::size_t size, std::uint32_t crc) {
  char size_line[64];
  char crc_line[64];
  std::snprintf(size_line, sizeof size_line, "Size %zu", size);
  std::snprintf(crc_line, sizeof crc_line, "Crc %08X", crc);
  std::vector<std::string> lines = {std::string("Area ") + AREA,
                                    "Areadesc Files for the performance table",
                                    "Origin 2:999/1",
                                    "From 2:999/1",
                                    "To Sysop, 2:999/2",
                                    "File " + announced,
                                    "Desc Nodelist segment and its weekly difference file",
                                    "LDesc This archive holds the week's nodelist segment for the",
                                    "LDesc region, the difference against last week's list and",
                                    "LDesc the notes of the regional coordinator on new nodes.",
                                    "LDesc Unpack it into the mailer's nodelist directory and",
                                    "LDesc run the compiler before the next mail session.",
                                    size_line,
                                    crc_line,
                                    "Created by the hatch script of the hub",
                                    "Path 2:999/1 1700000000 Tue Nov 14 22:13:20 2023 UTC",
                                    "Path 2:999/2 1700000360 Tue Nov 14 22:19:20 2023 UTC"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  for (int node = 1; text.size() < 960; ++node)
    text += "Seenby 2:999/" + std::to_string(node) + " 2:998/" + std::to_string(node * 7) + "\r\n";
  text += "Pw SECRET\r\n";
  return text;
}

void make_inbound(const fs::path& directory) {
  fs::create_directories(directory);
  std::mt19937 generator(20);
  for (int i = 1; i <= TIC_FILES; ++i) {
    const std::string announced = numbered("F", i, "ZIP");
    const std::string bytes = random_bytes(generator, ANNOUNCED_SIZE);
    write_file(directory / announced, bytes);
    write_file(
        directory / numbered("P", i, "TIC"),
        tic_text(announced, bytes.size(),
                 vornak::block_crc32(bytes.data(), static_cast<std::uint16_t>(bytes.size()))));
  }
}

void make_big_inbound(const fs::path& directory) {
  fs::create_directories(directory);
  const std::string announced = "BIG0001.BIN";
  std::mt19937 generator(30);
  const std::string block = random_bytes(generator, std::size_t{1} << 20);
  {
    std::ofstream out(directory / announced, std::ios::binary | std::ios::trunc);
    for (std::size_t done = 0; done < BIG_SIZE; done += block.size())
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write the big file");
  }
  write_file(directory / "BIG0001.TIC", tic_text(announced, BIG_SIZE, 0));
}

// Messages already in conference 1, as earlier runs would have left them: a text block stored
// raw, a header and an index entry each.
void add_messages(const fs::path& root, int count) {
  std::string txt;
  std::string ptr;
  std::string idx;
  const std::string text =
      std::string("Area PERFAREA") + '\0' + "File OLD.ZIP" + '\0' + std::string(900, 'x') + '\0';
  const std::uint32_t from = vornak::name_crc32("Vornak Registered");
  const std::uint32_t to = vornak::name_crc32("Sysop");
  for (int number = 1; number <= count; ++number) {
    vornak::MessageTextBlockHead head{};
    head.stored_length = static_cast<std::uint16_t>(text.size());
    head.compressed = 0;
    vornak::MessageHeader header{};
    vornak::copy_text(header.date_time, "03/05/24 09:07");
    vornak::copy_text(header.from_name, "Vornak Registered");
    vornak::copy_text(header.to_name, "Sysop");
    vornak::copy_text(header.subject, numbered("P", number, "TIC"));
    vornak::copy_text(header.attached_file, "OLD.ZIP");
    header.text_offset = static_cast<std::uint32_t>(txt.size());
    header.message_number = static_cast<std::uint32_t>(number);
    vornak::MessageIndexEntry entry{};
    entry.from_checksum = from;
    entry.to_checksum = to;
    entry.message_number = number;

    append(txt, head);
    txt += text;
    append(ptr, header);
    append(idx, entry);
  }
  write_file(root / "MWORK/M0001.TXT", txt);
  write_file(root / "MWORK/M0001.PTR", ptr);
  write_file(root / "MWORK/M0001.IDX", idx);
}

void add_other_files(const fs::path& root, int count) {
  std::mt19937 generator(40);
  for (int i = 1; i <= count; ++i)
    write_file(root / "MWORK" / numbered("O", i, "ZIP"), random_bytes(generator, 100));
}

void make_base(const fs::path& root, int users, int messages, int other_files) {
  vornak::tools::SampleBaseOptions options;
  options.conferences = 3;
  options.file_areas = 2;
  options.users.push_back({"Sysop", "", 0, 0});
  options.users.push_back({"Vornak Registered", "", 0, 0});
  for (int i = 3; i <= users; ++i) options.users.push_back({"User " + std::to_string(i), "", 0, 0});
  options.high_message_numbers = {static_cast<std::uint32_t>(messages)};
  vornak::tools::write_sample_base(root.string(), options);
  add_messages(root, messages);
  add_other_files(root, other_files);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: perf_trees DIR\n");
    return 2;
  }
  try {
    const fs::path out = argv[1];
    if (fs::exists(out)) throw std::runtime_error(out.string() + " exists already");
    make_inbound(out / "inbound");
    fs::create_directories(out / "inbound-empty");
    make_big_inbound(out / "inbound-big");
    make_base(out / "base-small", FEW, FEW, FEW);
    make_base(out / "base-mwork", FEW, FEW, MANY_FILES);
    make_base(out / "base-conf", FEW, MANY_MESSAGES, FEW);
    make_base(out / "base-users", MANY_USERS, FEW, FEW);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "perf_trees: %s\n", error.what());
    return 1;
  }
  return 0;
}
