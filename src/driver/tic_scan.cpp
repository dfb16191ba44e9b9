#include "driver/tic_scan.hpp"

#include <array>

#include "driver/text_rules.hpp"
#include "platform/case_blind.hpp"

namespace vornak {

namespace {

using ChunkBuffer = std::array<char, TIC_CHUNK_CHARS + 1>;

// A chunk is a C string: a NUL byte inside it ends what the searches see.
std::string_view chunk_text(const ChunkBuffer& chunk) {
  return std::string_view(chunk.data());
}

}  // namespace

bool tic_names_area(TicReader& reader, std::string_view areatag) {
  ChunkBuffer chunk{};
  for (int read = 0; read < AREA_CHUNKS && reader.read_line(chunk); ++read) {
    if (chunk_text(chunk).find(areatag) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<std::string> find_file_line(TicReader& reader) {
  static constexpr std::string_view FILE_KEYWORD = "File ";
  ChunkBuffer chunk{};
  for (int read = 0; read < FILE_CHUNKS && reader.read_line(chunk); ++read) {
    const std::string_view text = chunk_text(chunk);
    if (text.find(FILE_KEYWORD) != std::string_view::npos)
      return std::string(text.substr(FILE_KEYWORD.size()));
  }
  return std::nullopt;
}

std::string_view announced_name_of(std::string_view rest) {
  return chop_newline(strip_spaces(rest));
}

NameVerdict judge_announced_name(std::string_view name) {
  // Files are looked up and created without the trailing blanks of their names, so ". " is the
  // directory itself and ".. " its parent.
  const std::string looked_up = platform::strip_trailing_blanks(name);
  if (looked_up.empty() || looked_up == "." || looked_up == "..") return NameVerdict::not_plain;
  if (name.find_first_of(":\\/*?") != std::string_view::npos) return NameVerdict::not_plain;
  if (name.size() > ANNOUNCED_NAME_CHARS) return NameVerdict::too_long;
  return NameVerdict::plain;
}

}  // namespace vornak
