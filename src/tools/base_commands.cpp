#include "tools/base_commands.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "msgbase/conference_files.hpp"
#include "msgbase/record_file.hpp"
#include "msgbase/records.hpp"
#include "tools/base_files.hpp"
#include "tools/sample_base.hpp"

namespace vornak::tools {

namespace {

constexpr std::uint32_t SAMPLE_SEED = 0x4B564258;

// The conference named on the command line, checked against the number of records in MCONF.DAT.
std::int16_t open_conference(MessageBase& base, const std::string& conference_text) {
  share_detect();
  const std::int32_t conference = number_argument(conference_text, "conference");
  const BaseFile mconf = open_base_file_or_fail(base, "MWORK/MCONF.DAT");
  // Conference numbers are 16-bit in the BBS's files; records past that range name none.
  const std::int32_t count =
      std::min<std::int32_t>(record_count(*mconf.stream, sizeof(ConferenceRecord)),
                             std::numeric_limits<std::int16_t>::max());
  if (conference < 1 || conference > count)
    fail(mconf.path,
         "conference " + conference_text + " is not between 1 and " + std::to_string(count));
  return static_cast<std::int16_t>(conference);
}

MessageHeader read_header(const BaseFile& ptr, std::int32_t record) {
  MessageHeader header{};
  if (const std::optional<std::string> problem = try_read_record(*ptr.stream, record, header))
    fail(ptr.path, "header " + std::to_string(record) + ": " + *problem);
  return header;
}

// --- conferences ----------------------------------------------------------------------------

// The columns' names, each as wide as its column: the numbers are right-aligned under them, two
// blanks apart, so that they line up for a reader and a script splits a line at its blanks.
constexpr std::string_view CONFERENCE_COLUMNS[] = {"conference", "high_message_number", "headers"};

std::string table_line(const std::string_view (&fields)[3]) {
  std::string line;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) line += "  ";
    const std::size_t width = CONFERENCE_COLUMNS[i].size();
    if (fields[i].size() < width) line.append(width - fields[i].size(), ' ');
    line += fields[i];
  }
  return line + '\n';
}

std::int32_t headers_of(MessageBase& base, std::int16_t conference) {
  const BaseFile ptr = open_base_file(base, conference_file_name(conference, "PTR"));
  // A conference's files are created with its first message: without them it has none.
  if (ptr.missing) return 0;
  if (!ptr.stream) fail(ptr.path, ptr.problem);
  return record_count(*ptr.stream, sizeof(MessageHeader));
}

// The whole table, made before a byte of it is printed, so that a failure leaves standard output
// empty.
std::string conference_table(MessageBase& base) {
  share_detect();
  const BaseFile mconf = open_base_file_or_fail(base, "MWORK/MCONF.DAT");
  // Conference numbers are 16-bit in the BBS's files; records past that range name none.
  const std::int32_t count = std::min<std::int32_t>(
      record_count(*mconf.stream, sizeof(ConferenceRecord)), LAST_RECORD_NUMBER);
  std::string table = table_line(CONFERENCE_COLUMNS);
  for (std::int32_t number = 1; number <= count; ++number) {
    const auto conference = static_cast<std::int16_t>(number);
    ConferenceRecord record{};
    if (const std::optional<std::string> problem =
            try_read_record(*mconf.stream, conference, record))
      fail(mconf.path, "conference " + std::to_string(number) + ": " + *problem);
    const std::string fields[] = {std::to_string(number),
                                  std::to_string(record.high_message_number.value()),
                                  std::to_string(headers_of(base, conference))};
    table += table_line({fields[0], fields[1], fields[2]});
  }
  return table;
}

// --- list -----------------------------------------------------------------------------------

std::string header_line(const MessageHeader& header, TextForm form) {
  std::string line = std::to_string(static_cast<std::int32_t>(header.message_number.value()));
  for (const std::string& field :
       {field_text(header.date_time), field_text(header.from_name), field_text(header.to_name),
        field_text(header.subject), field_text(header.attached_file)}) {
    line += '\t';
    line += shown_text(printable(field), form);
  }
  return line;
}

void list_conference(MessageBase& base, std::int16_t conference, TextForm form) {
  const BaseFile ptr = open_base_file(base, conference_file_name(conference, "PTR"));
  // The BBS creates a conference's files with its first message.
  if (ptr.missing) return;
  if (!ptr.stream) fail(ptr.path, ptr.problem);
  const std::int32_t count = record_count(*ptr.stream, sizeof(MessageHeader));
  for (std::int32_t record = 1; record <= count; ++record)
    std::printf("%s\n", header_line(read_header(ptr, record), form).c_str());
}

// --- read -----------------------------------------------------------------------------------

