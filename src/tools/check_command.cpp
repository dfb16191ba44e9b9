/*
 * Cross-checks the files of a message base against each other and prints one line for each
 * inconsistency, then turns the number of lines into the exit status. The record counts of the
 * conference, file area and user files are taken first, because the checks of the supplements, the
 * name indexes and the single conferences are measured against them. A count of -1 marks a file
 * that could not be read; the checks that depend on it are skipped, so one bad file is not
 * reported again through the others. Last come temporaries left behind in MWORK and, if given, the
 * done directory.
 */
#include "tools/check_command.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "codec/crc32.hpp"
#include "msgbase/conference_files.hpp"
#include "msgbase/record_file.hpp"
#include "msgbase/records.hpp"
#include "msgbase/shared_base.hpp"
#include "msgbase/shown_text.hpp"
#include "platform/path.hpp"
#include "platform/platform.hpp"
#include "platform/temporaries.hpp"
#include "tools/base_files.hpp"

namespace vornak::tools {

namespace plat = vornak::platform;

namespace {

// Entries read per locked transfer of a name index: far below the 16-bit item count.
constexpr std::int32_t INDEX_ENTRIES_PER_READ = 4096;

// A file of fixed-size records as the check found it.
struct RecordFile {
  BaseFile file;
  // Stays 0 for a file that was not opened and is negative when the length could not be told;
  // count is -1 in the second case.
  std::int64_t length = 0;
  std::int32_t count = -1;  // whole records, or -1 when the file cannot be read
};

// One object serves one run: the findings counter and the alias flag build up as the checks
// proceed and are not reset. Most checks report through finding and carry on, so a single run
// shows as much of the damage as it can reach.
class BaseCheck {
 public:
  BaseCheck(const std::string& directory, std::optional<std::string> done_directory)
      : base_(directory), done_directory_(std::move(done_directory)) {}

  int run() {
    share_detect();
    // Without the base directory every later check would only add its own "missing" line, so the
    // run ends here.
    if (!base_directory_present()) return EXIT_FAILED;
    // Not a finding of the base: what it needs where it is, on standard error, before the
    // findings (after a crash on such a file system they tell what the server holds).
    if (const std::string warning = shared_base_warning(base_.base_directory); !warning.empty())
      std::fprintf(stderr, "vornak-base: note: %s\n", warning.c_str());
    // This must precede the check of ALIAS.IDX below, which is required only if the flag read here
    // is set.
    check_sysdat1();
    const RecordFile mconf = record_file("MWORK/MCONF.DAT", sizeof(ConferenceRecord), true);
    const RecordFile farea = record_file("MWORK/FAREA.DAT", sizeof(FileAreaRecord), true);
    const RecordFile users = record_file("MWORK/USERS.DAT", sizeof(UserRecord), true);
    check_supplements(mconf.count, farea.count, users.count);
    check_name_index("MWORK/USERS.IDX", users.count, true);
    check_name_index("MWORK/ALIAS.IDX", users.count, alias_enable_);
    if (mconf.count > 0) {
      // The counter is wider than the int16_t it is narrowed to, so it can step past the last
      // number and end the loop even at the top of the 16-bit range.
      for (std::int32_t conference = 1; conference <= std::min(mconf.count, LAST_RECORD_NUMBER);
           ++conference)
        check_conference(mconf, static_cast<std::int16_t>(conference));
    }
    check_temporaries(base_path(base_, "MWORK"), "copy");
    if (done_directory_) check_done_directory(*done_directory_);
    return findings_ == 0 ? EXIT_OK : EXIT_FAILED;
  }

 private:
  // Findings go to standard output as they are met, and the count decides the exit status. It
  // returns void so that a check can report and leave in one return statement.
  void finding(const std::string& path, const std::string& text) {
    std::printf("%s: %s\n", path.c_str(), text.c_str());
    ++findings_;
  }

  // Returns false only when the base directory itself is unusable. A bad MWORK is reported, yet
  // the run goes on, since SYSDAT1.DAT lies outside it and can still be checked.
  bool base_directory_present() {
    const std::string& directory = base_.base_directory;
    switch (plat::current().entry_kind(directory)) {
      case plat::EntryKind::directory:
        break;
      case plat::EntryKind::missing:
        finding(directory, "missing");
        return false;
      default:
        finding(directory, "is not a directory");
        return false;
    }
    const std::string mwork = base_path(base_, "MWORK");
    if (plat::current().entry_kind(mwork) != plat::EntryKind::directory)
      finding(mwork, plat::current().entry_kind(mwork) == plat::EntryKind::missing
                         ? "missing"
                         : "is not a directory");
    return true;
  }

