#include "driver/cp437.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif
#include <vector>

namespace vornak {

#if defined(_WIN32)

// Through UTF-16, as Windows converts: text that is no valid UTF-8, or a character that code page
// 437 has no byte of its own for (no "best fit" stands in), is refused.
std::optional<std::string> utf8_to_cp437(std::string_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  int characters =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (characters <= 0) return std::nullopt;
  std::vector<wchar_t> wide(static_cast<std::size_t>(characters));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(),
                          characters) != characters)
    return std::nullopt;
  // The tag characters (U+E0000 to U+E007F, in UTF-16 a pair that begins with 0xDB40) are left
  // out without a trace, as the iconv of the Linux build leaves them out.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == 0xDB40 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDC7F) {
      ++i;
      continue;
    }
    wide[kept++] = wide[i];
  }
  wide.resize(kept);
  if (wide.empty()) return std::string();
  characters = static_cast<int>(wide.size());
  BOOL defaulted = FALSE;
  const int bytes = WideCharToMultiByte(437, WC_NO_BEST_FIT_CHARS, wide.data(), characters, nullptr,
                                        0, nullptr, &defaulted);
  if (bytes <= 0 || defaulted) return std::nullopt;
  std::string out(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(437, WC_NO_BEST_FIT_CHARS, wide.data(), characters, out.data(), bytes,
                          nullptr, &defaulted) != bytes ||
      defaulted)
    return std::nullopt;
  return out;
}

#else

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

#endif

}  // namespace vornak
