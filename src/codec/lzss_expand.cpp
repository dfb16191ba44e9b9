#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "codec/lzss.hpp"
#include "codec/lzss_bits.hpp"
#include "codec/lzss_dispatch.hpp"

namespace vornak {

namespace {

using namespace lzss_bits;
using lzss_paths_detail::RunEnd;

// ---- The expander ----
//
// The destination is the window: the text byte at index i went to window position (i + 1) mod
// 1024, so a copy from position p, made when the text has reached index i at position c, reads
// the text distance (c - p) mod 1024 back, where a distance of 0 means a whole window, 1024. A
// byte that far back before the text's start is one of the window's initial zeros. The work area
// is therefore not needed at all.

// The bit reader: bits are taken from the top of a 64-bit word that is refilled eight bytes at a
// time while eight are left, then byte by byte, so that no byte past the stream is read.
struct BitReader {
  const std::uint8_t* next;
  const std::uint8_t* end;
  std::uint64_t bits = 0;
  int count = 0;  // bits held at the top of bits; the rest are 0

  // Afterwards at least 56 bits are held, or all that the stream has left.
  void refill() {
    if (end - next >= 8) {
      bits |= load_be64(next) >> count;
      next += (63 - count) >> 3;
      count |= 56;
    } else {
      for (; count <= 56 && next != end; count += 8)
        bits |= static_cast<std::uint64_t>(*next++) << (56 - count);
    }
  }
  std::uint32_t peek(int width) const { return static_cast<std::uint32_t>(bits >> (64 - width)); }
  void consume(int width) {
    bits <<= width;
    count -= width;
  }
};

// Six literal tokens in a row fill 54 bits: their flags sit at these bits of the reader's word.
constexpr int LITERAL_RUN = 6;
constexpr std::uint64_t literal_flags() {
  std::uint64_t flags = 0;
  for (int k = 0; k < LITERAL_RUN; ++k) flags |= std::uint64_t{1} << (63 - LITERAL_BITS * k);
  return flags;
}
constexpr std::uint64_t LITERAL_FLAGS = literal_flags();

// The mask of the data bits of literal tokens first .. first + count - 1 of a run, after the word
// was shifted left past the first flag: token k's byte then starts k bits later than it would if
// the bytes lay side by side.
constexpr std::uint64_t run_bytes(int first, int count, int gap) {
  std::uint64_t mask = 0;
  for (int k = first; k < first + count; ++k) mask |= std::uint64_t{0xFF} << (56 - 8 * k - gap * k);
  return mask;
}

// Packs the bytes of six literal tokens side by side at the top of a word, in two rounds of
// shifts: odd tokens move up one bit, then pairs of tokens two and four bits.
std::uint64_t pack_literal_run(std::uint64_t bits) {
  const std::uint64_t data = bits << 1;
  constexpr std::uint64_t EVEN = run_bytes(0, 1, 1) | run_bytes(2, 1, 1) | run_bytes(4, 1, 1);
  constexpr std::uint64_t ODD = run_bytes(1, 1, 1) | run_bytes(3, 1, 1) | run_bytes(5, 1, 1);
  const std::uint64_t halves = (data & EVEN) | ((data & ODD) << 1);
  // Token k now starts 2 * (k / 2) bits late.
  constexpr std::uint64_t FIRST_PAIR = std::uint64_t{0xFFFF} << 48;
  constexpr std::uint64_t SECOND_PAIR = std::uint64_t{0xFFFF} << 30;
  constexpr std::uint64_t THIRD_PAIR = std::uint64_t{0xFFFF} << 12;
  return (halves & FIRST_PAIR) | ((halves & SECOND_PAIR) << 2) | ((halves & THIRD_PAIR) << 4);
}

// The mask of the bits at offsets offset .. offset + width - 1 from the top of a word.
constexpr std::uint64_t field(int offset, int width) {
  return ((std::uint64_t{1} << width) - 1) << (64 - offset - width);
}

// Eight literal tokens take 72 bits, nine bytes, so along a run of literals the bit offset within
// the byte stays the same, and each round of eight can read its bytes at fixed places: the first
// 64 bits from the round's start hold seven tokens and the eighth's flag, the next 8 bits the
// eighth byte. The seven bytes are packed side by side in three rounds of shifts (odd tokens up
// one bit, odd pairs two, the second four four). Rounds go on while the stream holds sixteen
// more bytes, the destination eight more, and the next eight tokens are all literals.
constexpr int ROUND_LITERALS = 8;
constexpr std::uint32_t ROUND_BYTES = 9;
constexpr std::uint64_t round_flags() {
  std::uint64_t flags = 0;
  for (int k = 0; k < ROUND_LITERALS; ++k) flags |= field(LITERAL_BITS * k, 1);
  return flags;
}

// Each round reads sixteen bytes; the number of rounds that have them and room for their text.
constexpr std::ptrdiff_t ROUND_READ = 16;
std::uint32_t round_limit(const std::uint8_t* from, const std::uint8_t* end, std::uint32_t room) {
  const std::ptrdiff_t readable =
      end - from >= ROUND_READ ? (end - from - ROUND_READ) / ROUND_BYTES + 1 : 0;
  return std::min<std::uint32_t>(static_cast<std::uint32_t>(readable), room / ROUND_LITERALS);
}

std::uint32_t expand_literal_rounds_scalar(const std::uint8_t* from, const std::uint8_t* end,
                                           int offset, std::uint8_t* to, std::uint32_t room) {
  constexpr std::uint64_t FLAGS = round_flags();
  constexpr std::uint64_t EVEN = field(0, 8) | field(18, 8) | field(36, 8) | field(54, 8);
  constexpr std::uint64_t ODD = field(9, 8) | field(27, 8) | field(45, 8);
  constexpr std::uint64_t PAIRS_STAY = field(0, 16) | field(36, 16);
  constexpr std::uint64_t PAIRS_MOVE = field(18, 16) | field(54, 8);
  constexpr std::uint64_t QUAD_STAY = field(0, 32);
  constexpr std::uint64_t QUAD_MOVE = field(36, 24);
  const std::uint32_t limit = round_limit(from, end, room);
  for (std::uint32_t round = 0; round < limit; ++round, from += ROUND_BYTES) {
    const std::uint64_t high = load_be64(from);
    const std::uint64_t low = load_be64(from + 8);
    const std::uint64_t bits = high << offset | low >> 1 >> (63 - offset);
    const std::uint64_t eighth = low << offset >> 56;
    const std::uint64_t data = bits << 1;
    const std::uint64_t odd_up = (data & EVEN) | ((data & ODD) << 1);
    const std::uint64_t pairs_up = (odd_up & PAIRS_STAY) | ((odd_up & PAIRS_MOVE) << 2);
    std::uint64_t text = (pairs_up & QUAD_STAY) | ((pairs_up & QUAD_MOVE) << 4) | eighth;
    if constexpr (std::endian::native == std::endian::little) text = __builtin_bswap64(text);
    if ((bits & FLAGS) != FLAGS) {
      const auto leading =
          static_cast<std::uint32_t>(__builtin_clzll(~bits & FLAGS)) / LITERAL_BITS;
      std::memcpy(to, &text, leading);
      return round * ROUND_LITERALS + leading;
    }
    std::memcpy(to, &text, sizeof text);
    to += ROUND_LITERALS;
  }
  return limit * ROUND_LITERALS;
}

#if defined(__x86_64__)
// The same rounds with byte shuffles, where the processor has them: token k's flag and byte lie in
// the two stream bytes from bit offset + 9k on, which one shuffle puts into 16-bit lane k, high
// byte first; multiplying lane k by 2 to the power (offset + 9k) mod 8 brings the flag to the
// lane's top bit and the byte right below it. The tables hold the shuffle and the multipliers
// for each of the eight bit offsets.
struct RoundTables {
  std::uint8_t shuffle[8][16];
  std::uint16_t multiplier[8][8];
};

constexpr RoundTables round_tables() {
  RoundTables tables{};
  for (int offset = 0; offset < 8; ++offset) {
    for (int k = 0; k < ROUND_LITERALS; ++k) {
      const int bit = offset + LITERAL_BITS * k;
      tables.shuffle[offset][2 * k] = static_cast<std::uint8_t>(bit / 8 + 1);
      tables.shuffle[offset][2 * k + 1] = static_cast<std::uint8_t>(bit / 8);
      tables.multiplier[offset][k] = static_cast<std::uint16_t>(1u << (bit % 8));
    }
  }
  return tables;
}
constexpr RoundTables ROUND_TABLES = round_tables();

[[gnu::target("ssse3")]] std::uint32_t expand_literal_rounds_ssse3(const std::uint8_t* from,
                                                                   const std::uint8_t* end,
                                                                   int offset, std::uint8_t* to,
                                                                   std::uint32_t room) {
  const __m128i shuffle =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(ROUND_TABLES.shuffle[offset]));
  const __m128i multiplier =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(ROUND_TABLES.multiplier[offset]));
  constexpr int ALL_FLAGS = 0xAAAA;  // the top bit of every lane's high byte
  const std::uint32_t limit = round_limit(from, end, room);
  for (std::uint32_t round = 0; round < limit; ++round, from += ROUND_BYTES) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i lanes = _mm_mullo_epi16(_mm_shuffle_epi8(bytes, shuffle), multiplier);
    const __m128i data = _mm_srli_epi16(_mm_slli_epi16(lanes, 1), 8);
    const __m128i text = _mm_packus_epi16(data, data);
    if (const int flags = _mm_movemask_epi8(lanes) & ALL_FLAGS; flags != ALL_FLAGS) {
      const auto leading = static_cast<std::uint32_t>(__builtin_ctz(~flags & ALL_FLAGS)) / 2;
      const std::uint64_t word = static_cast<std::uint64_t>(_mm_cvtsi128_si64(text));
      std::memcpy(to, &word, leading);
      return round * ROUND_LITERALS + leading;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), text);
    to += ROUND_LITERALS;
  }
  return limit * ROUND_LITERALS;
}

