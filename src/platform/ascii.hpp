// ASCII letter case, as DOS and the BBS know it: only A to Z and a to z have a case; every other
// byte, those above 127 included, stands as it is.
#pragma once

#include <algorithm>
#include <string_view>

namespace vornak::platform {

constexpr bool is_small_letter(char c) {
  return c >= 'a' && c <= 'z';
}

constexpr bool is_capital(char c) {
  return c >= 'A' && c <= 'Z';
}

constexpr char to_capital(char c) {
  return is_small_letter(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char to_small_letter(char c) {
  return is_capital(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// The same text but for the case of the letters A to Z.
constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return to_capital(x) == to_capital(y);
         });
}

}  // namespace vornak::platform