  void check_sysdat1() {
    const BaseFile sysdat1 = open_base_file(base_, "SYSDAT1.DAT");
    // On this return and the next, alias_enable_ keeps its initial false, so an absent ALIAS.IDX
    // is then not reported.
    if (!sysdat1.stream) return finding(sysdat1.path, sysdat1.problem);
    Sysdat1Record record{};
    if (const std::optional<std::string> problem = try_read_record(*sysdat1.stream, 1, record))
      return finding(sysdat1.path, "its 256-byte record: " + *problem);
    alias_enable_ = record.alias_enable.value() != 0;
  }

  // Present (or, where the BBS creates it with its first record, absent and so empty), a regular
  // file, and of whole records that the BBS's 16-bit record numbers reach.
  RecordFile record_file(std::string_view relative, std::int64_t record_size, bool required) {
    // Only the file is filled in here; count keeps its default of -1, so each early return below
    // that does not set it tells the caller the file is unusable.
    RecordFile result{open_base_file(base_, relative)};
    BaseFile& file = result.file;
    if (!file.stream) {
      if (file.missing && !required) {
        // An absent optional file counts as empty but has no stream, so a count of 0 does not
        // promise one: callers test the stream, or read nothing when the count is 0.
        result.count = 0;
      } else {
        finding(file.path, file.problem);
      }
      return result;
    }
    result.length = file.stream->length();
    if (result.length < 0) {
      finding(file.path, "cannot tell its length");
      return result;
    }
    // For byte files a count of 0 means only that the file is readable; its size is in length.
    if (record_size == 1) {  // a file of bytes, as M####.TXT and USERS.SUP are to this check
      result.count = 0;
      return result;
    }
    // A partial record is reported but does not stop the check. A file of 1000 bytes in 256-byte
    // records has 232 bytes left over and goes on with its 3 whole records.
    if (result.length % record_size != 0)
      finding(file.path, std::to_string(result.length) + " bytes: no whole number of " +
                             std::to_string(record_size) + "-byte records (" +
                             std::to_string(result.length % record_size) +
                             " bytes of a partial record at the end)");
    const std::int64_t count = result.length / record_size;
    if (count > LAST_RECORD_NUMBER)
      finding(file.path, std::to_string(count) +
                             " records, more than the BBS's record numbers "
                             "reach (" +
                             std::to_string(LAST_RECORD_NUMBER) + ")");
    // The cap keeps every record number derived from this count within what the BBS can address;
    // the records beyond it are covered by the finding above and not looked at.
    result.count = static_cast<std::int32_t>(std::min<std::int64_t>(count, LAST_RECORD_NUMBER));
    return result;
  }

  // A user's supplement is found at (user number - 1) times the size that the numbers of
  // conferences and file areas give, so USERS.SUP must divide into records of that size, one for
  // every user.
  void check_supplements(std::int32_t conferences, std::int32_t file_areas, std::int32_t users) {
    const RecordFile sup = record_file("MWORK/USERS.SUP", 1, true);
    // A USERS.SUP that could not be opened was already reported by record_file, and without both
    // counts the record size cannot be worked out.
    if (!sup.file.stream || conferences < 0 || file_areas < 0) return;
    const std::int64_t size = user_sup_record_size(conferences, file_areas);
    const std::string layout = std::to_string(size) + "-byte records that the " +
                               std::to_string(conferences) + " conferences of MCONF.DAT and the " +
                               std::to_string(file_areas) + " file areas of FAREA.DAT give";
    if (size > LAST_RECORD_NUMBER)
      return finding(sup.file.path, "the " + layout + " exceed the BBS's 16-bit record size");
    // Must come before the remainder and the division below, which would otherwise divide by zero.
    if (size == 0) return;
    if (sup.length % size != 0)
      return finding(sup.file.path,
                     std::to_string(sup.length) + " bytes: no whole number of the " + layout);
    // Only a shortage is a finding; spare records at the end are accepted. With 40-byte records,
    // 400 bytes hold 10, too few for 12 users.
    if (users >= 0 && sup.length / size < users)
      finding(sup.file.path, "holds " + std::to_string(sup.length / size) + " records of the " +
                                 layout + ", for the " + std::to_string(users) +
                                 " users of USERS.DAT");
  }