#endif

// Copies length bytes from distance back to text index at, one by one, so that a copy that
// overlaps the bytes it produces repeats them; before the text's start the window held zeros.
void copy_bytes(std::uint8_t* text, std::uint32_t at, std::uint32_t distance,
                std::uint32_t length) {
  std::uint8_t* to = text + at;
  for (std::uint32_t i = 0; i < length; ++i, ++to) *to = at + i >= distance ? *(to - distance) : 0;
}

// copy_bytes for a whole match, 2 to 17 bytes. Exactly length bytes are written.
[[gnu::always_inline]] inline void copy_match(std::uint8_t* text, std::uint32_t at,
                                              std::uint32_t distance, std::uint32_t length) {
  if (distance > at || distance < length) {
    copy_bytes(text, at, distance, length);
    return;
  }
  std::uint8_t* to = text + at;
  const std::uint8_t* from = to - distance;
  // The ranges do not overlap: two or three overlapping word copies cover them exactly.
  const auto copy = [&](std::uint32_t offset, auto word) {
    std::memcpy(&word, from + offset, sizeof word);
    std::memcpy(to + offset, &word, sizeof word);
  };
  if (length >= 8) {
    copy(0, std::uint64_t{});
    copy(std::min<std::uint32_t>(8, length - 8), std::uint64_t{});
    copy(length - 8, std::uint64_t{});
  } else if (length >= 4) {
    copy(0, std::uint32_t{});
    copy(length - 4, std::uint32_t{});
  } else {
    copy(0, std::uint16_t{});
    copy(length - 2, std::uint16_t{});
  }
}

