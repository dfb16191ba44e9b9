// The message-text coder as it was first written: one bit at a time through the staging blocks,
// the match tree as packed records. It is kept, unchanged in what it does, as the reference that
// the fast coder of src/codec must match byte for byte, count for count and status for status.
// The format's constants and types are the product's; only the two calls are its own. The tests
// and the fuzzers link it (vornak_lzss_reference); the programs never do.
#pragma once

#include <cstdint>

#include "codec/lzss.hpp"

namespace vornak::lzss_oracle {

std::uint32_t lzss_compress(const std::uint8_t* source, std::uint16_t source_length,
                            std::uint8_t* destination, std::uint32_t capacity,
                            std::uint8_t* work_area);

std::uint32_t lzss_expand(const std::uint8_t* source, std::uint32_t source_length,
                          std::uint8_t* destination, std::uint32_t capacity,
                          std::uint8_t* work_area, LzssStatus* status = nullptr);

}  // namespace vornak::lzss_oracle