  // Reads the index in pieces: 10000 entries take transfers of 4096, 4096 and 1808. The byte count
  // of a piece is narrowed to 16 bits, so INDEX_ENTRIES_PER_READ times the entry size must stay
  // within 65535, which allows entries of up to 15 bytes. The count must not be negative, as it
  // sizes the vector.
  std::vector<UserIndexEntry> read_index(const RecordFile& index) {
    std::vector<UserIndexEntry> entries(static_cast<std::size_t>(index.count));
    for (std::int32_t first = 0; first < index.count; first += INDEX_ENTRIES_PER_READ) {
      const std::int32_t count = std::min(INDEX_ENTRIES_PER_READ, index.count - first);
      const std::optional<std::string> problem =
          try_read_bytes(*index.file.stream, std::int64_t{first} * sizeof(UserIndexEntry),
                         &entries[static_cast<std::size_t>(first)],
                         static_cast<std::uint16_t>(count * sizeof(UserIndexEntry)));
      if (problem) {
        finding(index.file.path, *problem);
        // Nothing is returned after a failed piece: the entries not yet read are not real data and
        // would raise false findings about order and user numbers.
        return {};
      }
    }
    return entries;
  }

  // The BBS's binary search needs the entries ascending by checksum as unsigned numbers, and
  // every entry must name a record of USERS.DAT.
  void check_name_index(std::string_view relative, std::int32_t users, bool required) {
    const RecordFile index = record_file(relative, sizeof(UserIndexEntry), required);
    // An index that is unusable or empty needs no more checks, with one exception: a required
    // index that exists but is empty while there are users goes on to be reported as too short.
    if (index.count <= 0 && !(required && index.count == 0 && users > 0)) return;
    const std::string& path = index.file.path;
    if (users >= 0 && index.count < users)
      finding(path, "holds " + std::to_string(index.count) + " entries for the " +
                        std::to_string(users) + " users of USERS.DAT");
    const std::vector<UserIndexEntry> entries = read_index(index);
    for (std::size_t i = 1; i < entries.size(); ++i) {
      // Equal checksums are accepted, as two names may share one. The loop stops at the first step
      // down, so a scrambled index gives one line and not thousands.
      if (entries[i].name_checksum.value() < entries[i - 1].name_checksum.value()) {
        finding(path, "not sorted: entry " + std::to_string(i + 1) + "'s checksum " +
                          hex32(entries[i].name_checksum.value()) + " is below entry " +
                          std::to_string(i) + "'s " + hex32(entries[i - 1].name_checksum.value()));
        break;
      }
    }
    // Without a user count there is no range to hold the entries against.
    if (users < 0) return;
    std::size_t outside = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::int16_t user = entries[i].user_number.value();
      if (user < 1 || user > users) {
        // The old value of the counter is tested, so first is set by the first stray entry alone
        // while the counter goes on to the total. Both go into a single finding.
        if (outside++ == 0) first = i;
      }
    }
    if (outside != 0)
      finding(path, std::to_string(outside) + " entries name users outside the " +
                        std::to_string(users) + " of USERS.DAT (the first: entry " +
                        std::to_string(first + 1) + " names user " +
                        std::to_string(entries[first].user_number.value()) + ")");
  }

  // Every whole record of the file, up to the first that cannot be read (a finding, named as
  // record_kind and its number).
  template <typename Record>
  std::vector<Record> read_all(const RecordFile& file, const char* record_kind) {
    // A count of -1 would turn into a huge size without the max; here it gives an empty vector,
    // and the loop does not run.
    std::vector<Record> records(static_cast<std::size_t>(std::max(file.count, 0)));
    for (std::int32_t record = 1; record <= file.count; ++record) {
      const std::optional<std::string> problem =
          try_read_record(*file.file.stream, record, records[static_cast<std::size_t>(record - 1)]);
      if (problem) {
        finding(file.file.path,
                std::string(record_kind) + " " + std::to_string(record) + ": " + *problem);
        // Cuts off the record that failed and all after it: if record 5 cannot be read, the caller
        // gets the first 4 and compares those.
        records.resize(static_cast<std::size_t>(record - 1));
        break;
      }
    }
    return records;
  }

