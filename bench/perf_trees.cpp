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
// and the trees of the configuration mode's runs, each a base, an inbound and an empty done
// directory side by side (a run with a done directory moves the .tic files it posted):
//
//   areas/          10,000 .tic files of 100 areas, PERF001 to PERF100, taken in turn (short
//                   texts, each announcing a file of 1 KB of its own, sent by 100 links in turn),
//                   in a base of 100 conferences; vornak.toml sends area n to conference n, with
//                   a password for each of the 100 links, and vornak-nocheck.toml is the same
//                   with check off
//   one-area/       the same 10,000 .tic files and files, every one of the area PERFAREA, in the
//                   same base
//   empty/          the same base and both files, over an inbound without a .tic file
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
constexpr int MANY_TICS = 10000;
constexpr int AREAS = 100;
constexpr int LINKS = 100;
constexpr std::size_t SMALL_ANNOUNCED_SIZE = 1024;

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

// A short .tic file of area, sent by the link 2:999/link with its password.
std::string short_tic_text(const std::string& area, int link, const std::string& announced,
                           std::size_t size, std::uint32_t crc) {
  char crc_line[64];
  std::snprintf(crc_line, sizeof crc_line, "Crc %08X", crc);
  const std::string from = "2:999/" + std::to_string(link);
  const std::vector<std::string> lines = {"Area " + area,
                                          "Origin " + from,
                                          "From " + from,
                                          "To Sysop, 2:999/1000",
                                          "File " + announced,
                                          "Desc Weekly nodelist difference of the region",
                                          "Size " + std::to_string(size),
                                          crc_line,
                                          "Path " + from + " 1700000000",
                                          "Seenby " + from + " 2:999/1000",
                                          "Pw SECRET" + std::to_string(link)};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string area_tag(int number) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "PERF%03d", number);
  return tag;
}

// The 10,000 short .tic files and their files; .tic file i (from 1) is of area_of(i) and is sent
// by link (i - 1) % LINKS + 1. The bytes of the files do not depend on the areas.
template <typename AreaOf>
void make_many_inbound(const fs::path& directory, AreaOf area_of) {
  fs::create_directories(directory);
  std::mt19937 generator(50);
  for (int i = 1; i <= MANY_TICS; ++i) {
    const std::string announced = numbered("S", i, "ZIP");
    const std::string bytes = random_bytes(generator, SMALL_ANNOUNCED_SIZE);
    write_file(directory / announced, bytes);
    write_file(directory / numbered("Q", i, "TIC"),
               short_tic_text(
                   area_of(i), (i - 1) % LINKS + 1, announced, bytes.size(),
                   vornak::block_crc32(bytes.data(), static_cast<std::uint16_t>(bytes.size()))));
  }
}

std::string configuration(bool check) {
  std::string text = "bbsmain = \"base\"\ninbound = \"inbound\"\ndone = \"done\"\n";
  text += check ? "check = true\n" : "check = false\n";
  text += "recipient = \"Sysop\"\n";
  for (int area = 1; area <= AREAS; ++area)
    text +=
        "\n[[area]]\ntag = \"" + area_tag(area) + "\"\nconference = " + std::to_string(area) + "\n";
  for (int link = 1; link <= LINKS; ++link)
    text += "\n[[link]]\naddress = \"2:999/" + std::to_string(link) + "\"\npassword = \"SECRET" +
            std::to_string(link) + "\"\n";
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

void make_base(const fs::path& root, int users, int messages, int other_files,
               int conferences = 3) {
  vornak::tools::SampleBaseOptions options;
  options.conferences = conferences;
  options.file_areas = 2;
  options.users.push_back({"Sysop", "", 0, 0});
  options.users.push_back({"Vornak Registered", "", 0, 0});
  for (int i = 3; i <= users; ++i) options.users.push_back({"User " + std::to_string(i), "", 0, 0});
  options.high_message_numbers = {static_cast<std::uint32_t>(messages)};
  vornak::tools::write_sample_base(root.string(), options);
  add_messages(root, messages);
  add_other_files(root, other_files);
}

// A base of 100 conferences, an inbound and an empty done directory; with the configuration
// files when there are areas.
template <typename AreaOf>
void make_run_tree(const fs::path& root, int tics, AreaOf area_of, bool with_configuration) {
  make_base(root / "base", FEW, FEW, FEW, AREAS);
  if (tics > 0) {
    make_many_inbound(root / "inbound", area_of);
  } else {
    fs::create_directories(root / "inbound");
  }
  fs::create_directories(root / "done");
  if (with_configuration) {
    write_file(root / "vornak.toml", configuration(true));
    write_file(root / "vornak-nocheck.toml", configuration(false));
  }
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
    const auto in_turn = [](int i) { return area_tag((i - 1) % AREAS + 1); };
    const auto one_area = [](int) { return std::string(AREA); };
    make_run_tree(out / "areas", MANY_TICS, in_turn, true);
    make_run_tree(out / "one-area", MANY_TICS, one_area, false);
    make_run_tree(out / "empty", 0, in_turn, true);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "perf_trees: %s\n", error.what());
    return 1;
  }
  return 0;
}
