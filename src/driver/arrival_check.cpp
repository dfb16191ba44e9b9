/*
 * Decides whether an announced file is there as its .tic says, or why it must wait. Size and Crc
 * lines are first read into claims. The claims are then tested against the file from the cheapest
 * test to the dearest: a bad claim, presence, kind, length, and last the CRC, which reads the
 * whole file. The file status taken on the way is handed back, so that a later comparison with it
 * shows whether the file changed after the check.
 */
#include "driver/arrival_check.hpp"

#include <array>
#include <memory>
#include <string_view>

#include "codec/crc32.hpp"
#include "driver/tic_reader.hpp"
#include "msgbase/shown_text.hpp"
#include "platform/ascii.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

constexpr std::size_t CLAIM_LINE_CHARS = 255;
// Large enough that the CRC runs at memory speed, small enough to stay out of the way.
constexpr std::size_t CRC_BLOCK_BYTES = 1 << 20;

// A claim's words without the blanks and tabs around them and without the line's newline.
std::string_view trimmed(std::string_view text) {
  return platform::without_trailing(
      platform::without_leading(text, platform::is_blank_or_tab),
      [](char c) { return platform::is_blank_or_tab(c) || c == '\n'; });
}

// One to eight hexadecimal digits of either case, so the value fits 32 bits and leading zeros may
// be left out: "1F" gives 1, then 1 * 16 + 15 = 31. A prefix such as "0x" is refused.
std::optional<std::uint32_t> crc_value(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Takes the first line of each keyword; value is the line after its keyword.
void take_claim(TicClaims& claims, std::string_view keyword, std::string_view value,
                bool& size_seen, bool& crc_seen) {
  if (platform::equal_ignoring_case(keyword, "Size") && !size_seen) {
    // Set even when the value turns out unreadable, so a later Size line cannot replace a bad
    // first one. If both the Size and the Crc line are bad, the problem of the later one is kept.
    size_seen = true;
    claims.size = claimed_size(value);
    if (!claims.size) claims.problem = "Size line says \"" + std::string(value) + "\", no size";
  } else if (platform::equal_ignoring_case(keyword, "Crc") && !crc_seen) {
    crc_seen = true;
    claims.crc = crc_value(value);
    if (!claims.crc) claims.problem = "Crc line says \"" + std::string(value) + "\", no CRC-32";
  }
}

}  // namespace

std::optional<std::int64_t> claimed_size(std::string_view text) {
  // Eighteen digits stay below the 64-bit limit of about 9.2e18, so the sum below cannot overflow.
  // A sign fails the digit test, so no size is negative.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

TicClaims read_tic_claims(TicReader& reader) {
  TicClaims claims;
  reader.rewind();
  std::array<char, CLAIM_LINE_CHARS + 1> line{};
  bool at_line_start = true;
  bool size_seen = false;
  bool crc_seen = false;
  while (reader.read_line(line)) {
    const std::string_view text(line.data());
    const bool starts_line = at_line_start;
    // A piece without a newline at its end means the next piece continues the same line. Skipping
    // that one keeps words deep inside a long description from being taken for a Size or Crc line.
    at_line_start = !text.empty() && text.back() == '\n';
    if (!starts_line) continue;  // the rest of a line longer than the buffer
    const std::string_view words = trimmed(text);
    const std::size_t end = words.find_first_of(" \t");
    // A keyword with no value is passed over and does not count as the first of its kind.
    if (end == std::string_view::npos) continue;
    take_claim(claims, words.substr(0, end), trimmed(words.substr(end)), size_seen, crc_seen);
  }
  return claims;
}

platform::Errno file_crc32(const std::string& path, std::uint32_t& crc) {
  platform::Platform& os = platform::current();
  const int fd = os.open_file(path, platform::OpenKind::read_only);
  if (fd < 0) return platform::Errno{-fd};
  const auto block = std::make_unique<unsigned char[]>(CRC_BLOCK_BYTES);
  std::uint32_t value = 0;  // the CRC-32 of no bytes
  std::int64_t offset = 0;
  platform::Errno error;
  for (;;) {
    const long got = os.read_at(fd, block.get(), CRC_BLOCK_BYTES, offset);
    if (got < 0) error = platform::Errno{static_cast<int>(-got)};
    // End of file and a read error both leave here, so the descriptor is closed either way. After
    // an error crc holds the value of only the bytes read; callers must test the result first.
    if (got <= 0) break;
    value = crc32_update(value, block.get(), static_cast<std::size_t>(got));
    offset += got;
  }
  os.close_file(fd);
  crc = value;
  return error;
}

Arrival check_arrival(const std::string& path, const std::string& name, const TicClaims& claims) {
  Arrival arrival;
  if (claims.problem) {
    arrival.held_because = claims.problem;
    return arrival;
  }
  platform::Platform& os = platform::current();
  const platform::Errno error = os.file_status(path, arrival.checked);
  if (error.number() == ENOENT || arrival.checked.kind == platform::EntryKind::missing) {
    arrival.held_because = name + " has not arrived";
    return arrival;
  }
  if (arrival.checked.kind != platform::EntryKind::regular) {
    arrival.held_because = name + " is not a regular file";
    return arrival;
  }
  if (claims.size && *claims.size != arrival.checked.size) {
    arrival.held_because = name + ": size " + std::to_string(arrival.checked.size) +
                           ", Size line says " + std::to_string(*claims.size);
    return arrival;
  }
  if (claims.crc) {
    std::uint32_t crc = 0;
    if (const platform::Errno read_error = file_crc32(path, crc); !read_error.ok()) {
      arrival.held_because = name + " cannot be read: " + platform::error_text(read_error.number());
      return arrival;
    }
    // A file that changed while it was read has a CRC of no version of it.
    arrival.held_because = changed_since(path, name, arrival.checked);
    // A change during the reading is reported in preference to a CRC mismatch, which it would
    // explain.
    if (!arrival.held_because && crc != *claims.crc)
      arrival.held_because = name + ": CRC " + hex32(crc) + ", Crc line says " + hex32(*claims.crc);
  }
  return arrival;
}

std::optional<std::string> changed_since(const std::string& path, const std::string& name,
                                         const platform::FileStatus& checked) {
  platform::FileStatus now;
  // A file that cannot be looked at reads as missing: gone, as far as the copy is concerned.
  (void)platform::current().file_status(path, now);
  if (now.kind == platform::EntryKind::missing) return name + " has gone since it was checked";
  // The time is compared too, since a rewrite can leave the length as it was.
  if (now.size != checked.size || now.modified_ns != checked.modified_ns)
    return name + " is still growing";
  return std::nullopt;
}

}  // namespace vornak
