#include "driver/cp437.hpp"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace vornak {

namespace {

// Opened once a process: a configuration of a hundred areas converts hundreds of strings, and an
// open loads the code page's tables each time.
iconv_t cp437_converter() {
  static const iconv_t converter = ::iconv_open("CP437", "UTF-8");
  return converter;
}

}  // namespace

std::optional<std::string> utf8_to_cp437(std::string_view text) {
  const iconv_t converter = cp437_converter();
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Back to the initial state, whatever the last conversion left.
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  // One byte a character: never longer than the UTF-8 it comes from.
  std::vector<char> out(text.size() + 1);
  std::vector<char> in(text.begin(), text.end());
  char* from = in.data();
  std::size_t from_left = in.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  const std::size_t result = ::iconv(converter, &from, &from_left, &to, &to_left);
  if (result == static_cast<std::size_t>(-1) || from_left != 0) return std::nullopt;
  return std::string(out.data(), static_cast<std::size_t>(to - out.data()));
}

}  // namespace vornak
