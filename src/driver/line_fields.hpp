// The lines of the small files a run keeps in the done directory beside the inbound's lock (the
// journal, the hold book): fields separated by tabs, numbers written out in full. A .tic file's
// name never holds a tab: one named with a control byte is passed over before it is read.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

namespace vornak {

inline constexpr char FIELD_SEPARATOR = '\t';

// The line's fields, in order; a line without a tab is one field.
inline std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto at = line.find(FIELD_SEPARATOR);
    fields.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return fields;
    line.remove_prefix(at + 1);
  }
}

// The field as a number written in base, nothing before or after it; false otherwise.
template <typename Number>
bool read_number(std::string_view text, Number& value, int base = 10) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  return !text.empty() && error == std::errc{} && stop == end;
}

}  // namespace vornak
