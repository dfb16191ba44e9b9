// CRC-32 of names and blocks: the checksum that the BBS keeps in its name indexes and in every
// message index entry, the reflected IEEE 802.3 form that zlib uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornak {

// The bytes of a NUL-terminated string, without the NUL.
std::uint32_t name_crc32(const char* text);

// length bytes; NUL bytes count like any other.
std::uint32_t block_crc32(const void* bytes, std::uint16_t length);

// The CRC-32 of the bytes that gave crc followed by these length bytes, so that a stream is
// checked piece by piece as it is read: start from 0, the CRC-32 of no bytes. Chains as zlib's
// crc32() does, so the two agree on any stream.
std::uint32_t crc32_update(std::uint32_t crc, const void* bytes, std::size_t length);

}  // namespace vornak
