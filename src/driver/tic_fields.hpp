// A .tic file read the way FidoNet software reads one: a keyword and a value a line, keywords
// compared case-blind and in any order, unknown keywords passed over. The five-argument mode keeps
// its own reading (chunks, the area tag found as a substring); this is the configuration mode's.
// Lines end in CR LF, LF or CR: the TicReader's text already has one LF for each.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornak {

struct TicFields {
  // A known keyword whose value is empty counts as absent; the first line of a keyword counts.
  std::optional<std::string> area;
  std::optional<std::string> file;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> origin;
  std::optional<std::string> pw;
  std::optional<std::string> size;
  std::optional<std::string> crc;
  std::optional<std::string> desc;  // Desc and Ldesc keep the blanks after the first one
  std::optional<std::string> replaces;
  std::optional<std::string> date;
  // Every Ldesc line in order; a blank one is part of the description.
  std::vector<std::string> ldesc;
  // Area and File lines beyond the first: a .tic that names two areas or two files is read by its
  // first and warned of.
  int extra_area_lines = 0;
  int extra_file_lines = 0;
};

// The fields of a .tic file's text. Blanks and tabs separate a keyword from its value and are
// dropped at the value's end. A Desc or Ldesc value keeps what follows the one blank (or tab)
// after its keyword: a sender who indents a description's lines, or draws with them, means it.
TicFields read_tic_fields(std::string_view text);

}  // namespace vornak
