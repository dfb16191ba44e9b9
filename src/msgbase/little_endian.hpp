// Integer fields as the BBS stores them: little-endian, at any byte offset. The BBS's records put
// 16- and 32-bit numbers at odd offsets (the system record's message counter sits at byte 99), so
// a native integer member would be padded and read in host order. These types are plain byte
// arrays that assemble and split their value with shifts: the same bytes on any host, alignment 1,
// and trivially copyable, so a record made of them is filled with one memcpy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vornak {

template <typename Native>
struct LittleEndian {
  using Unsigned = std::make_unsigned_t<Native>;
  static constexpr std::size_t SIZE = sizeof(Native);

  constexpr LittleEndian() = default;
  // Implicit, so that a field takes a plain number as a native member would.
  constexpr LittleEndian(Native value) { *this = value; }

  constexpr LittleEndian& operator=(Native value) {
    auto bits = static_cast<Unsigned>(value);
    for (std::size_t i = 0; i < SIZE; ++i) {
      bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    return *this;
  }

  // Signed types come back through the unsigned form, which C++20 converts modulo 2^N.
  constexpr Native value() const {
    Unsigned bits = 0;
    for (std::size_t i = 0; i < SIZE; ++i) {
      bits = static_cast<Unsigned>(bits | static_cast<Unsigned>(Unsigned{bytes[i]} << (8 * i)));
    }
    return static_cast<Native>(bits);
  }

  std::array<std::uint8_t, SIZE> bytes;
};

using ulittle16_t = LittleEndian<std::uint16_t>;
using ulittle32_t = LittleEndian<std::uint32_t>;
using little16_t = LittleEndian<std::int16_t>;
using little32_t = LittleEndian<std::int32_t>;

static_assert(sizeof(ulittle16_t) == 2 && alignof(ulittle16_t) == 1);
static_assert(sizeof(ulittle32_t) == 4 && alignof(ulittle32_t) == 1);
static_assert(sizeof(little16_t) == 2 && alignof(little16_t) == 1);
static_assert(sizeof(little32_t) == 4 && alignof(little32_t) == 1);
static_assert(std::is_trivially_copyable_v<ulittle32_t> &&
              std::is_trivially_copyable_v<little32_t>);

}  // namespace vornak
