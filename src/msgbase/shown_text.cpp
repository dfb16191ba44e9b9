#include "msgbase/shown_text.hpp"

namespace vornak {

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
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
