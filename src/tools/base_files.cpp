/*
 * Opens the files of a message base for reading and turns whatever stands in the way into a
 * sentence giving the reason. The stream that open_base_file yields goes to try_read_bytes, which
 * checks the range against the file's length before it reads; read_text_block builds on that to
 * fetch a message's text and expand it if it is compressed. Both return the problem as an optional
 * string, nullopt meaning success. The remaining functions prepare text for display: printable
 * masks control bytes, and shown_text turns CP437 into UTF-8 when the form, usually taken from the
 * locale, calls for it.
 */
#include "tools/base_files.hpp"

#include <cerrno>
#include <cstdlib>

#include "codec/cp437.hpp"

#include "codec/lzss.hpp"
#include "msgbase/record_file.hpp"
#include "msgbase/records.hpp"
#include "platform/platform.hpp"
#include "tools/command.hpp"

namespace vornak::tools {

namespace plat = vornak::platform;

namespace {

// What keeps a file of this kind from being opened. share_fopen tells only that a regular file
// could not be opened; one more plain attempt tells why.
std::string open_problem(const std::string& path, plat::EntryKind kind) {
  switch (kind) {
    case plat::EntryKind::missing:
      return "cannot open: " + reason_of(ENOENT);
    case plat::EntryKind::directory:
      return "is a directory, not a file";
    case plat::EntryKind::other:
      return "is not a regular file";
    case plat::EntryKind::regular:
      break;
  }
  // open_file gives a descriptor or a negative errno, hence the -fd below. If this plain open
  // succeeds where share_fopen did not, the message puts the failure down to another process; the
  // descriptor was only a probe and is closed at once.
  const int fd = plat::current().open_file(path, plat::OpenKind::read_only);
  if (fd >= 0) {
    plat::current().close_file(fd);
    return "cannot open: another process kept it busy";
  }
  return "cannot open: " + reason_of(-fd);
}

}  // namespace

BaseFile open_base_file(MessageBase& base, std::string_view relative) {
  BaseFile file;
  file.path = base_path(base, relative);
  const plat::EntryKind kind = plat::current().entry_kind(file.path);
  // Only a regular file is handed to share_fopen. For anything else the stream stays null and the
  // kind alone supplies the reason.
  if (kind == plat::EntryKind::regular) file.stream = share_fopen(file.path, "rb", SHARE_DENY_NONE);
  if (!file.stream) {
    file.missing = kind == plat::EntryKind::missing;
    file.problem = file.missing ? "missing" : open_problem(file.path, kind);
  }
  return file;
}

BaseFile open_base_file_or_fail(MessageBase& base, std::string_view relative) {
  BaseFile file = open_base_file(base, relative);
  // Callers dereference the stream without testing it, so a null one must not get past this point.
  // An absent file gets the system's ENOENT wording here instead of the bare word "missing".
  if (!file.stream)
    fail(file.path,
         file.missing ? open_problem(file.path, plat::EntryKind::missing) : file.problem);
  return file;
}

std::optional<std::string> try_read_bytes(ShareStream& stream, std::int64_t offset, void* buffer,
                                          std::uint16_t size) {
  const std::int64_t length = stream.length();
  if (length < 0) return "cannot tell its length";
  // A range that ends exactly at the file's end passes. With 512 bytes and 256-byte records,
  // record 3 starts at 512 and would need byte 768, so it is refused.
  if (offset < 0 || offset + size > length)
    return "ends at byte " + std::to_string(length) + ", before byte " +
           std::to_string(offset + size);
  // An empty text block passes the data() of an empty vector, which may be null, so the read is
  // skipped for it.
  if (size == 0) return std::nullopt;
  if (read_at(stream, offset, buffer, size) != RecordRead::read)
    return "cannot read " + std::to_string(size) + " bytes at offset " + std::to_string(offset) +
           (stream.has_error() ? ": read error" : ": its lock was not granted");
  return std::nullopt;
}

std::optional<std::string> read_text_block(ShareStream& txt, std::int64_t offset,
                                           std::vector<std::uint8_t>& text) {
  const std::string where = "the text block at offset " + std::to_string(offset);
  const std::int64_t length = txt.length();
  MessageTextBlockHead head{};
  if (offset + std::int64_t{sizeof head} > length)
    return where + " lies past the file's end (" + std::to_string(length) + " bytes)";
  if (std::optional<std::string> problem = try_read_bytes(txt, offset, &head, sizeof head))
    return where + ": " + *problem;

  const std::uint16_t stored_length = head.stored_length.value();
  if (offset + std::int64_t{sizeof head} + stored_length > length)
    return where + " is cut short by the file's end";
  std::vector<std::uint8_t> stored(stored_length);
  if (std::optional<std::string> problem =
          try_read_bytes(txt, offset + std::int64_t{sizeof head}, stored.data(), stored_length))
    return where + ": " + *problem;

  switch (head.compressed.value()) {
    case 0:
      text = std::move(stored);
      return std::nullopt;
    case 1:
      break;
    default:
      return where + " has the unknown storage flag " + std::to_string(head.compressed.value());
  }
  // The expander needs the full room up front; the resize below cuts it to the count returned.
  // After a failed expansion text still has this full size, so its contents count only when
  // nullopt comes back.
  text.assign(LONGEST_TEXT, 0);
  std::vector<std::uint8_t> work(LZSS_EXPAND_WORK_SIZE);
  LzssStatus status = LzssStatus::ok;
  const std::uint32_t expanded =
      lzss_expand(stored.data(), stored_length, text.data(), LONGEST_TEXT, work.data(), &status);
  if (status == LzssStatus::truncated)
    return where + " ends before its compressed text is complete";
  if (status == LzssStatus::overflow) return where + " expands to more than 65535 bytes";
  text.resize(expanded);
  return std::nullopt;
}

std::string printable(std::string_view field) {
  std::string text(field);
  // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes without
  // the cast, turning every accented CP437 letter into '?'.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return text;
}

namespace {

// "UTF-8" or "utf8", in any case, as the codeset part of a locale's name (between "." and "@").
bool names_utf8(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  // For "de_DE.UTF-8@euro" this leaves "UTF-8@euro", the next line "UTF-8", and the loop "utf8".
  std::string_view codeset = locale.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  std::string folded;
  for (const char c : codeset)
    if (c != '-') folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return folded == "utf8";
}

}  // namespace

TextForm locale_text_form() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first variable with a value decides even when it does not name UTF-8: LC_ALL=C beats
    // LANG=de_DE.UTF-8.
    if (value != nullptr && *value != '\0')
      return names_utf8(value) ? TextForm::utf8 : TextForm::as_stored;
  }
  return TextForm::as_stored;
}

std::string shown_text(std::string_view text, TextForm form) {
  if (form == TextForm::as_stored) return std::string(text);
  std::string shown;
  shown.reserve(text.size() + text.size() / 2);
  for (const char c : text) {
    // Byte 0x82 is U+00E9 and becomes C3 A9; byte 0xC4 is U+2500 and becomes E2 94 80.
    const char32_t character = cp437_character(static_cast<std::uint8_t>(c));
    // The upper half lies between U+00A0 and U+25A0: two or three bytes of UTF-8.
    if (character < 0x80) {
      shown += c;
    } else if (character < 0x800) {
      shown += static_cast<char>(0xC0 | (character >> 6));
      shown += static_cast<char>(0x80 | (character & 0x3F));
    } else {
      shown += static_cast<char>(0xE0 | (character >> 12));
      shown += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
      shown += static_cast<char>(0x80 | (character & 0x3F));
    }
  }
  return shown;
}

}  // namespace vornak::tools
