#include "tools/base_commands.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include "codec/lzss.hpp"
#include "msgbase/conference_files.hpp"
#include "platform/platform.hpp"
#include "tools/sample_base.hpp"

namespace vornak::tools {

namespace {

// A message holds at most 200 lines of 255 characters, well inside this: a block that expands
// beyond it is damaged.
constexpr std::uint32_t EXPAND_CAPACITY = 65535;
constexpr std::uint32_t SAMPLE_SEED = 0x4B564258;

// The tool reports its own failures as the base layer reports its: a FatalError, written out by
// run_guarded as one line.
[[noreturn]] void fail(const std::string& text) {
  throw FatalError(text);
}

template <typename Body>
int run_guarded(Body body) {
  try {
    body();
    return 0;
  } catch (const std::exception& error) {
    // The base layer's texts may end in a newline, as the poster prints them on standard output.
    std::string text = error.what();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    for (char& c : text)
      if (c == '\n') c = ' ';
    std::fprintf(stderr, "vornak-base: %s\n", text.c_str());
    return 1;
  }
}

bool parse_number(const std::string& text, std::int32_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && !text.empty();
}

// A header field as one column: control bytes of a damaged record would break the line.
std::string printable(std::string_view field) {
  std::string text(field);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return text;
}

// --- opening an existing base ---------------------------------------------------------------

// The BBS's nodes honour only exclusive record locks, and Linux grants those only on a descriptor
// open for writing; so the files are opened "r+b", which never creates one, and never written.
ShareStreamPtr open_existing(MessageBase& base, const std::string& relative) {
  return share_fopen(base_path(base, relative), "r+b", SHARE_DENY_NONE);
}

bool file_missing(MessageBase& base, const std::string& relative) {
  return platform::current().entry_kind(base_path(base, relative)) == platform::EntryKind::missing;
}

std::int16_t open_conference(MessageBase& base, const std::string& conference_text) {
  share_detect();
  base.mconf_stream = open_existing(base, "MWORK/MCONF.DAT");
  if (!base.mconf_stream) fail("Unable to open: MCONF.DAT");

  // Conference numbers are 16-bit in the BBS's files; records past that range name none.
  const std::int32_t count =
      std::min<std::int32_t>(mconf_count(base), std::numeric_limits<std::int16_t>::max());
  std::int32_t conference = 0;
  if (!parse_number(conference_text, conference) || conference < 1 || conference > count)
    fail("conference " + conference_text + " is not between 1 and " + std::to_string(count));
  return static_cast<std::int16_t>(conference);
}

// --- list -----------------------------------------------------------------------------------

std::string header_line(const MessageHeader& header) {
  std::string line = std::to_string(static_cast<std::int32_t>(header.message_number.value()));
  for (const std::string& field :
       {field_text(header.date_time), field_text(header.from_name), field_text(header.to_name),
        field_text(header.subject), field_text(header.attached_file)}) {
    line += '\t';
    line += printable(field);
  }
  return line;
}

void list_conference(MessageBase& base, std::int16_t conference) {
  const std::string ptr_name = conference_file_name(conference, "PTR");
  base.ptr_stream = open_existing(base, ptr_name);
  if (!base.ptr_stream) {
    // The BBS creates a conference's files with its first message.
    if (file_missing(base, ptr_name)) return;
    fail("Unable to open: Conference PTR file");
  }
  const std::int32_t count = ptr_count(base);
  for (std::int32_t record = 1; record <= count; ++record) {
    ptr_read(base, record);
    std::printf("%s\n", header_line(base.run_header).c_str());
  }
}

// --- read -----------------------------------------------------------------------------------

std::int16_t find_message(MessageBase& base, std::int16_t conference, std::int32_t number) {
  const std::string not_found = "message " + std::to_string(number) + " not found in conference " +
                                std::to_string(conference);
  base.idx_stream = open_existing(base, conference_file_name(conference, "IDX"));
  if (!base.idx_stream) {
    if (file_missing(base, conference_file_name(conference, "IDX"))) fail(not_found);
    fail("Unable to open: Conference IDX file");
  }
  const std::int16_t record = idx_find(base, number);
  if (record == RECORD_NOT_FOUND) fail(not_found);
  return record;
}

void read_header(MessageBase& base, std::int16_t conference, std::int16_t record,
                 std::int32_t number) {
  base.ptr_stream = open_existing(base, conference_file_name(conference, "PTR"));
  if (!base.ptr_stream) fail("Unable to open: Conference PTR file");
  ptr_read(base, record);
  // Index entry n belongs to header n; a base where they disagree has lost a record somewhere.
  const auto held = static_cast<std::int32_t>(base.run_header.message_number.value());
  if (held != number)
    fail("index entry " + std::to_string(record) + " names message " + std::to_string(number) +
         " but header " + std::to_string(record) + " holds message " + std::to_string(held));
}

std::vector<std::uint8_t> expand(const std::vector<std::uint8_t>& stored,
                                 const std::string& where) {
  std::vector<std::uint8_t> text(EXPAND_CAPACITY);
  std::vector<std::uint8_t> work(LZSS_EXPAND_WORK_SIZE);
  LzssStatus status = LzssStatus::ok;
  const std::uint32_t length = lzss_expand(stored.data(), static_cast<std::uint32_t>(stored.size()),
                                           text.data(), EXPAND_CAPACITY, work.data(), &status);
  if (status == LzssStatus::truncated) fail(where + " ends before its compressed text is complete");
  if (status == LzssStatus::overflow) fail(where + " expands to more than 65535 bytes");
  text.resize(length);
  return text;
}

// The message text of the header's text block, expanded when it is stored compressed.
std::vector<std::uint8_t> read_text(MessageBase& base, std::int16_t conference) {
  const std::string txt_name = conference_file_name(conference, "TXT");
  base.txt_stream = open_existing(base, txt_name);
  if (!base.txt_stream) fail("Unable to open: Conference TXT file");
  ShareStream& stream = *base.txt_stream;
  const std::int64_t length = stream.length();
  const std::int64_t offset = base.run_header.text_offset.value();
  const std::string where =
      "the text block at offset " + std::to_string(offset) + " of " + txt_name;

  MessageTextBlockHead head{};
  if (offset + std::int64_t{sizeof head} > length)
    fail(where + " lies past the file's end (" + std::to_string(length) + " bytes)");
  stream.seek(offset);
  if (share_fread(&head, sizeof head, 1, stream) != 1) fail("Disk read error: " + txt_name);

  const std::uint16_t stored_length = head.stored_length.value();
  if (offset + std::int64_t{sizeof head} + stored_length > length)
    fail(where + " is cut short by the file's end");
  std::vector<std::uint8_t> stored(stored_length);
  if (stored_length != 0 && share_fread(stored.data(), stored_length, 1, stream) != 1)
    fail("Disk read error: " + txt_name);

  switch (head.compressed.value()) {
    case 0:
      return stored;
    case 1:
      return expand(stored, where);
    default:
      fail(where + " has the unknown storage flag " + std::to_string(head.compressed.value()));
  }
}

void print_message(const MessageHeader& header, const std::vector<std::uint8_t>& text) {
  std::printf("Number: %d\n", static_cast<std::int32_t>(header.message_number.value()));
  std::printf("Date: %s\n", printable(field_text(header.date_time)).c_str());
  std::printf("From: %s\n", printable(field_text(header.from_name)).c_str());
  std::printf("To: %s\n", printable(field_text(header.to_name)).c_str());
  std::printf("Subject: %s\n", printable(field_text(header.subject)).c_str());
  std::printf("File: %s\n", printable(field_text(header.attached_file)).c_str());
  std::printf("\n");
  // Every stored line ends in a NUL; a last line without one is shown all the same.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != 0) ++end;
    std::fwrite(text.data() + start, 1, end - start, stdout);
    std::fputc('\n', stdout);
    start = end + 1;
  }
}

// --- init -----------------------------------------------------------------------------------

// Only into a new or empty directory: a sample base mixed into a directory of other files, or
// over a base that is in use, could be taken for the real thing.
void refuse_existing(const std::string& directory) {
  std::error_code error;
  const auto status = std::filesystem::status(directory, error);
  if (!std::filesystem::exists(status)) return;
  if (!std::filesystem::is_directory(status) || !std::filesystem::is_empty(directory, error) ||
      error)
    fail(directory + " already exists and is not an empty directory; init makes a new base only");
}

}  // namespace

