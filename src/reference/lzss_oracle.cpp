#include "reference/lzss_oracle.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

namespace vornak::lzss_oracle {

namespace {

// Invariants of the compressor, true between two steps of its main loop:
//  - Window positions current .. current + lookahead - 1 hold the bytes still to be coded; the
//    positions behind them hold the text already coded, as the expander's window does.
//  - A position is in the tree exactly when its parent field is not 0. The tree holds at most the
//    1007 positions behind current and current itself, so every key in it lies wholly in text
//    the expander has already produced by the time a copy reads it.
//  - Position 0 never enters the tree, so a link of 0 means "no node". Slot 0's record is still
//    written: a splice or a substitute sets the parent of a child 0, and removing position 0 then
//    acts on whatever slot that left there. That shapes the tree, the tree shapes the matches, and
//    the same text must always give the same bytes, so it is kept exactly as it is.
//  - Keys in a node's lower subtree compare smaller than its own key, those in its higher subtree
//    greater; two positions never share a 17-byte key, the newer one takes the older one's place.

constexpr std::uint32_t kWindowMask = LZSS_WINDOW_SIZE - 1;
constexpr std::uint16_t kRoot = LZSS_WINDOW_SIZE;  // its higher link holds the top node
constexpr std::uint16_t kNone = 0;
constexpr int kEndOfInput = -1;  // outside 0..255, which a byte 0xFF never gives

constexpr std::size_t kWindowOffset = 0;
constexpr std::size_t kInputBlockOffset = kWindowOffset + LZSS_WINDOW_SIZE;
constexpr std::size_t kOutputBlockOffset = kInputBlockOffset + LZSS_STAGING_SIZE;
constexpr std::size_t kTreeOffset = kOutputBlockOffset + LZSS_STAGING_SIZE;

struct LzssNode {
  std::uint16_t parent;
  std::uint16_t lower;
  std::uint16_t higher;
};
static_assert(sizeof(LzssNode) == LZSS_NODE_SIZE);
static_assert(kTreeOffset == LZSS_EXPAND_WORK_SIZE);
static_assert(kTreeOffset + LZSS_TREE_SLOTS * sizeof(LzssNode) == LZSS_COMPRESS_WORK_SIZE);

// The staging blocks and the bit buffer, shared by both directions.
struct Coder {
  Coder(std::uint8_t* work_area, const std::uint8_t* source_bytes, std::uint32_t source_length,
        std::uint8_t* destination_bytes, std::uint32_t destination_capacity)
      : window(work_area + kWindowOffset),
        input_block(work_area + kInputBlockOffset),
        output_block(work_area + kOutputBlockOffset),
        source(source_bytes),
        source_left(source_length),
        destination(destination_bytes),
        capacity(destination_capacity) {}

  std::uint8_t* window;
  std::uint8_t* input_block;
  std::uint8_t* output_block;
  const std::uint8_t* source;
  std::uint32_t source_left;
  std::uint32_t input_fill = 0;
  std::uint32_t input_read = 0;
  std::uint8_t* destination;
  std::uint32_t capacity;
  std::uint32_t output_fill = 0;
  std::uint32_t total = 0;  // bytes already copied to the destination
  std::uint8_t mask = 0x80;
  std::uint8_t accumulator = 0;
  bool out_of_input = false;  // the expander wanted a byte that the stream does not have
  bool out_of_room = false;   // a byte would have gone past the capacity
};

int next_source_byte(Coder& c) {
  if (c.input_read == c.input_fill) {
    if (c.source_left == 0) return kEndOfInput;
    c.input_fill = std::min(c.source_left, LZSS_STAGING_SIZE);
    std::memcpy(c.input_block, c.source, c.input_fill);
    c.source += c.input_fill;
    c.source_left -= c.input_fill;
    c.input_read = 0;
  }
  return c.input_block[c.input_read++];
}

void flush_output(Coder& c) {
  if (c.output_fill == 0) return;
  std::memcpy(c.destination + c.total, c.output_block, c.output_fill);
  c.total += c.output_fill;
  c.output_fill = 0;
}

// The one guard of the destination: a byte that would land at capacity or beyond is dropped, and
// the caller stops at the flag.
void emit_byte(Coder& c, std::uint8_t byte) {
  if (c.total + c.output_fill >= c.capacity) {
    c.out_of_room = true;
    return;
  }
  c.output_block[c.output_fill++] = byte;
  if (c.output_fill == LZSS_STAGING_SIZE) flush_output(c);
}

void put_bit(Coder& c, unsigned bit) {
  if (bit != 0) c.accumulator |= c.mask;
  c.mask >>= 1;
  if (c.mask == 0) {
    emit_byte(c, c.accumulator);
    c.accumulator = 0;
    c.mask = 0x80;
  }
}

void put_bits(Coder& c, unsigned value, int count) {
  for (unsigned probe = 1u << (count - 1); probe != 0; probe >>= 1) put_bit(c, value & probe);
}

void finish_bits(Coder& c) {
  if (c.mask != 0x80) emit_byte(c, c.accumulator);
}

unsigned get_bit(Coder& c) {
  if (c.mask == 0x80) {
    const int next = next_source_byte(c);
    if (next == kEndOfInput) c.out_of_input = true;
    c.accumulator = static_cast<std::uint8_t>(next);
  }
  const unsigned bit = (c.accumulator & c.mask) != 0 ? 1 : 0;
  c.mask >>= 1;
  if (c.mask == 0) c.mask = 0x80;
  return bit;
}

unsigned get_bits(Coder& c, int count) {
  unsigned value = 0;
  for (int i = 0; i < count; ++i) value = (value << 1) | get_bit(c);
  return value;
}

// The match tree lives in the work area as packed 6-byte records, so its fields are reached
// through memcpy at their offsets rather than through a pointer into the bytes.
enum Field : std::size_t {
  kParent = offsetof(LzssNode, parent),
  kLower = offsetof(LzssNode, lower),
  kHigher = offsetof(LzssNode, higher),
};

struct MatchTree {
  std::uint8_t* nodes;
  const std::uint8_t* window;
  std::uint16_t match_position = 0;

