#include "codec/crc32.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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

// A stream checked in pieces gives the checksum of its bytes whole, however it is cut (pieces of
// 13 take eight bytes a step from unaligned starts and then the rest one by one), and no
// piece at all leaves the checksum as it stands.
TEST(Crc32Update, ChainsOverPiecesOfAStream) {
  const std::string check = "123456789";
  std::string counting(1000, '\0');
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<char>(i % 256);
  const struct {
    const std::string& bytes;
    std::uint32_t crc;
  } streams[] = {{check, 0xCBF43926u}, {counting, 0x74E3FB41u}};
  for (const auto& stream : streams) {
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{4}, std::size_t{7}, std::size_t{13}, stream.bytes.size()}) {
      SCOPED_TRACE(std::to_string(stream.bytes.size()) + " bytes in pieces of " +
                   std::to_string(piece));
      std::uint32_t crc = 0;
      for (std::size_t at = 0; at < stream.bytes.size(); at += piece)
        crc =
            crc32_update(crc, stream.bytes.data() + at, std::min(piece, stream.bytes.size() - at));
      EXPECT_EQ(crc, stream.crc);
    }
  }
  EXPECT_EQ(crc32_update(0, nullptr, 0), 0u);
  EXPECT_EQ(crc32_update(0xCBF43926u, check.data(), 0), 0xCBF43926u);
}

}  // namespace
}  // namespace vornak
