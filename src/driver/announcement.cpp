#include "driver/announcement.hpp"

#include <array>
#include <cstdio>
#include <utility>

#include "driver/arrival_check.hpp"
#include "driver/message_text.hpp"
#include "platform/platform.hpp"

namespace vornak {

namespace {

// Names match exactly, case included. The array size must equal the number of rows: a missing row
// would leave an entry with an empty name, and {} would then be accepted as a placeholder.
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
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
    // cast keeps them. Line breaks are dropped, so a value cleaned here cannot start a new line.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) continue;
    out.push_back(c);
  }
}

// Rounds up to whole units of 1024: 1025 gives 1 + 1 = 2, 1024 gives 1 and 0 gives 0. Testing the
// remainder avoids adding 1023 first, which could overflow near the type's maximum.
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
      // Doubled braces must be tested before placeholders: {{area}} becomes the literal text
      // {area}.
      if (i + 1 < text.size() && text[i + 1] == c) {
        add_literal(result, text.substr(i, 1));
        i += 2;
        continue;
      }
      if (c == '}') return fault(i, "a } that no { opened");
      // The search also stops at a newline, so an unclosed brace is reported where it stands
      // instead of taking in text up to a brace on a later line.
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
          // The separator is added outside append_clean, which would remove it; no newline follows
          // the last line.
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
  // A literal piece holds an empty optional, which equals no placeholder.
  for (const Template::Piece& piece : text.pieces)
    if (piece.placeholder == placeholder) return true;
  return false;
}

namespace {

// The .tic text as the five-argument mode posts it, a line feed after each of its lines: what
// {tic} stands for, and an area's message when it has a subject but no template of its own.
std::string posted_text(TicReader& tic, WorkBuffers& buffers) {
  tic.rewind();
  const std::uint16_t gathered = gather_text(tic, buffers.text_buffer.get());
  std::string text;
  text.reserve(gathered);
  for (std::uint16_t at = 0; at < gathered; ++at) {
    const std::uint8_t byte = buffers.text_buffer[at];
    text += byte == 0 ? '\n' : static_cast<char>(byte);
  }
  return text;
}

// "2026-12-25", the local date of a time in nanoseconds since the epoch.
std::string date_of(std::int64_t modified_ns) {
  const platform::LocalTime t = platform::current().local_time_at(modified_ns / 1'000'000'000);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year % 10000, t.month % 100, t.day % 100);
  return text;
}

}  // namespace

std::optional<Rendering> render(const AnnouncementSettings& announcement, const TicFields& fields,
                                const std::string& file, const std::string& file_path,
                                TicReader& tic, WorkBuffers& buffers) {
  if (!announcement.message && !announcement.subject) return std::nullopt;
  AnnouncementValues values;
  values.area = fields.area.value_or("");
  values.file = file;
  platform::FileStatus status;
  const bool file_there = !file_path.empty() &&
                          platform::current().file_status(file_path, status).ok() &&
                          status.kind == platform::EntryKind::regular;
  if (file_there) values.date = date_of(status.modified_ns);
  // {size} and {crc} both say what the .tic claims, so that they never describe two files (the
  // check, when it is on, has made them the same); the file's own size only where nothing is
  // claimed.
  if (fields.size)
    values.size = claimed_size(*fields.size);
  else if (file_there)
    values.size = status.size;
  values.crc = fields.crc.value_or("");
  values.desc = fields.desc.value_or("");
  values.ldesc = fields.ldesc;
  values.origin = fields.origin.value_or("");
  values.from = fields.from.value_or("");
  values.replaces = fields.replaces.value_or("");
  // The .tic's own text is gathered only where it is wanted.
  const auto wants_tic = [](const std::optional<Template>& text) {
    return text && uses(*text, Placeholder::tic);
  };
  if (!announcement.message || wants_tic(announcement.message) || wants_tic(announcement.subject))
    values.tic = posted_text(tic, buffers);
  Rendering rendering;
  rendering.text = announcement.message ? expand(*announcement.message, values) : values.tic;
  // {tic} and {ldesc} are lines: the header's one-line field gets them with blanks between.
  if (announcement.subject)
    rendering.subject = without_line_breaks(expand(*announcement.subject, values));
  return rendering;
}

}  // namespace vornak
