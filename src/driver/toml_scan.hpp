// A look at a configuration's text before toml++ reads it. toml++ 3.3.0 (Debian's, which the
// build uses) trusts what it is given in places where TOML itself is strict:
// - a character beyond ASCII where a key or a value belongs (U+03DA, say) goes through its table
//   of Unicode blanks, which has holes that end in __builtin_unreachable;
// - a control character where a key belongs ("[\x01") fails an assertion, which an NDEBUG build
//   turns into an assumption, so undefined behaviour again;
// - tables and dotted keys nest without a bound: a key a million levels deep overflows the stack,
//   in the parse and again when the tables are destroyed.
// TOML allows characters beyond ASCII only in strings and comments, and control characters
// nowhere but as tab and line ends (toml++ reports those in strings and comments itself), so a
// scan that refuses what TOML refuses anyway, and bounds the size and the nesting, keeps every
// file that could be a configuration and takes away what trips the parser. The scan follows
// TOML's strings, comments and the places of keys and values; fuzz/config_reading_fuzz.cpp checks
// it against toml++ under the sanitizers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vornak {

// No configuration comes near either bound: a file of a hundred areas is 10 KiB, and its keys are
// two levels deep ([[area]] and the key in it).
inline constexpr std::size_t MOST_CONFIGURATION_BYTES = std::size_t{1} << 20;
inline constexpr int MOST_CONFIGURATION_LEVELS = 64;
// What is said of a larger file, whether it was read or not.
inline constexpr const char* CONFIGURATION_TOO_LARGE =
    "larger than 1 MiB, which no configuration comes near";

// What is wrong and where: the line and the column (from 1, in characters, as toml++ counts
// them), or line 0 for the file as a whole.
struct TomlScanFault {
  std::size_t line = 0;
  std::size_t column = 0;
  std::string what;
};

// The first thing in text that toml++ must not be given, or nothing. A UTF-8 byte order mark at
// the start is allowed, and the columns of the first line do not count it (nor does toml++).
std::optional<TomlScanFault> scan_toml_text(std::string_view text);

}  // namespace vornak