  // Takes the headers in the PTR file as the reference: the highest message number, the text
  // blocks and the index are each compared with them. If the conference's own record cannot be
  // read, its files are not looked at.
  void check_conference(const RecordFile& mconf, std::int16_t conference) {
    ConferenceRecord record{};
    if (const std::optional<std::string> problem =
            try_read_record(*mconf.file.stream, conference, record))
      return finding(mconf.file.path, "conference " + std::to_string(conference) + ": " + *problem);

    // The BBS creates a conference's three files with its first message: absent ones are empty.
    const RecordFile ptr =
        record_file(conference_file_name(conference, "PTR"), sizeof(MessageHeader), false);
    const RecordFile idx =
        record_file(conference_file_name(conference, "IDX"), sizeof(MessageIndexEntry), false);
    const RecordFile txt = record_file(conference_file_name(conference, "TXT"), 1, false);
    // Without headers to compare with, neither the texts nor the index can be judged; record_file
    // has already reported why.
    if (ptr.count < 0) return;
    const std::vector<MessageHeader> headers = read_all<MessageHeader>(ptr, "header");
    const std::string ptr_name = conference_file_name(conference, "PTR");

    // Stays 0 when there are no headers, and no unsigned number is below 0, so an empty conference
    // raises no finding. A high_message_number above the highest header is accepted too.
    std::uint32_t highest = 0;
    for (const MessageHeader& header : headers)
      highest = std::max(highest, header.message_number.value());
    if (record.high_message_number.value() < highest)
      finding(mconf.file.path,
              "conference " + std::to_string(conference) + ": high_message_number " +
                  std::to_string(record.high_message_number.value()) + " is below message " +
                  std::to_string(highest) + " of " + ptr_name);

    if (txt.count >= 0) check_text_blocks(headers, txt, ptr_name);
    if (idx.count >= 0) check_index(headers, idx, ptr_name);
  }

  void check_text_blocks(const std::vector<MessageHeader>& headers, const RecordFile& txt,
                         const std::string& ptr_name) {
    // An unopenable file has a count of -1 and does not get here, so a null stream means the file
    // is absent. That is one finding for the file, not one per header.
    if (!txt.file.stream) {
      if (!headers.empty())
        finding(txt.file.path, "missing, but " + ptr_name + " holds " +
                                   std::to_string(headers.size()) + " headers");
      return;
    }
    std::vector<std::uint8_t> text;
    for (std::size_t i = 0; i < headers.size(); ++i) {
      // The text itself is not used, only whether it can be had; a compressed block is expanded on
      // the way, so damage that stops the expansion shows up as well. A bad block does not end the
      // loop, since each header has its own offset.
      if (const std::optional<std::string> problem =
              read_text_block(*txt.file.stream, headers[i].text_offset.value(), text))
        finding(txt.file.path,
                "header " + std::to_string(i + 1) + " of " + ptr_name + " (message " +
                    std::to_string(headers[i].message_number.value()) + "): " + *problem);
    }
  }