  std::uint16_t get(std::uint16_t slot, Field field) const {
    std::uint16_t value;
    std::memcpy(&value, nodes + slot * sizeof(LzssNode) + field, sizeof value);
    return value;
  }
  void set(std::uint16_t slot, Field field, std::uint16_t value) {
    std::memcpy(nodes + slot * sizeof(LzssNode) + field, &value, sizeof value);
  }
  void copy_record(std::uint16_t from, std::uint16_t to) {
    std::memmove(nodes + to * sizeof(LzssNode), nodes + from * sizeof(LzssNode), sizeof(LzssNode));
  }
};

struct KeyComparison {
  std::uint32_t common;  // leading bytes that are equal, 0 to 17
  int difference;        // a's byte minus b's at the first unequal one
};

KeyComparison compare_keys(const std::uint8_t* window, std::uint32_t a, std::uint32_t b) {
  for (std::uint32_t i = 0; i < LZSS_LOOKAHEAD; ++i) {
    const int x = window[(a + i) & kWindowMask];
    const int y = window[(b + i) & kWindowMask];
    if (x != y) return {i, x - y};
  }
  return {LZSS_LOOKAHEAD, 0};
}

// Unlinks old, which has at most one child, and hangs child in its place. The higher link is
// tested first here and the lower one first in tree_substitute; with a child 0 that difference
// decides which link of the parent is cleared, so neither test may be turned around.
void tree_splice(MatchTree& t, std::uint16_t old, std::uint16_t child) {
  t.set(child, kParent, t.get(old, kParent));
  const std::uint16_t parent = t.get(old, kParent);
  t.set(parent, t.get(parent, kHigher) == old ? kHigher : kLower, child);
  t.set(old, kParent, kNone);
}

// Puts fresh where old is in the tree, with old's children, and takes old out.
void tree_substitute(MatchTree& t, std::uint16_t old, std::uint16_t fresh) {
  const std::uint16_t parent = t.get(old, kParent);
  t.set(parent, t.get(parent, kLower) == old ? kLower : kHigher, fresh);
  t.copy_record(old, fresh);
  t.set(t.get(fresh, kLower), kParent, fresh);
  t.set(t.get(fresh, kHigher), kParent, fresh);
  t.set(old, kParent, kNone);
}

std::uint16_t tree_predecessor(const MatchTree& t, std::uint16_t p) {
  std::uint16_t node = t.get(p, kLower);
  while (t.get(node, kHigher) != kNone) node = t.get(node, kHigher);
  return node;
}

void tree_remove(MatchTree& t, std::uint16_t p) {
  if (t.get(p, kParent) == kNone) return;
  if (t.get(p, kHigher) == kNone) {
    tree_splice(t, p, t.get(p, kLower));
  } else if (t.get(p, kLower) == kNone) {
    tree_splice(t, p, t.get(p, kHigher));
  } else {
    const std::uint16_t replacement = tree_predecessor(t, p);
    tree_remove(t, replacement);
    tree_substitute(t, p, replacement);
  }
}

// Enters fresh and returns the longest common length met on the way down, leaving its node in
// match_position. Of equal lengths the node compared last wins, so ">=" and not ">".
std::uint32_t tree_insert(MatchTree& t, std::uint16_t fresh) {
  if (fresh == kNone) return 0;
  std::uint16_t test = t.get(kRoot, kHigher);
  std::uint32_t best = 0;
  for (;;) {
    const KeyComparison key = compare_keys(t.window, fresh, test);
    if (key.common >= best) {
      best = key.common;
      t.match_position = test;
      if (best == LZSS_LOOKAHEAD) {
        tree_substitute(t, test, fresh);
        return best;
      }
    }
    const Field link = key.difference > 0 ? kHigher : kLower;
    const std::uint16_t child = t.get(test, link);
    if (child == kNone) {
      t.set(test, link, fresh);
      t.set(fresh, kParent, test);
      t.set(fresh, kLower, kNone);
      t.set(fresh, kHigher, kNone);
      return best;
    }
    test = child;
  }
}

// Debug builds prove every match token against the window before it is written: a wrong match
// would still expand, only to a different text.
void check_match([[maybe_unused]] const std::uint8_t* window,
                 [[maybe_unused]] std::uint32_t position, [[maybe_unused]] std::uint32_t current,
                 [[maybe_unused]] std::uint32_t length) {
#ifndef NDEBUG
  assert(position != 0 && "a copy from position 0 would read as the end code");
  for (std::uint32_t i = 0; i < length; ++i)
    assert(window[(position + i) & kWindowMask] == window[(current + i) & kWindowMask]);
#endif
}

// Returns the number of text bytes the token covers.
std::uint32_t write_token(Coder& c, const MatchTree& tree, std::uint32_t current,
                          std::uint32_t match_length) {
  if (match_length < LZSS_MIN_MATCH) {
    put_bit(c, 1);
    put_bits(c, c.window[current], 8);
    return 1;
  }
  check_match(c.window, tree.match_position, current, match_length);
  put_bit(c, 0);
  put_bits(c, tree.match_position, LZSS_POSITION_BITS);
  put_bits(c, match_length - LZSS_MIN_MATCH, LZSS_LENGTH_BITS);
  return match_length;
}

void write_end_code(Coder& c) {
  put_bit(c, 0);
  put_bits(c, 0, LZSS_POSITION_BITS);
  finish_bits(c);
}

std::uint32_t fill_lookahead(Coder& c, std::uint32_t current) {
  std::uint32_t count = 0;
  for (; count < LZSS_LOOKAHEAD; ++count) {
    const int next = next_source_byte(c);
    if (next == kEndOfInput) break;
    c.window[current + count] = static_cast<std::uint8_t>(next);
  }
  return count;
}

std::uint32_t put_text_byte(Coder& c, std::uint32_t current, std::uint8_t byte) {
  emit_byte(c, byte);
  c.window[current] = byte;
  return (current + 1) & kWindowMask;
}

}  // namespace

std::uint32_t lzss_compress(const std::uint8_t* source, std::uint16_t source_length,
                            std::uint8_t* destination, std::uint32_t capacity,
                            std::uint8_t* work_area) {
  std::memset(work_area, 0, LZSS_COMPRESS_WORK_SIZE);
  Coder c(work_area, source, source_length, destination, capacity);
  MatchTree tree{work_area + kTreeOffset, c.window};

  std::uint32_t current = 1;
  std::uint32_t lookahead = fill_lookahead(c, current);

  tree.set(kRoot, kHigher, 1);
  tree.set(1, kParent, kRoot);

  std::uint32_t match_length = 0;
  while (lookahead > 0 && !c.out_of_room) {
    match_length = std::min(match_length, lookahead);
    const std::uint32_t step = write_token(c, tree, current, match_length);

    for (std::uint32_t i = 0; i < step; ++i) {
      const std::uint32_t incoming = (current + LZSS_LOOKAHEAD) & kWindowMask;
      tree_remove(tree, static_cast<std::uint16_t>(incoming));
      const int next = next_source_byte(c);
      if (next == kEndOfInput) {
        --lookahead;
      } else {
        c.window[incoming] = static_cast<std::uint8_t>(next);
      }
      current = (current + 1) & kWindowMask;
      if (lookahead != 0) match_length = tree_insert(tree, static_cast<std::uint16_t>(current));
    }
  }

  write_end_code(c);
  if (c.out_of_room) return std::max(capacity + 1, std::uint32_t{source_length});
  flush_output(c);
  return c.total;
}

std::uint32_t lzss_expand(const std::uint8_t* source, std::uint32_t source_length,
                          std::uint8_t* destination, std::uint32_t capacity,
                          std::uint8_t* work_area, LzssStatus* status) {
  std::memset(work_area, 0, LZSS_EXPAND_WORK_SIZE);
  Coder c(work_area, source, source_length, destination, capacity);

  std::uint32_t current = 1;
  while (!c.out_of_input && !c.out_of_room) {
    if (get_bit(c) != 0) {
      const auto byte = static_cast<std::uint8_t>(get_bits(c, 8));
      if (c.out_of_input) break;
      current = put_text_byte(c, current, byte);
      continue;
    }
    const std::uint32_t position = get_bits(c, LZSS_POSITION_BITS);
    if (c.out_of_input || position == 0) break;
    const std::uint32_t length = get_bits(c, LZSS_LENGTH_BITS) + LZSS_MIN_MATCH;
    if (c.out_of_input) break;
    for (std::uint32_t i = 0; i < length && !c.out_of_room; ++i)
      current = put_text_byte(c, current, c.window[(position + i) & kWindowMask]);
  }

  flush_output(c);
  if (status != nullptr) {
    *status = c.out_of_input  ? LzssStatus::truncated
              : c.out_of_room ? LzssStatus::overflow
                              : LzssStatus::ok;
  }
  return c.total;
}

}  // namespace vornak::lzss_oracle
