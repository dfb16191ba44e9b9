// ASCII letter case, as DOS and the BBS know it: only A to Z and a to z have a case; every other
// byte, those above 127 included, stands as it is. And the three kinds of white space that the
// system's texts know, each with its own callers, since they are not the same rule.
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

// The blank (code 32) alone: DOS and the BBS separate words with it and drop it at the end of a
// file name; the five-argument mode's strip_spaces trims it. A tab or a newline is a character
// like any other to them.
constexpr bool is_blank(char c) {
  return c == ' ';
}

// A blank or a tab: the TIC standard's separator of a line's keyword and value.
constexpr bool is_blank_or_tab(char c) {
  return c == ' ' || c == '\t';
}

// The white space that the C library's number conversion skips in the "C" locale, whatever
// locale the process runs in.
constexpr bool is_c_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// text without the characters at its start, or at its end, for which trimmed is true.
template <typename Predicate>
constexpr std::string_view without_leading(std::string_view text, Predicate trimmed) {
  while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
  return text;
}
template <typename Predicate>
constexpr std::string_view without_trailing(std::string_view text, Predicate trimmed) {
  while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
  return text;
}

// A file name as DOS looks it up and creates it.
constexpr std::string_view without_trailing_blanks(std::string_view name) {
  return without_trailing(name, is_blank);
}

// The same text but for the case of the letters A to Z.
constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return to_capital(x) == to_capital(y);
         });
}

}  // namespace vornak::platform
