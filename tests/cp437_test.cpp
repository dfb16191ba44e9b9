#include "driver/cp437.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "support/bytes.hpp"

namespace vornak {
namespace {

// The characters of bytes 0x80 to 0xFF, as glibc's IBM437 converter gave them byte by byte: the
// golden copy of the code page's upper half, kept apart from the converter's own table. Below 0x80
// every byte is its own code point.
constexpr std::array<char32_t, 128> UPPER_HALF = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The UTF-8 form of value, written as a plain encoder writes it: surrogates too, which no valid
// UTF-8 holds.
std::string utf8_of(char32_t value) {
  std::string out;
  const auto put = [&out](std::uint32_t byte) { out += static_cast<char>(byte); };
  if (value < 0x80) {
    put(value);
  } else if (value < 0x800) {
    put(0xC0 | value >> 6);
    put(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    put(0xE0 | value >> 12);
    put(0x80 | (value >> 6 & 0x3F));
    put(0x80 | (value & 0x3F));
  } else {
    put(0xF0 | value >> 18);
    put(0x80 | (value >> 12 & 0x3F));
    put(0x80 | (value >> 6 & 0x3F));
    put(0x80 | (value & 0x3F));
  }
  return out;
}

std::string shown(const std::optional<std::string>& text) {
  return text ? test::hex(*text) : "refused";
}

TEST(Utf8ToCp437, EveryByteIsTheConversionOfItsCharacter) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char32_t character = byte < 0x80 ? byte : UPPER_HALF[byte - 0x80];
    SCOPED_TRACE(test::hex(utf8_of(character)));
    EXPECT_EQ(shown(utf8_to_cp437(utf8_of(character))),
              test::hex(std::string(1, static_cast<char>(byte))));
  }
}

// Every code point up to U+10FFFF (the surrogates' three-byte forms among them): those of the
// code page give their byte, the tag characters nothing at all, whatever stands around them, and
// every other one is refused.
TEST(Utf8ToCp437, EveryOtherCharacterIsRefusedAndTheTagCharactersLeftOut) {
  std::array<int, 0x2600> byte_of;  // the code page's characters all lie below U+2600
  byte_of.fill(-1);
  for (unsigned byte = 0; byte < 256; ++byte)
    byte_of[byte < 0x80 ? byte : UPPER_HALF[byte - 0x80]] = static_cast<int>(byte);
  int refused = 0;
  for (char32_t character = 0; character <= 0x10FFFF; ++character) {
    const std::optional<std::string> got = utf8_to_cp437(utf8_of(character));
    if (character >= 0xE0000 && character <= 0xE007F) {
      EXPECT_EQ(shown(got), "") << std::hex << static_cast<std::uint32_t>(character);
      EXPECT_EQ(shown(utf8_to_cp437("a" + utf8_of(character) + "b")), "61 62");
    } else if (character < byte_of.size() && byte_of[character] >= 0) {
      EXPECT_EQ(shown(got), test::hex(std::string(1, static_cast<char>(byte_of[character]))));
    } else if (got) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(character) << " gave "
                    << test::hex(*got);
    } else {
      ++refused;
    }
  }
  EXPECT_EQ(refused, 0x110000 - 256 - 128);
}

// Text whole: one byte a character, and bytes that are no UTF-8 refuse the whole text, wherever
// they stand.
TEST(Utf8ToCp437, TextIsConvertedWholeOrRefused) {
  struct Case {
    const char* what;
    std::string utf8;   // hex
    const char* cp437;  // hex, or "refused"
  };
  const Case cases[] = {
      {"no text", "", ""},
      {"a NUL byte is text", "61 00 62", "61 00 62"},
      {"letters, a shade and a box", "43 61 66 c3 a9 20 e2 96 91 e2 95 94", "43 61 66 82 20 b0 c9"},
      {"a character the code page lacks (the euro sign)", "61 e2 82 ac", "refused"},
      {"a byte order mark", "ef bb bf 61", "refused"},
      {"a continuation byte where a character begins", "61 80 62", "refused"},
      {"a lead byte cut short at the end", "61 c3", "refused"},
      {"a lead byte before a letter", "c3 41", "refused"},
      {"three bytes cut short", "e2 95", "refused"},
      {"a tag character cut short", "f3 a0 80", "refused"},
      {"a tag character before bytes cut short", "f3 a0 80 81 c3", "refused"},
      {"tag characters between letters", "c3 a9 f3 a0 81 a1 f3 a0 81 bf c3 a9", "82 82"},
      {"tag characters alone", "f3 a0 80 81 f3 a0 81 bf", ""},
      {"the character before the tags, U+DFFFF", "f3 9f bf bf", "refused"},
      {"the first tag character, U+E0000", "f3 a0 80 80 61", "61"},
      {"the last, U+E007F", "61 f3 a0 81 bf", "61"},
      {"the character after them, U+E0080", "f3 a0 82 80", "refused"},
      {"ASCII in two bytes", "c1 81", "refused"},
      {"NUL in two bytes", "c0 80", "refused"},
      {"e acute in three bytes", "e0 83 a9", "refused"},
      {"a tag character in five bytes", "f8 83 a0 80 81", "refused"},
      {"a surrogate", "ed a0 80", "refused"},
      {"a surrogate pair", "ed a0 bd ed b8 80", "refused"},
      {"past U+10FFFF", "f4 90 80 80", "refused"},
      {"a lead byte past the four-byte forms", "f5 80 80 80", "refused"},
      {"the bytes no UTF-8 holds", "fe", "refused"},
      {"", "ff", "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.utf8);
    EXPECT_EQ(shown(utf8_to_cp437(test::unhex(c.utf8))), c.cp437);
  }
}

}  // namespace
}  // namespace vornak
