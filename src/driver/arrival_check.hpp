// --check: an announced file is announced only once it is there as its .tic describes it. A
// mailer often writes the .tic minutes before its file has arrived, and a broken session leaves
// a file cut short, so the file is checked against the .tic's Size and Crc lines and must not
// change between the check and the copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/tic_reader.hpp"
#include "platform/platform.hpp"

namespace vornak {

// What the .tic says of its file. A line whose value cannot be read gives problem instead.
struct TicClaims {
  std::optional<std::int64_t> size;    // the first Size line: decimal bytes
  std::optional<std::uint32_t> crc;    // the first Crc line: hexadecimal CRC-32 of the whole file
  std::optional<std::string> problem;  // why a Size or Crc line is unusable
};

// The Size and Crc lines of the .tic file that reader holds, read from its start: keywords
// case-blind at the start of a line (blanks and tabs before them allowed), each followed by
// blanks or tabs and its value.
[[nodiscard]] TicClaims read_tic_claims(TicReader& reader);

struct Arrival {
  std::optional<std::string> held_because;  // none when the file is there as the .tic says
  platform::FileStatus checked;             // the file when it was checked
};

// Checks the file at path (shown as name) against the claims: it must be a regular file of the
// Size line's length whose CRC-32 is the Crc line's. A .tic without either line is checked on what
// it has. The file must not have changed while its CRC was computed.
[[nodiscard]] Arrival check_arrival(const std::string& path, const std::string& name,
                                    const TicClaims& claims);

// Why the file at path no longer is as it was checked (its size or modification time changed:
// it is still growing), or nothing.
[[nodiscard]] std::optional<std::string> changed_since(const std::string& path,
                                                       const std::string& name,
                                                       const platform::FileStatus& checked);

// The CRC-32 of the whole file at path.
platform::Errno file_crc32(const std::string& path, std::uint32_t& crc);

// A Size line's value as a number of bytes: decimal digits alone (at most 18), as the check reads
// them; nothing for one that is no size.
std::optional<std::int64_t> claimed_size(std::string_view text);

}  // namespace vornak
