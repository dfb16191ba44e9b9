#include "driver/cp437.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "codec/cp437.hpp"

namespace vornak {

namespace {

// The other way: the upper half sorted by character, for a binary search. The compiler sorts it,
// so no start-up code does.
struct UpperByte {
  char16_t character;
  std::uint8_t byte;
};

constexpr std::array<UpperByte, 128> by_character() {
  std::array<UpperByte, 128> sorted{};
  for (std::size_t n = 0; n < sorted.size(); ++n)
    sorted[n] = {CP437_UPPER_HALF[n], static_cast<std::uint8_t>(0x80 + n)};
  std::sort(sorted.begin(), sorted.end(),
            [](const UpperByte& a, const UpperByte& b) { return a.character < b.character; });
  return sorted;
}

constexpr std::array<UpperByte, 128> BY_CHARACTER = by_character();

// Every character once, and none of them ASCII: each has one byte, and each byte one character.
constexpr bool one_byte_each() {
  if (BY_CHARACTER.front().character < 0x80) return false;
  for (std::size_t n = 1; n < BY_CHARACTER.size(); ++n)
    if (BY_CHARACTER[n - 1].character >= BY_CHARACTER[n].character) return false;
  return true;
}
static_assert(one_byte_each());

// The byte of character, or nullopt when CP437 has none.
std::optional<char> cp437_byte(char32_t character) {
  if (character < 0x80) return static_cast<char>(character);
  const auto found = std::lower_bound(
      BY_CHARACTER.begin(), BY_CHARACTER.end(), character,
      [](const UpperByte& entry, char32_t wanted) { return entry.character < wanted; });
  if (found == BY_CHARACTER.end() || found->character != character) return std::nullopt;
  return static_cast<char>(found->byte);
}

// The character that begins at text[at], with at moved past it; nullopt where the bytes are no
// UTF-8: a continuation byte where a character should begin, a lead byte of the five- and six-byte
// forms that UTF-8 no longer has, a sequence cut short, a longer form than the value needs (which
// would give a character a second spelling), a surrogate, a value past U+10FFFF.
std::optional<char32_t> next_character(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<std::uint8_t>(text[at++]);
  if (lead < 0x80) return lead;
  std::size_t continuations = 0;
  char32_t value = 0;
  char32_t least = 0;  // the smallest value that needs this many bytes
  if ((lead & 0xE0) == 0xC0) {
    continuations = 1;
    value = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    continuations = 2;
    value = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    continuations = 3;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return std::nullopt;
  }
  for (; continuations > 0; --continuations, ++at) {
    if (at == text.size()) return std::nullopt;
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    value = value << 6 | (byte & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  return value;
}

// Language tags, and the letters of a subdivision's flag: marks on text, not text. glibc's
// converter left them out without a trace, and the configurations written for it keep converting.
constexpr bool is_tag_character(char32_t character) {
  return character >= 0xE0000 && character <= 0xE007F;
}

}  // namespace

std::optional<std::string> utf8_to_cp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());  // one byte a character: never longer than the UTF-8
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<char32_t> character = next_character(text, at);
    if (!character) return std::nullopt;
    if (is_tag_character(*character)) continue;
    const std::optional<char> byte = cp437_byte(*character);
    if (!byte) return std::nullopt;
    out += *byte;
  }
  return out;
}

bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();)
    if (!next_character(text, at)) return false;
  return true;
}

}  // namespace vornak
