#include "codec/crc32.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vornak {
namespace {

TEST(NameCrc32, KnownValues) {
  struct Case {
    std::string text;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"123456789", 0xCBF43926u}, {"", 0x00000000u},
      {"abc", 0x352441C2u},       {"\x80", 0x3FBA6CADu},  // bytes above 0x7F count as unsigned
      {"a", 0xE8B7BE43u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(name_crc32(c.text.c_str()), c.crc);
    EXPECT_EQ(block_crc32(c.text.data(), static_cast<std::uint16_t>(c.text.size())), c.crc);
  }
}

TEST(NameCrc32, CaseIsNotFolded) {
  EXPECT_NE(name_crc32("SYSOP"), name_crc32("Sysop"));
}

TEST(BlockCrc32, CountsNulBytesWhereNameCrcStopsAtThem) {
  const char bytes[] = {'a', '\0', 'b'};
  EXPECT_EQ(block_crc32(bytes, 3), 0x15E87871u);
  EXPECT_EQ(name_crc32(bytes), 0xE8B7BE43u);
  EXPECT_EQ(block_crc32(bytes, 0), 0x00000000u);
}

}  // namespace
}  // namespace vornak
