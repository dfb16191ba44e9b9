#include "driver/announcement.hpp"

#include <array>
#include <utility>

namespace vornak {

namespace {

constexpr std::array<std::pair<std::string_view, Placeholder>, 12> NAMES{{
    {"area", Placeholder::area},
    {"file", Placeholder::file},
    {"size", Placeholder::size},
    {"size_kb", Placeholder::size_kb},
    {"crc", Placeholder::crc},
    {"date", Placeholder::date},
    {"desc", Placeholder::desc},
    {"ldesc", Placeholder::ldesc},
    {"origin", Placeholder::origin},
    {"from", Placeholder::from},
    {"replaces", Placeholder::replaces},
    {"tic", Placeholder::tic},
}};

std::optional<Placeholder> placeholder_named(std::string_view name) {
  for (const auto& [written, placeholder] : NAMES)
    if (written == name) return placeholder;
  return std::nullopt;
}

// Literal text goes onto the last piece when that is literal too, so that text between two
// placeholders is always one piece.
void add_literal(Template& result, std::string_view text) {
  if (result.pieces.empty() || result.pieces.back().placeholder)
    result.pieces.push_back(Template::Piece{});
  result.pieces.back().literal.append(text);
}

// The value without its control bytes; tab stays.
void append_clean(std::string& out, std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) continue;
    out.push_back(c);
  }
}

void append_size_kb(std::string& out, std::int64_t size) {
  // Integer division truncates towards zero, which is the ceiling for a negative size already.
  const std::int64_t kb = size / 1024 + (size % 1024 > 0 ? 1 : 0);
  out.append(std::to_string(kb));
}

}  // namespace

std::variant<Template, TemplateFault> parse_template(std::string_view text) {
  Template result;
  std::size_t line = 0;
  std::size_t line_start = 0;  // offset of the current line's first byte
  const auto fault = [&](std::size_t at, std::string what) {
    return TemplateFault{line, at - line_start + 1, std::move(what)};
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '{' || c == '}') {
      if (i + 1 < text.size() && text[i + 1] == c) {
        add_literal(result, text.substr(i, 1));
        i += 2;
        continue;
      }
      if (c == '}') return fault(i, "a } that no { opened");
      const std::size_t close = text.find_first_of("}\n", i + 1);
      if (close == std::string_view::npos || text[close] == '\n') return fault(i, "unclosed {");
      const std::string_view name = text.substr(i + 1, close - i - 1);
      const std::optional<Placeholder> placeholder = placeholder_named(name);
      if (!placeholder) {
        std::string what = "unknown placeholder {";
        what.append(name);
        what.push_back('}');
        return fault(i, std::move(what));
      }
      result.pieces.push_back(Template::Piece{{}, placeholder});
      i = close + 1;
      continue;
    }
    const std::size_t next = text.find_first_of("{}\n", i);
    const std::size_t end = next == std::string_view::npos ? text.size() : next;
    if (end == i) {  // a newline
      add_literal(result, text.substr(i, 1));
      ++line;
      line_start = ++i;
      continue;
    }
    add_literal(result, text.substr(i, end - i));
    i = end;
  }
  return result;
}

std::string expand(const Template& text, const AnnouncementValues& values) {
  std::string out;
  for (const Template::Piece& piece : text.pieces) {
    if (!piece.placeholder) {
      out.append(piece.literal);
      continue;
    }
    switch (*piece.placeholder) {
      case Placeholder::area:
        append_clean(out, values.area);
        break;
      case Placeholder::file:
        append_clean(out, values.file);
        break;
      case Placeholder::size:
        if (values.size) out.append(std::to_string(*values.size));
        break;
      case Placeholder::size_kb:
        if (values.size) append_size_kb(out, *values.size);
        break;
      case Placeholder::crc:
        append_clean(out, values.crc);
        break;
      case Placeholder::date:
        append_clean(out, values.date);
        break;
      case Placeholder::desc:
        append_clean(out, values.desc);
        break;
      case Placeholder::ldesc:
        if (values.ldesc.empty()) {
          append_clean(out, values.desc);
          break;
        }
        for (std::size_t n = 0; n < values.ldesc.size(); ++n) {
          if (n > 0) out.push_back('\n');
          append_clean(out, values.ldesc[n]);
        }
        break;
      case Placeholder::origin:
        append_clean(out, values.origin);
        break;
      case Placeholder::from:
        append_clean(out, values.from);
        break;
      case Placeholder::replaces:
        append_clean(out, values.replaces);
        break;
      case Placeholder::tic:
        out.append(values.tic);
        break;
    }
  }
  return out;
}

std::string without_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_break = false;
  for (const char c : text) {
    const bool line_break = c == '\r' || c == '\n';
    if (line_break && !in_break) out.push_back(' ');
    if (!line_break) out.push_back(c);
    in_break = line_break;
  }
  return out;
}

bool uses(const Template& text, Placeholder placeholder) {
  for (const Template::Piece& piece : text.pieces)
    if (piece.placeholder == placeholder) return true;
  return false;
}

}  // namespace vornak