int init_command(const std::vector<std::string>& arguments) {
  return run_guarded([&] {
    refuse_existing(arguments[0]);
    SampleBaseOptions options;
    options.conferences = 3;
    options.file_areas = 2;
    // The sysop, and the poster's own sender name so that its messages are credited.
    options.users.resize(2);
    options.users[0].name = "Sysop";
    options.users[1].name = "Vornak Registered";
    options.alias_enable = false;
    options.seed = SAMPLE_SEED;
    write_sample_base(arguments[0], options);
    std::printf("New message base in %s: 3 conferences, 2 file areas, 2 users\n",
                arguments[0].c_str());
  });
}

int list_command(const std::vector<std::string>& arguments) {
  return run_guarded([&] {
    MessageBase base(arguments[0]);
    const std::int16_t conference = open_conference(base, arguments[1]);
    list_conference(base, conference);
  });
}

int read_command(const std::vector<std::string>& arguments) {
  return run_guarded([&] {
    MessageBase base(arguments[0]);
    const std::int16_t conference = open_conference(base, arguments[1]);
    std::int32_t number = 0;
    if (!parse_number(arguments[2], number))
      fail("message number " + arguments[2] + " is not a number");

    const std::int16_t record = find_message(base, conference, number);
    read_header(base, conference, record, number);
    const std::vector<std::uint8_t> text = read_text(base, conference);
    print_message(base.run_header, text);
  });
}

}  // namespace vornak::tools
