#include "msgbase/shown_text.hpp"

namespace vornak {

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // On Windows the backslash separates a path's names, as the sysop typed them; a control byte,
  // which no Windows name holds, is still told apart by its "\x".
#if defined(_WIN32)
  constexpr bool ESCAPE_BACKSLASH = false;
#else
  constexpr bool ESCAPE_BACKSLASH = true;
#endif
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