// The record of the message's index entry, found by the same binary search as the BBS's.
std::int16_t find_message(MessageBase& base, std::int16_t conference, std::int32_t number) {
  const std::string idx_name = conference_file_name(conference, "IDX");
  BaseFile idx = open_base_file(base, idx_name);
  const std::string not_found = "message " + std::to_string(number) + " is not in its index";
  if (idx.missing) fail(idx.path, not_found);
  if (!idx.stream) fail(idx.path, idx.problem);
  base.idx_stream = std::move(idx.stream);
  const std::int16_t record = idx_find(base, number);
  if (record == RECORD_NOT_FOUND) fail(idx.path, not_found);
  return record;
}

MessageHeader message_header(MessageBase& base, std::int16_t conference, std::int16_t record,
                             std::int32_t number) {
  const BaseFile ptr = open_base_file_or_fail(base, conference_file_name(conference, "PTR"));
  const MessageHeader header = read_header(ptr, record);
  // Index entry n belongs to header n; a base where they disagree has lost a record somewhere.
  const auto held = static_cast<std::int32_t>(header.message_number.value());
  if (held != number)
    fail(ptr.path, "header " + std::to_string(record) + " holds message " + std::to_string(held) +
                       ", but index entry " + std::to_string(record) + " names message " +
                       std::to_string(number));
  return header;
}

std::vector<std::uint8_t> message_text(MessageBase& base, std::int16_t conference,
                                       const MessageHeader& header) {
  const BaseFile txt = open_base_file_or_fail(base, conference_file_name(conference, "TXT"));
  std::vector<std::uint8_t> text;
  if (const std::optional<std::string> problem =
          read_text_block(*txt.stream, header.text_offset.value(), text))
    fail(txt.path, *problem);
  return text;
}

void print_message(const MessageHeader& header, const std::vector<std::uint8_t>& text,
                   TextForm form) {
  const auto field = [form](const auto& bytes) {
    return shown_text(printable(field_text(bytes)), form);
  };
  std::printf("Number: %d\n", static_cast<std::int32_t>(header.message_number.value()));
  std::printf("Date: %s\n", field(header.date_time).c_str());
  std::printf("From: %s\n", field(header.from_name).c_str());
  std::printf("To: %s\n", field(header.to_name).c_str());
  std::printf("Subject: %s\n", field(header.subject).c_str());
  std::printf("File: %s\n", field(header.attached_file).c_str());
  std::printf("\n");
  // Every stored line ends in a NUL; a last line without one is shown all the same.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != 0) ++end;
    const std::string line =
        shown_text(std::string(text.begin() + static_cast<std::ptrdiff_t>(start),
                               text.begin() + static_cast<std::ptrdiff_t>(end)),
                   form);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    start = end + 1;
  }
}

// The arguments of list and read without a leading --raw, and how their text is shown.
struct ShownArguments {
  Arguments rest;
  TextForm form;
};

ShownArguments shown_arguments(const Arguments& arguments) {
  if (!arguments.empty() && arguments[0] == RAW_OPTION)
    return {Arguments(arguments.begin() + 1, arguments.end()), TextForm::as_stored};
  return {arguments, locale_text_form()};
}

}  // namespace

int init_command(const Arguments& arguments) {
  return run_guarded([&] {
    SampleBaseOptions options;
    options.conferences = 3;
    options.file_areas = 2;
    // The sysop, and the poster's own sender name so that its messages are credited.
    options.users.resize(2);
    options.users[0].name = "Sysop";
    options.users[1].name = std::string(SENDER_NAME);
    options.alias_enable = false;
    options.seed = SAMPLE_SEED;
    write_sample_base(arguments[0], options);
    std::printf("New message base in %s: 3 conferences, 2 file areas, 2 users\n",
                arguments[0].c_str());
  });
}

int conferences_command(const Arguments& arguments) {
  return run_guarded([&] {
    MessageBase base(arguments[0]);
    const std::string table = conference_table(base);
    std::fwrite(table.data(), 1, table.size(), stdout);
  });
}

// (Not a structured binding: clang before 16 cannot capture one in a lambda.)
int list_command(const Arguments& given) {
  const ShownArguments shown = shown_arguments(given);
  const Arguments& arguments = shown.rest;
  const TextForm form = shown.form;
  return run_guarded([&] {
    MessageBase base(arguments[0]);
    const std::int16_t conference = open_conference(base, arguments[1]);
    list_conference(base, conference, form);
  });
}

int read_command(const Arguments& given) {
  const ShownArguments shown = shown_arguments(given);
  const Arguments& arguments = shown.rest;
  const TextForm form = shown.form;
  return run_guarded([&] {
    MessageBase base(arguments[0]);
    const std::int32_t number = number_argument(arguments[2], "message number");
    const std::int16_t conference = open_conference(base, arguments[1]);
    const std::int16_t record = find_message(base, conference, number);
    const MessageHeader header = message_header(base, conference, record, number);
    print_message(header, message_text(base, conference, header), form);
  });
}

}  // namespace vornak::tools