  // Entry n belongs to header n: the same number and the checksums of its names, ascending.
  void check_index(const std::vector<MessageHeader>& headers, const RecordFile& idx,
                   const std::string& ptr_name) {
    // An absent index is treated as one without entries, so any headers show up as a difference in
    // number.
    const std::vector<MessageIndexEntry> entries = idx.file.stream
                                                       ? read_all<MessageIndexEntry>(idx, "entry")
                                                       : std::vector<MessageIndexEntry>{};
    const std::string& path = idx.file.path;
    // The 1 is added to the entries because headers.size() - 1 would wrap round when there are no
    // headers. One header with an absent index also falls here: 0 + 1 equals 1.
    if (entries.size() + 1 == headers.size()) {
      finding(path, std::to_string(entries.size()) + " entries for the " +
                        std::to_string(headers.size()) + " headers of " + ptr_name +
                        ": one entry behind, as a run stopped between a header and its entry "
                        "leaves it; the next posting completes it");
    } else if (entries.size() != headers.size()) {
      finding(path, std::to_string(entries.size()) + " entries for the " +
                        std::to_string(headers.size()) + " headers of " + ptr_name);
    }
    // Only pairs present on both sides are compared; the difference in number is already reported.
    // The three tests are independent, so one entry can give up to three findings.
    for (std::size_t i = 0; i < std::min(entries.size(), headers.size()); ++i) {
      const MessageIndexEntry& entry = entries[i];
      const MessageHeader& header = headers[i];
      const std::string which = "entry " + std::to_string(i + 1);
      // The header's number is unsigned and the entry's is compared as signed, so it is converted
      // once here.
      const auto number = static_cast<std::int32_t>(header.message_number.value());
      if (entry.message_number.value() != number)
        finding(path, which + " names message " + std::to_string(entry.message_number.value()) +
                          ", but header " + std::to_string(i + 1) + " of " + ptr_name +
                          " holds message " + std::to_string(number));
      if (entry.from_checksum.value() != name_crc32(field_text(header.from_name).c_str()) ||
          entry.to_checksum.value() != name_crc32(field_text(header.to_name).c_str()))
        finding(path, which + ": its checksums are not those of header " + std::to_string(i + 1) +
                          "'s names in " + ptr_name);
      // Equal numbers are a finding here, unlike equal checksums in the name indexes: a message
      // number may occur only once.
      if (i > 0 && entry.message_number.value() <= entries[i - 1].message_number.value())
        finding(path, which + " names message " + std::to_string(entry.message_number.value()) +
                          ", not above entry " + std::to_string(i) + "'s " +
                          std::to_string(entries[i - 1].message_number.value()));
    }
  }

  // A copy writes its temporary under the lock that tells it is live: one that nobody holds was
  // left by a run killed in the middle of a copy (into MWORK) or of a move across file systems
  // (into the done directory). The next run of vornak removes it once it is an hour old.
  void check_temporaries(const std::string& directory, const char* interrupted) {
    std::vector<std::string> names;
    const plat::Errno listed =
        plat::current().list_directory(directory, [&](std::string_view name, plat::EntryKind) {
          // The name is copied into a string, so nothing depends on how long the view handed to
          // the callback stays valid.
          if (plat::temporary_target(name)) names.emplace_back(name);
        });
    // A directory that cannot be listed adds no finding here; a missing one was reported before
    // this call.
    if (!listed.ok()) return;
    // The order of a directory listing is not fixed, so sorting keeps the output the same from run
    // to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = plat::make_path(directory, name);
      plat::TemporaryStatus status;
      // A held file belongs to a copy or move still at work. One whose status cannot be had, for
      // instance because it vanished since the listing, is passed over too.
      if (!plat::current().temporary_status(path, status).ok() || status.held) continue;
      finding(path, "a hidden temporary file left by an interrupted " + std::string(interrupted) +
                        " of " + std::string(*plat::temporary_target(name)) +
                        "; nothing refers to it, and it can be removed");
    }
  }

  // The path is used as given, not looked up under the base. Only its temporaries are checked, not
  // the other files in it.
  void check_done_directory(const std::string& directory) {
    switch (plat::current().entry_kind(directory)) {
      case plat::EntryKind::directory:
        return check_temporaries(directory, "move");
      case plat::EntryKind::missing:
        return finding(directory, "missing");
      default:
        return finding(directory, "is not a directory");
    }
  }

  MessageBase base_;
  // Empty when no done directory was named, which skips its check.
  std::optional<std::string> done_directory_;
  bool alias_enable_ = false;
  int findings_ = 0;
};

}  // namespace

int check_command(const Arguments& arguments) {
  // Two results are kept apart: status is what the check found, failed is what run_guarded returns
  // when the check could not be carried through. The latter wins, as status may then still hold
  // its initial EXIT_OK. The caller must supply at least the base directory as arguments[0].
  int status = EXIT_OK;
  const std::optional<std::string> done_directory =
      arguments.size() > 1 ? std::optional<std::string>(arguments[1]) : std::nullopt;
  const int failed = run_guarded([&] { status = BaseCheck(arguments[0], done_directory).run(); });
  return failed != EXIT_OK ? failed : status;
}

}  // namespace vornak::tools
