// The BBS's character set. Names and tags that the configuration (UTF-8, as TOML files are) gives
// go into its files and onto its callers' screens in CP437, one byte a character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornak {

// text in CP437, or nullopt when it is no valid UTF-8 or holds a character CP437 lacks. The tag
// characters (U+E0000 to U+E007F) are left out. Converted through the code page's own table, the
// same on every system.
std::optional<std::string> utf8_to_cp437(std::string_view text);

// Whether text is valid UTF-8 (ASCII is): what utf8_to_cp437 can read, whether or not CP437 has
// each of its characters.
bool is_utf8(std::string_view text);

}  // namespace vornak
