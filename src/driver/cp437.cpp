#include "driver/cp437.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vornak {

namespace {

// Entry n is the character of byte 0x80 + n: the upper half of code page 437 (accented letters,
// the currency signs, the shades and box drawing, Greek letters and mathematical signs) in the
// code page's mapping to Unicode, as the system converters carry it (glibc's IBM437, Windows' code
// page 437). Taken byte by byte from glibc's converter, which the program used before it had a
// table of its own. The lower half is ASCII, each byte its own code point.
constexpr std::array<char16_t, 128> UPPER_HALF = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

// The other way: the upper half sorted by character, for a binary search. The compiler sorts it,
// so no start-up code does.
struct UpperByte {
  char16_t character;
  std::uint8_t byte;
};

constexpr std::array<UpperByte, 128> by_character() {
  std::array<UpperByte, 128> sorted{};
  for (std::size_t n = 0; n < sorted.size(); ++n)
    sorted[n] = {UPPER_HALF[n], static_cast<std::uint8_t>(0x80 + n)};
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

}  // namespace vornak
