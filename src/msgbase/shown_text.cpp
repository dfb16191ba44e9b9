#include "msgbase/shown_text.hpp"

#include "platform/path.hpp"

namespace vornak {

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Where the backslash separates a path's names (on Windows) it stays as the sysop typed it; a
  // control byte, which no Windows name holds, is still told apart by its "\x".
  constexpr bool ESCAPE_BACKSLASH = platform::PATH_SEPARATORS.find('\\') == std::string_view::npos;
  for (const char c : text) {
    if (c == '\\' && ESCAPE_BACKSLASH) {
      out += "\\\\";
    } else if (is_control_byte(c)) {
      out += "\\x";
      out += upper_hex(static_cast<unsigned char>(c), 2);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vornak