// How far back from text index total a copy from window position reads: a distance of 0 is a
// whole window (see the expander's description above).
std::uint32_t copy_distance(std::uint32_t total, std::uint32_t position) {
  const std::uint32_t distance = (total + 1 - position) & WINDOW_MASK;
  return distance == 0 ? LZSS_WINDOW_SIZE : distance;
}

// A run of literals taken in rounds of eight, by the instructions of one path; the run ends at the
// first round that is not all literals, and the caller's loop takes the token that ended it.
template <auto Rounds>
[[gnu::always_inline]] inline RunEnd literal_rounds_run(const std::uint8_t* source,
                                                        const std::uint8_t* end, std::size_t bit,
                                                        std::uint8_t* destination,
                                                        std::uint32_t total,
                                                        std::uint32_t capacity) {
  const std::uint32_t literals = Rounds(source + bit / 8, end, static_cast<int>(bit % 8),
                                        destination + total, capacity - total);
  return {total + literals, bit + std::size_t{literals} * LITERAL_BITS};
}

}  // namespace

namespace lzss_paths_detail {

RunEnd expand_runs_plain(const std::uint8_t* source, const std::uint8_t* end, std::size_t bit,
                         std::uint8_t* destination, std::uint32_t total, std::uint32_t capacity) {
  return literal_rounds_run<expand_literal_rounds_scalar>(source, end, bit, destination, total,
                                                          capacity);
}

#if defined(__x86_64__)
[[gnu::target("ssse3")]] RunEnd expand_runs_ssse3(const std::uint8_t* source,
                                                  const std::uint8_t* end, std::size_t bit,
                                                  std::uint8_t* destination, std::uint32_t total,
                                                  std::uint32_t capacity) {
  return literal_rounds_run<expand_literal_rounds_ssse3>(source, end, bit, destination, total,
                                                         capacity);
}

// Two rounds at once in the two halves of a 256-bit register, where the processor has them (the
// second round's bytes start nine bytes on, at the same bit offset, so both halves take the same
// shuffle and multipliers), and the match tokens between runs of literals, so that a text of
// literals with a short match now and then never leaves the loop. It stops at the end code, at a
// match that does not fit or that no literal follows, and when fewer than the two rounds' 25
// bytes are left to read or fewer than 16 bytes of room; the caller goes on from there. A match
// token that follows literals lies within the bytes the rounds read. The destination gets exactly
// the text's bytes: a round that ends early keeps what the destination held behind its literals.
[[gnu::target("avx2")]] RunEnd expand_runs_avx2(const std::uint8_t* source, const std::uint8_t* end,
                                                std::size_t bit, std::uint8_t* destination,
                                                std::uint32_t total, std::uint32_t capacity) {
  constexpr std::uint32_t ALL_FLAGS = 0xAAAAAAAA;  // the top bit of every lane's high byte
  constexpr std::ptrdiff_t READ = ROUND_BYTES + ROUND_READ;
  const __m128i lane_numbers = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (;;) {
    const std::uint8_t* const from = source + bit / 8;
    if (end - from < READ || capacity - total < 2 * ROUND_LITERALS) break;
    const std::size_t offset = bit % 8;
    const __m256i shuffle = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(ROUND_TABLES.shuffle[offset])));
    const __m256i multiplier = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(ROUND_TABLES.multiplier[offset])));
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + ROUND_BYTES)), 1);
    const __m256i lanes = _mm256_mullo_epi16(_mm256_shuffle_epi8(bytes, shuffle), multiplier);
    const __m256i data = _mm256_srli_epi16(_mm256_slli_epi16(lanes, 1), 8);
    // Each half packs its eight bytes into its low quarter; the third quarter moves down.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(data, data), 0x08);
    const __m128i text = _mm256_castsi256_si128(packed);
    auto* const to = reinterpret_cast<__m128i*>(destination + total);
    const auto flags = static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes)) & ALL_FLAGS;
    if (flags == ALL_FLAGS) {
      _mm_storeu_si128(to, text);
      total += 2 * ROUND_LITERALS;
      bit += 2 * ROUND_LITERALS * LITERAL_BITS;
      continue;
    }
    const auto leading = static_cast<std::uint32_t>(__builtin_ctz(~flags & ALL_FLAGS)) / 2;
    const __m128i keep_text =
        _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(leading)), lane_numbers);
    _mm_storeu_si128(to, _mm_blendv_epi8(_mm_loadu_si128(to), text, keep_text));
    total += leading;
    bit += std::size_t{leading} * LITERAL_BITS;
    std::uint32_t word;
    std::memcpy(&word, source + bit / 8, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    const std::uint32_t token = (word << (bit % 8)) >> (32 - MATCH_BITS);
    const std::uint32_t position = (token >> LZSS_LENGTH_BITS) & WINDOW_MASK;
    const std::uint32_t length = (token & ((1u << LZSS_LENGTH_BITS) - 1)) + LZSS_MIN_MATCH;
    if (position == 0 || capacity - total < length) break;
    copy_match(destination, total, copy_distance(total, position), length);
    total += length;
    bit += MATCH_BITS;
    // Rounds go on after a match only where literals follow it (its last bit and the next
    // token's flag are among the bytes read); a match-rich stretch is the caller's.
    if (((source[bit / 8] << (bit % 8)) & 0x80) == 0) break;
  }
  return {total, bit};
}
#endif

}  // namespace lzss_paths_detail

