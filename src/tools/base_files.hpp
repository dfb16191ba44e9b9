// The files of an existing base as the sysop's commands read them: opened for reading through the
// same shared-file layer as the poster, every transfer under a short record lock, nothing ever
// written. Failures name the file's path and the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/message_base.hpp"
#include "msgbase/share_file.hpp"

namespace vornak::tools {

// A file of the base opened for reading, with the path it was found under.
struct BaseFile {
  ShareStreamPtr stream;  // null when the file could not be opened
  std::string path;
  std::string problem;  // why it could not be opened: "missing", "is a directory", ...
  bool missing = false;
};

// Opens relative's file ("MWORK/MCONF.DAT"), found case-blind under the base directory, for
// reading only: a backup owned by another user or a read-only disk is read as any other base.
// Its record locks are read locks then, which the BBS's exclusive locks meet as they would meet
// exclusive ones: no node writes a record while it is read.
BaseFile open_base_file(MessageBase& base, std::string_view relative);

// The same, failing with the path and the reason when the file cannot be opened.
BaseFile open_base_file_or_fail(MessageBase& base, std::string_view relative);

// Reads size bytes at offset under a lock of exactly those bytes (the layer's read_at), or tells
// why it could not: unlike the poster's reads, a damaged base is something to report, not the end
// of the command.
[[nodiscard]] std::optional<std::string> try_read_bytes(ShareStream& stream, std::int64_t offset,
                                                        void* buffer, std::uint16_t size);

// Record n, wherever it lies: unlike the layer's read_record, a number past the BBS's
// LAST_RECORD_NUMBER is read too, so that list shows every header a damaged M####.PTR holds.
template <typename Record>
[[nodiscard]] std::optional<std::string> try_read_record(ShareStream& stream,
                                                         std::int32_t record_number,
                                                         Record& record) {
  return try_read_bytes(stream, std::int64_t{record_number - 1} * std::int64_t{sizeof(Record)},
                        &record, sizeof(Record));
}

// The message text of the text block at offset in a conference's M####.TXT, expanded when it is
// stored compressed. The reason it cannot be had ("lies past the file's end (120 bytes)"), or
// nullopt.
std::optional<std::string> read_text_block(ShareStream& txt, std::int64_t offset,
                                           std::vector<std::uint8_t>& text);

// A header field as one column: control bytes of a damaged record would break the line.
std::string printable(std::string_view field);

// How list and read show the base's text, which is CP437: as the characters its bytes stand for,
// in UTF-8, or the bytes as stored (--raw, and a terminal in any other character set, which a
// DOS code page's terminal is).
enum class TextForm { utf8, as_stored };

// UTF-8 when the locale's character set is: the first of LC_ALL, LC_CTYPE and LANG that is set
// and not empty names it ("C.UTF-8", "de_DE.utf8"). None of them, "C" and "POSIX" (cron's, a
// service's) get the bytes as stored. Read from the environment, so that a locale that the system
// has not installed still tells what the terminal shows.
TextForm locale_text_form();

// text (CP437) in form: each byte of 0x80 and above becomes the UTF-8 of its character; every
// other byte stays.
std::string shown_text(std::string_view text, TextForm form);

}  // namespace vornak::tools
