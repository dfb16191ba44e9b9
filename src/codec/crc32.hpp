// CRC-32 of names and blocks: the checksum that the BBS keeps in its name indexes and in every
// message index entry, the reflected IEEE 802.3 form that zlib uses.
#pragma once

#include <cstdint>

namespace vornak {

// The bytes of a NUL-terminated string, without the NUL.
std::uint32_t name_crc32(const char* text);

// length bytes; NUL bytes count like any other.
std::uint32_t block_crc32(const void* bytes, std::uint16_t length);

}  // namespace vornak
