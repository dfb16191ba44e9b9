#include "driver/tic_fields.hpp"

#include "platform/case_blind.hpp"

namespace vornak {

namespace {

bool is_blank_or_tab(char c) {
  return c == ' ' || c == '\t';
}

struct Line {
  std::string_view keyword;
  std::string_view value;
  // The value after the one blank or tab that ends the keyword, its own leading blanks kept: a
  // description may be drawn (block art, an indented list) and its indent is part of it.
  std::string_view drawn;
};

Line split_line(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && is_blank_or_tab(line[at])) ++at;
  const std::size_t keyword_start = at;
  while (at < line.size() && !is_blank_or_tab(line[at])) ++at;
  const std::string_view keyword = line.substr(keyword_start, at - keyword_start);
  // The value's end below never comes before it.
  const std::size_t drawn_start = at < line.size() ? at + 1 : at;
  while (at < line.size() && is_blank_or_tab(line[at])) ++at;
  std::size_t end = line.size();
  while (end > at && is_blank_or_tab(line[end - 1])) --end;
  return {keyword, line.substr(at, end - at), line.substr(drawn_start, end - drawn_start)};
}

// The first non-empty value of a keyword counts; later ones are counted in extra.
void keep_first(std::optional<std::string>& field, std::string_view value, int* extra = nullptr) {
  // Tested before the field, so an empty line neither takes the place of a later one nor counts as
  // extra: "", "A", "B" keep "A" with one extra.
  if (value.empty()) return;
  if (field) {
    if (extra != nullptr) ++*extra;
    return;
  }
  field = std::string(value);
}

}  // namespace

TicFields read_tic_fields(std::string_view text) {
  TicFields fields;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    const auto [keyword, value, drawn] = split_line(line);
    const auto is = [&keyword = keyword](std::string_view name) {
      return platform::equal_ignoring_case(keyword, name);
    };
    if (is("Area")) {
      keep_first(fields.area, value, &fields.extra_area_lines);
    } else if (is("File")) {
      keep_first(fields.file, value, &fields.extra_file_lines);
    } else if (is("From")) {
      keep_first(fields.from, value);
    } else if (is("To")) {
      keep_first(fields.to, value);
    } else if (is("Origin")) {
      keep_first(fields.origin, value);
    } else if (is("Pw")) {
      keep_first(fields.pw, value);
    } else if (is("Size")) {
      keep_first(fields.size, value);
    } else if (is("Crc")) {
      keep_first(fields.crc, value);
    } else if (is("Desc")) {
      if (!value.empty()) keep_first(fields.desc, drawn);
    } else if (is("Replaces")) {
      keep_first(fields.replaces, value);
    } else if (is("Date")) {
      keep_first(fields.date, value);
    } else if (is("Ldesc")) {
      fields.ldesc.emplace_back(value.empty() ? value : drawn);
    }
  }
  return fields;
}

}  // namespace vornak
