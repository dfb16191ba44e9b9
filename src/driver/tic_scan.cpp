#include "driver/tic_scan.hpp"

#include <array>

#include "driver/text_rules.hpp"
#include "platform/ascii.hpp"
#include "platform/case_blind.hpp"

namespace vornak {

namespace {

// The reader keeps what the two searches can read of a .tic file.
static_assert(AREA_CHUNKS * TIC_CHUNK_CHARS <= TIC_TEXT_LIMIT);
static_assert(FILE_CHUNKS * TIC_CHUNK_CHARS <= TIC_TEXT_LIMIT);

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

bool is_base_file_name(std::string_view name) {
  const std::string looked_up = platform::strip_trailing_blanks(name);
  for (const std::string_view file :
       {"MCONF.DAT", "FAREA.DAT", "USERS.DAT", "USERS.SUP", "USERS.IDX", "ALIAS.IDX"}) {
    if (platform::equal_ignoring_case(looked_up, file)) return true;
  }
  // A conference's files are M and its number in at least four digits (M0007.PTR, M12345.PTR).
  const std::string_view stem = std::string_view(looked_up).substr(0, looked_up.rfind('.'));
  const std::string_view extension = std::string_view(looked_up).substr(stem.size());
  if (stem.size() < 5 || stem.size() > 6 || platform::to_capital(stem[0]) != 'M') return false;
  for (const char c : stem.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return platform::equal_ignoring_case(extension, ".TXT") ||
         platform::equal_ignoring_case(extension, ".PTR") ||
         platform::equal_ignoring_case(extension, ".IDX");
}

NameVerdict judge_announced_name(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return NameVerdict::not_plain;
  }
  // Files are looked up and created without the trailing blanks of their names, so ". " is the
  // directory itself and ".. " its parent.
  const std::string looked_up = platform::strip_trailing_blanks(name);
  if (looked_up.empty() || looked_up == "." || looked_up == "..") return NameVerdict::not_plain;
  if (name.find_first_of(":\\/*?") != std::string_view::npos) return NameVerdict::not_plain;
  if (name.size() > ANNOUNCED_NAME_CHARS) return NameVerdict::too_long;
  if (is_base_file_name(name)) return NameVerdict::base_file;
  return NameVerdict::plain;
}

}  // namespace vornak