std::uint32_t lzss_expand(const std::uint8_t* source, std::uint32_t source_length,
                          std::uint8_t* destination, std::uint32_t capacity,
                          [[maybe_unused]] std::uint8_t* work_area, LzssStatus* status) {
  static_assert(LZSS_WINDOW_SIZE <= LZSS_EXPAND_WORK_SIZE);
  const lzss_paths_detail::Paths& paths = lzss_paths_detail::lzss_paths();
  BitReader in{source, source + source_length};
  std::uint32_t total = 0;
  LzssStatus result = LzssStatus::ok;
  for (;;) {
    in.refill();
    if (in.count >= LITERAL_RUN * LITERAL_BITS && (in.bits & LITERAL_FLAGS) == LITERAL_FLAGS &&
        capacity - total >= LITERAL_RUN) {
      // A run of literals, straight from the stream's bytes, after which the reader starts afresh
      // where it ended.
      const auto bit = static_cast<std::size_t>(in.next - source) * 8 - in.count;
      if (const RunEnd run = paths.expand_runs(source, in.end, bit, destination, total, capacity);
          run.bit != bit) {
        total = run.total;
        in = BitReader{source + run.bit / 8, in.end};
        in.refill();
        in.consume(static_cast<int>(run.bit % 8));
        continue;
      }
      std::uint64_t run = pack_literal_run(in.bits);
      if constexpr (std::endian::native == std::endian::little) run = __builtin_bswap64(run);
      std::memcpy(destination + total, &run, LITERAL_RUN);
      total += LITERAL_RUN;
      in.consume(LITERAL_RUN * LITERAL_BITS);
      continue;
    }
    // A token whose bits the stream does not hold completely is never acted on.
    if (in.count == 0 || (in.peek(1) != 0 && in.count < LITERAL_BITS)) {
      result = LzssStatus::truncated;
      break;
    }
    if (in.peek(1) != 0) {
      if (total == capacity) {
        result = LzssStatus::overflow;
        break;
      }
      destination[total++] = static_cast<std::uint8_t>(in.peek(LITERAL_BITS));
      in.consume(LITERAL_BITS);
      continue;
    }
    if (in.count < END_CODE_BITS) {
      result = LzssStatus::truncated;
      break;
    }
    const std::uint32_t position = in.peek(END_CODE_BITS) & WINDOW_MASK;
    if (position == 0) break;
    if (in.count < MATCH_BITS) {
      result = LzssStatus::truncated;
      break;
    }
    std::uint32_t length = (in.peek(MATCH_BITS) & ((1u << LZSS_LENGTH_BITS) - 1)) + LZSS_MIN_MATCH;
    in.consume(MATCH_BITS);
    const std::uint32_t back = copy_distance(total, position);
    if (capacity - total < length) {
      copy_bytes(destination, total, back, capacity - total);
      total = capacity;
      result = LzssStatus::overflow;
      break;
    }
    copy_match(destination, total, back, length);
    total += length;
  }
  if (status != nullptr) *status = result;
  return total;
}

}  // namespace vornak
