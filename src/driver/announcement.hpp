// Announcements a caller wants to read: a message made from a template of the configuration
// instead of the .tic file's raw text. A template is text with placeholders written {name};
// "{{" and "}}" stand for braces. The placeholders:
//   {area} {file} {size} (bytes: the Size line's, the file's where there is none) {size_kb}
//   (rounded up) {crc} (the Crc line's) {date} (the announced file's modification time, local,
//   YYYY-MM-DD) {desc} {ldesc} (every Ldesc line, each its own line; the Desc when there is none;
//   both keep their leading blanks after the one that follows the keyword) {origin} {from}
//   {replaces} {tic} (the .tic text as the five-argument mode posts it, the Pw value masked)
// A value absent from the .tic is empty. No placeholder yields the Pw line or its value. Control
// bytes of a .tic value other than tab are dropped; bytes of 0x80 and above are kept as they
// stand (callers' terminals show CP437). The template's own text is CP437 already (converted
// when the configuration is read).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "driver/tic_fields.hpp"
#include "driver/tic_reader.hpp"
#include "driver/work_buffers.hpp"

namespace vornak {

enum class Placeholder {
  area,
  file,
  size,
  size_kb,
  crc,
  date,
  desc,
  ldesc,
  origin,
  from,
  replaces,
  tic
};

struct Template {
  struct Piece {
    std::string literal;                     // text as it stands, when placeholder is empty
    std::optional<Placeholder> placeholder;  // or the value that goes here
  };
  std::vector<Piece> pieces;
};

// Where in a template's text a fault is: its line (from 0) and column (from 1) within the text.
struct TemplateFault {
  std::size_t line = 0;
  std::size_t column = 1;
  std::string what;  // "unknown placeholder {sise}", "unclosed {"
};

// The template of text (CP437), or its first fault.
std::variant<Template, TemplateFault> parse_template(std::string_view text);

// What the placeholders stand for, for one .tic file. Each as the .tic (or the file) gives it;
// expand() drops the control bytes.
struct AnnouncementValues {
  std::string area;
  std::string file;
  std::optional<std::int64_t> size;  // the Size line's, or the announced file's length
  std::string crc;                   // the .tic's Crc value
  std::string date;                  // YYYY-MM-DD, or empty
  std::string desc;
  std::vector<std::string> ldesc;
  std::string origin;
  std::string from;
  std::string replaces;
  std::string tic;  // the .tic text as the five-argument mode posts it: lines ended by '\n'
};

// The template with every placeholder replaced. {tic} is given as it stands; every other value
// loses its control bytes but tab, and a multi-line {ldesc} has its lines joined by '\n'.
std::string expand(const Template& text, const AnnouncementValues& values);

// The text on one line: a blank in place of each run of carriage returns and line feeds. A
// subject is one line, and {tic} and {ldesc} stand for several.
std::string without_line_breaks(std::string_view text);

// Whether the template has the placeholder anywhere: {tic} costs a gathering of the .tic's text.
bool uses(const Template& text, Placeholder placeholder);

// --- an area's announcement of one .tic file ------------------------------------------------

// The announcement an area posts instead of the .tic file's raw text: its message and its subject,
// each when the configuration gives one (the area's own, or the file's default).
struct AnnouncementSettings {
  std::optional<Template> message;
  std::optional<Template> subject;
};

// An announcement as it is posted: the header's subject (one line) and the message's text (lines
// ended by line feeds). An empty subject is the .tic file's name.
struct Rendering {
  std::string subject;
  std::string text;
};

// The announcement of a .tic file whose fields are fields and whose text tic holds, for an area
// whose settings are announcement; nullopt when the area has neither a template nor a subject, and
// posts the .tic file's own text and name. The values come from the fields, the announced file
// (file, as the File line names it) at file_path (its date when it is a regular file there, and
// its size where the .tic has no Size line) and the .tic text as the five-argument mode posts it
// (gathered in buffers, only where {tic} or the default message wants it). A Size line that is no
// number leaves {size} empty.
std::optional<Rendering> render(const AnnouncementSettings& announcement, const TicFields& fields,
                                const std::string& file, const std::string& file_path,
                                TicReader& tic, WorkBuffers& buffers);

}  // namespace vornak
