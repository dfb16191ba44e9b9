// The LZSS coder. It finds each longest match in a binary search tree of the window's strings:
// every window position behind the look-ahead buffer is a node, keyed by the 17 bytes that start
// there, and entering the position being coded walks down from the root, which is the search for
// its longest match as well. The steps and their order are the format's (see lzss.hpp); what is
// added here only shortens the walk and never changes which node it ends at.
//
// Words of this coder's own, beside the literature's (sliding window, look-ahead buffer, match
// length: how many leading bytes two keys share, match position, predecessor):
//   key          the 17 bytes from a window position on, compared as big-endian words
//   pair         the first two bytes of a key
//   entry        the first node that a search for a key of a given pair meets with that pair
//   pair slot    one of the 2048 places of a small hash table from a pair to its entry
//   shortcut     a search that starts at its pair's entry rather than at the root
//   slot         a record of the tree's table: 0 to 1023 for positions, 1024 for the root
//   way          the path from a node's lower child down its higher links, which ends at the
//                node's predecessor
//   fresh        the position being entered; test, the node it is compared with
#include "codec/lzss.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "codec/lzss_bits.hpp"
#include "codec/lzss_dispatch.hpp"

namespace vornak {

namespace {

using namespace lzss_bits;

constexpr std::uint16_t ROOT = LZSS_WINDOW_SIZE;  // its higher link holds the top node
constexpr std::uint16_t NONE = 0;
constexpr int LOWER = 0;  // index of a node's child whose key compares smaller
constexpr int HIGHER = 1;

// Invariants of the compressor, true between two steps of its main loop:
//  - Window positions current .. current + lookahead - 1 (the look-ahead buffer) hold the bytes
//    still to be coded; the positions behind them hold the text already coded, as the expander's
//    window does. The first KEY_TAIL positions are repeated behind position 1023, so that every
//    17-byte key lies in one piece and can be read eight bytes at a time.
//  - A position is in the tree exactly when its parent is not 0. The tree holds at most the
//    1007 positions behind current and current itself, so every key in it lies wholly in text
//    the expander has already produced by the time a copy reads it, and no key in the tree
//    changes while its position is there: a position leaves the tree before its byte is replaced.
//  - Position 0 never enters the tree, so a link of 0 means "no node". Slot 0's links and parent
//    are still written: a splice or a substitute sets the parent of a child 0, and removing
//    position 0 then acts on whatever slot that left there. That shapes the tree, the tree shapes
//    the matches, and the same text must always give the same bytes, so it is kept exactly as it
//    is: every write below happens as the tree's operations describe it, whatever the slot.
//  - Keys in a node's lower subtree compare smaller than its own key, those in its higher subtree
//    greater (the slot-0 writes can break this; the search then goes wherever the links lead);
//    two positions never share a 17-byte key on one search path, the newer one takes the older
//    one's place.
//  - Of the work area only what the text can reach has been cleared (see text_reach): the window
//    from position 0 to the last byte a key of the text reads, the nodes of those positions, the
//    root and every pair slot. A text that comes within a look-ahead of the window's end has all
//    of it cleared, as wrapping round would reach the rest. Every byte read is one of those or
//    one the coder wrote itself, so the bytes of a call never depend on what the block held.

constexpr std::uint32_t KEY_TAIL = 24;  // a key's last byte and an eight-byte read from it
constexpr std::uint32_t WINDOW_BYTES = LZSS_WINDOW_SIZE + KEY_TAIL;

// One slot of the tree: a position's two links and its parent, together so that a removal finds
// all three in one place, and whether a shortcut slot holds it (see the shortcuts below); the
// record is eight bytes, so that a step of the walk indexes it with one scale.
struct TreeNode {
  std::uint16_t child[2];  // [LOWER or HIGHER]
  std::uint16_t parent;
  std::uint16_t is_entry;
};
static_assert(sizeof(TreeNode) == 8);

// The compressor's part of the work area: the window with its repeated head, then the nodes,
// which start at the first address behind the window that suits them, since the caller's block
// may start anywhere.
constexpr std::size_t WINDOW_OFFSET = 0;
constexpr std::size_t NODE_OFFSET = WINDOW_OFFSET + WINDOW_BYTES;
constexpr std::size_t NODE_ALIGNMENT = alignof(TreeNode);
constexpr std::size_t ENTRY_OFFSET = LZSS_TREE_SLOTS * sizeof(TreeNode);  // from the nodes
constexpr std::uint32_t PAIR_SLOT_BITS = 11;
constexpr std::size_t PAIR_SLOTS = std::size_t{1} << PAIR_SLOT_BITS;
constexpr std::size_t COMPRESSOR_END =
    NODE_OFFSET + NODE_ALIGNMENT - 1 + ENTRY_OFFSET + PAIR_SLOTS * sizeof(std::uint16_t);
static_assert(COMPRESSOR_END <= LZSS_COMPRESS_WORK_SIZE);

std::uint8_t* node_area(std::uint8_t* work_area) {
  const auto address = reinterpret_cast<std::uintptr_t>(work_area + NODE_OFFSET);
  return work_area + NODE_OFFSET + (-address & (NODE_ALIGNMENT - 1));
}

// The bit writer: bits gather at the top of a 64-bit word and leave it four bytes at a time, most
// significant first, straight into the destination. Once a byte would pass the capacity nothing
// more is written; only the stream's length is still of use then.
struct BitWriter {
  std::uint8_t* next;
  std::uint8_t* end;  // destination + capacity
  std::uint64_t bits = 0;
  int count = 0;  // bits held, at most 31 between two calls
  bool out_of_room = false;

  void put(std::uint32_t value, int width) {
    bits |= static_cast<std::uint64_t>(value) << (64 - count - width);
    count += width;
    if (count >= 32) {
      if (end - next >= 4) {
        store_be32(next, static_cast<std::uint32_t>(bits >> 32));
        next += 4;
      } else {
        out_of_room = true;
      }
      bits <<= 32;
      count -= 32;
    }
  }

  // Completes the last byte with 0 bits; false when the stream does not fit.
  bool finish() {
    for (; count > 0 && !out_of_room; count -= 8, bits <<= 8) {
      if (next == end)
        out_of_room = true;
      else
        *next++ = static_cast<std::uint8_t>(bits >> 56);
    }
    return !out_of_room;
  }
};

// Shortcuts into the tree. Every search for a key whose first two bytes are X follows the same
// links until it meets the first node whose key also begins with X: the nodes before it differ
// from X within two bytes, and those two bytes alone decide which way such a node sends any key
// beginning with X. That first node is X's entry. A search that starts at X's entry makes every
// comparison of the whole search from the entry on, and the nodes it skips share at most one
// byte with the key, so they cannot decide the longest match: the entry shares at least two.
// The result, the match position and where the new node goes are therefore the same, and the
// search is about half as long.
//
// A pair's slot, chosen by a hash, holds 0 or the current entry of the pair its node begins
// with (perhaps another pair's, which a search tells by the node's bytes), and a node knows
// whether a slot holds it. A search from the root records the entry it met, or the new node when
// it met none; a substitution or removal that moves an entry mends or clears its slot. That
// holds while the tree's links and parents agree: every node's parent links to it. Only removing
// window position 0 after a slot-0 write can break that (a splice or substitute whose parent
// does not link to the node it takes out); from the first such step, and on a text whose pairs
// are too scattered to repay the slots, the shortcuts are off until the call ends and every
// search starts at the root, as the format describes it.
std::uint32_t pair_slot(std::uint32_t pair) {
  return (pair * 0x9E3779B1u) >> (32 - PAIR_SLOT_BITS);
}

// How many window positions, from 0, a text of text_length bytes can reach. The text lies at
// positions 1 to text_length. The last key entered, at text_length, reads to 16 positions beyond
// it, into the window's initial zeros, which the matches near the text's end compare; the removal
// of each step looks at the node of the position a look-ahead ahead of the one coded, which at
// the last step is text_length + 17, a position never entered, whose parent must read 0. A text
// that reaches the window's end wraps round, and then every position may hold a key.
constexpr std::uint32_t text_reach(std::uint32_t text_length) {
  return std::min(text_length + LZSS_LOOKAHEAD + 1, LZSS_WINDOW_SIZE);
}
static_assert(text_reach(0) == 18 && text_reach(200) == 218);
static_assert(text_reach(LZSS_WINDOW_SIZE - LZSS_LOOKAHEAD - 1) == LZSS_WINDOW_SIZE);

struct MatchTree {
  // The work area's bytes become the window, the nodes and the slots, and what the text can reach
  // of them is cleared: the window starts as zero bytes and the tree empty, with no entry known.
  // A short text costs the clearing of its own part (a 200-byte text about a fifth of the window
  // and the nodes), not of the whole 13 KB; the pair slots are hashed from anywhere, so they are
  // all cleared.
  MatchTree(std::uint8_t* work_area, std::uint32_t text_length)
      : window(work_area + WINDOW_OFFSET),
        node(new (node_area(work_area)) TreeNode[LZSS_TREE_SLOTS]),
        entry(new (reinterpret_cast<std::uint8_t*>(node) + ENTRY_OFFSET)
                  std::uint16_t[PAIR_SLOTS]{}) {
    const std::uint32_t reach = text_reach(text_length);
    std::memset(window, 0, reach < LZSS_WINDOW_SIZE ? reach : WINDOW_BYTES);
    std::fill_n(node, reach, TreeNode{});
    node[ROOT] = TreeNode{};
  }

  // The two bytes a position's key begins with, as one number (in the machine's byte order: it
  // is only compared and hashed).
  std::uint32_t pair(std::uint32_t position) const {
    std::uint16_t both;
    std::memcpy(&both, window + position, sizeof both);
    return both;
  }
  // Which slot a position's pair hashes to, and that slot.
  std::uint32_t slot_index(std::uint32_t position) const { return pair_slot(pair(position)); }
  std::uint16_t& slot_of(std::uint32_t position) { return entry[slot_index(position)]; }

  // Puts n (or 0) in a slot in place of the node it held. Slot 0 never gets the flag: position 0
  // is removed like any other, and its removal reads it.
  void set_entry(std::uint16_t& slot, std::uint16_t n) {
    node[slot].is_entry = 0;
    slot = n;
    node[n].is_entry = n != NONE;
  }

  // Both links of a slot in one word, the lower one in its low half.
  std::uint32_t links(std::uint32_t slot) const {
    std::uint32_t both;
    std::memcpy(&both, node[slot].child, sizeof both);
    return both;
  }

  std::uint8_t* window;
  TreeNode* node;        // [slot]
  std::uint16_t* entry;  // [pair_slot]
  std::uint16_t match_position = 0;
  bool shortcuts = true;
  // The slot of the next position's pair, found one insertion ahead, while the shortcuts are on:
  // the two bytes no longer change, and the search then finds its start without waiting for them.
  std::uint32_t next_slot = 0;
  std::uint32_t searches = 0;  // from the root, while the shortcuts are on
  std::uint32_t shortcut_searches = 0;
};

// Unlinks old, which has at most one child, and hangs child in its place. The higher link is
// tested first here and the lower one first in tree_substitute; with a child 0 that difference
// decides which link of the parent is cleared, so neither test may be turned around.
void tree_splice(MatchTree& t, std::uint16_t old, std::uint16_t child) {
  t.node[child].parent = t.node[old].parent;
  const std::uint16_t parent = t.node[old].parent;
  t.node[parent].child[t.node[parent].child[HIGHER] == old ? HIGHER : LOWER] = child;
  t.node[old].parent = NONE;
}

// Puts fresh where old is in the tree, with old's children, and takes old out.
void tree_substitute(MatchTree& t, std::uint16_t old, std::uint16_t fresh) {
  const std::uint16_t parent = t.node[old].parent;
  t.node[parent].child[t.node[parent].child[LOWER] == old ? LOWER : HIGHER] = fresh;
  t.node[fresh].parent = parent;
  t.node[fresh].child[LOWER] = t.node[old].child[LOWER];
  t.node[fresh].child[HIGHER] = t.node[old].child[HIGHER];
  t.node[t.node[fresh].child[LOWER]].parent = fresh;
  t.node[t.node[fresh].child[HIGHER]].parent = fresh;
  t.node[old].parent = NONE;
}

// Sets target to value when condition holds, by a conditional move, which the compiler does not
// reliably make of the plain expression inside a loop.
//
// This and choose_higher_if_greater below are written as x86-64 assembly because neither compiler
// keeps the plain form branch-free (bench/cmov-check shows where each one branches), and the
// branches cost the coder more than the assembly does. Measured with build/lzss_bench
// --benchmark_filter=compress/lzss against both helpers in their plain #else form: the compilers,
// the figures and how to repeat them are in bench/CODEC.md.
void move_if(bool condition, std::uint32_t value, std::uint32_t& target) {
#if defined(__x86_64__)
  asm("test %[condition], %[condition]\n\t"
      "cmovne %[value], %[target]"
      : [target] "+r"(target)
      : [condition] "r"(static_cast<std::uint32_t>(condition)), [value] "r"(value)
      : "cc");
#else
  if (condition) target = value;
#endif
}

// With the shortcuts on, also tells the last node before it on the way down that a slot holds,
// or 0.
struct Predecessor {
  std::uint16_t node;
  std::uint16_t last_entry;
};

// The way from p's lower child down its higher links. Its length is a coin toss: on text about a
// third of the ways take no step, over a quarter one, a sixth two and a fifth more. A loop would
// mispredict its end on most removals, so the first steps are taken by conditional moves, a step
// past the way's end leaving the node where it is, and only a longer way goes on in the loop.
// Two such steps measured best; a third costs more than the loop's rarer ends save. In the loop
// a plain test of the flag measured better than a conditional move (both with build/lzss_bench
// --benchmark_filter=compress/lzss).
constexpr int STEPS_WITHOUT_BRANCH = 2;

template <bool WithEntries>
[[gnu::always_inline]] inline Predecessor tree_predecessor(const MatchTree& t, std::uint16_t p) {
  std::uint32_t node = t.node[p].child[LOWER];
  std::uint32_t last_entry = NONE;
  for (int step = 0; step < STEPS_WITHOUT_BRANCH; ++step) {
    const std::uint32_t higher = t.node[node].child[HIGHER];
    const bool goes_on = higher != NONE;
    if constexpr (WithEntries) move_if(goes_on & (t.node[node].is_entry != 0), node, last_entry);
    move_if(goes_on, higher, node);
  }
  while (t.node[node].child[HIGHER] != NONE) {
    if constexpr (WithEntries) {
      if (t.node[node].is_entry != 0) last_entry = node;
    }
    node = t.node[node].child[HIGHER];
  }
  return {static_cast<std::uint16_t>(node), static_cast<std::uint16_t>(last_entry)};
}

// A node with at most one child is spliced out; for a node with two, its predecessor, which has
// no higher child, is spliced out of its place and takes the node's.
//
// The entries: one that p was becomes the node in p's place when that node begins with the same
// pair, else unknown. When the predecessor r moves up, the entry of r's own pair may lie on its
// way down from p, and then r, now above it, is that pair's entry. Keys grow along that way, so
// the nodes on it that begin with r's pair end it; the first of them is the entry, and when a
// slot holds it, it is the last node of the way that a slot holds, for none of the others can be.
[[gnu::always_inline]] inline void tree_remove(MatchTree& t, std::uint16_t p) {
  if (t.node[p].parent == NONE) return;
  // While every parent links to its node, slot 0 is the one node whose parent need not: what a
  // slot-0 write left there. Removing it then clears a link of that parent when neither is 0.
  if (p == NONE && t.shortcuts) {
    const TreeNode& parent = t.node[t.node[p].parent];
    t.shortcuts = parent.child[LOWER] == p || parent.child[HIGHER] == p;
  }
  const std::uint16_t lower = t.node[p].child[LOWER];
  const std::uint16_t higher = t.node[p].child[HIGHER];
  if (lower == NONE || higher == NONE) {
    const std::uint16_t child = lower | higher;
    tree_splice(t, p, child);
    if (t.shortcuts && t.node[p].is_entry != 0)
      t.set_entry(t.slot_of(p), t.pair(child) == t.pair(p) && child != NONE ? child : NONE);
    return;
  }
  const Predecessor predecessor =
      t.shortcuts ? tree_predecessor<true>(t, p) : tree_predecessor<false>(t, p);
  const std::uint16_t r = predecessor.node;
  if (t.node[r].parent != NONE) tree_splice(t, r, t.node[r].child[LOWER]);
  tree_substitute(t, p, r);
  if (!t.shortcuts) return;
  if (t.node[p].is_entry != 0) t.set_entry(t.slot_of(p), t.pair(r) == t.pair(p) ? r : NONE);
  const std::uint16_t below = predecessor.last_entry;
  if (below != NONE && t.pair(below) == t.pair(r)) t.set_entry(t.slot_of(r), r);
}

// One step's choice of the child, its links and its key: when mine > theirs each of the three
// becomes its higher counterpart, without a branch. The direction is a coin toss that a branch
// would mispredict every other step, and compilers turn the plain expressions into one when the
// loop around them has another exit (see move_if for the measurement).
template <typename Word>
struct StepChoice {
  Word node;
  Word links;
  std::uint64_t key;
};

template <typename Word>
void choose_higher_if_greater(std::uint64_t mine, std::uint64_t theirs, StepChoice<Word>& lower,
                              const StepChoice<Word>& higher) {
#if defined(__x86_64__)
  asm("cmpq %[theirs], %[mine]\n\t"
      "cmova %[higher_node], %[node]\n\t"
      "cmova %[higher_links], %[links]\n\t"
      "cmova %[higher_key], %[key]"
      : [node] "+r"(lower.node), [links] "+r"(lower.links), [key] "+r"(lower.key)
      : [mine] "r"(mine), [theirs] "r"(theirs), [higher_node] "r"(higher.node),
        [higher_links] "r"(higher.links), [higher_key] "r"(higher.key)
      : "cc");
#else
  if (mine > theirs) lower = higher;
#endif
}

// Compares the rest of two keys whose first eight bytes are equal: the match length, and the
// two words whose order is the keys' order.
struct KeyTail {
  std::uint32_t common;
  std::uint64_t mine;
  std::uint64_t theirs;
};

KeyTail compare_key_tails(const std::uint8_t* key, const std::uint8_t* other) {
  const std::uint64_t middle = load_be64(key + 8);
  if (const std::uint64_t other_middle = load_be64(other + 8); other_middle != middle)
    return {8 + (static_cast<std::uint32_t>(__builtin_clzll(middle ^ other_middle)) >> 3), middle,
            other_middle};
  return {key[16] == other[16] ? LZSS_LOOKAHEAD : LZSS_LOOKAHEAD - 1, key[16], other[16]};
}

// Enters fresh and returns the longest match length met on the way down, leaving its node in
// match_position. Of equal lengths the node compared last wins, so ">=" and not ">". Keys are
// compared as big-endian words, so the first unequal byte decides both the match length and the
// direction. Each step is one chain: the node's first eight key bytes and both its links are
// read at once, one comparison picks the link, and best and its node follow by conditional moves.
//
// The search starts at test, the root's node or an entry (see the shortcuts above MatchTree), and
// tells watcher each node it compares, with the match length found there. Without WantsMatch it
// keeps no best and returns 0 (or 17, when fresh takes the place of a node with the same key):
// the positions inside a match being written are entered one by one, but only the last one's
// longest match is ever used.
template <bool WantsMatch, typename Watcher>
[[gnu::always_inline]] inline std::uint32_t search_and_enter(MatchTree& t, std::uint16_t fresh,
                                                             std::uint32_t test, Watcher& watcher) {
  const std::uint8_t* const key = t.window + fresh;
  const std::uint64_t head = load_be64(key);
  // What a node has in common with the key is counted in the leading zero bits of the two keys'
  // difference: the match length is that count divided by 8, and past the first eight bytes the
  // count is 8 times the match length. The best count and its node share one register, so that
  // the loop's other values all keep theirs: the count in the high half, the node in the low one.
  // A node is at least as good as the best when its word is at least best's with the count's
  // three lowest bits cleared, that is when its match length is at least the best one's.
  constexpr std::uint32_t BEST_BYTES = ~std::uint32_t{0} << (16 + 3);
  std::uint32_t best = t.match_position;  // nothing in common yet
  std::uint64_t theirs = load_be64(t.window + test);
  using Word = typename Watcher::Word;
  Word links = t.links(test);
  for (;;) {
    // Both children's keys and links are read before the comparison has chosen one, so that the
    // reads of one step overlap the comparison of the step before. Slot 0 may be read this way;
    // what it holds is then not used.
    static_assert(LOWER == 0 && HIGHER == 1, "links holds the lower link in its low half");
    StepChoice<Word> next{links & 0xFFFF, 0, 0};
    const StepChoice<Word> higher{links >> 16, t.links(static_cast<std::uint32_t>(links >> 16)),
                                  load_be64(t.window + (links >> 16))};
    next.links = t.links(static_cast<std::uint32_t>(next.node));
    next.key = load_be64(t.window + next.node);

    std::uint64_t mine = head;
    std::uint32_t zeros;
    if (const std::uint64_t difference = mine ^ theirs; difference != 0) [[likely]] {
      zeros = static_cast<std::uint32_t>(__builtin_clzll(difference));
    } else {
      const KeyTail tail = compare_key_tails(key, t.window + test);
      if (tail.common == LZSS_LOOKAHEAD) {
        watcher.add(test, LZSS_LOOKAHEAD);
        t.match_position = static_cast<std::uint16_t>(test);
        tree_substitute(t, static_cast<std::uint16_t>(test), fresh);
        // fresh took test's place, and with it the slot that held test
        if (t.shortcuts && t.node[test].is_entry != 0) t.set_entry(t.slot_of(fresh), fresh);
        return LZSS_LOOKAHEAD;
      }
      zeros = 8 * tail.common;
      mine = tail.mine;
      theirs = tail.theirs;
    }
    watcher.add(test, zeros >> 3);
    if constexpr (WantsMatch) {
      const std::uint32_t candidate = zeros << 16 | test;
      best = candidate >= (best & BEST_BYTES) ? candidate : best;
    }
    choose_higher_if_greater(mine, theirs, next, higher);
    if (next.node == NONE) {
      t.node[test].child[mine > theirs ? HIGHER : LOWER] = fresh;
      t.node[fresh].parent = static_cast<std::uint16_t>(test);
      t.node[fresh].child[LOWER] = NONE;
      t.node[fresh].child[HIGHER] = NONE;
      if constexpr (!WantsMatch) return 0;
      t.match_position = static_cast<std::uint16_t>(best);
      return best >> (16 + 3);
    }
    theirs = next.key;
    links = next.links;
    test = static_cast<std::uint32_t>(next.node);
  }
}

// A watcher also tells the width of the words a step's node and links are held in: 32 bits in
// the common search, 64 in the one from the root, whose watcher needs a register of its own (with
// 32-bit words there GCC keeps one of the loop's values in memory; measured, both ways, with
// build/lzss_bench --benchmark_filter=compress/lzss).
struct Unwatched {
  using Word = std::uint32_t;
  void add(std::uint32_t, std::uint32_t) {}
};

// What a search from the root must tell: the first node it met with two bytes in common, or 0.
struct PairMet {
  using Word = std::uint64_t;
  std::uint16_t node = NONE;
  void add(std::uint32_t met, std::uint32_t common) {
    if (node == NONE && common >= 2) node = static_cast<std::uint16_t>(met);
  }
};

// The search for a key whose pair's entry no slot holds: from the root, and the slot then holds
// the entry the search met, or fresh as the first of its kind (also when the node met was the
// one fresh took over, which alone of the way has left the tree). It has its own copy of the
// search, with the watcher, so that the common search's loop keeps all it needs in registers. A
// text whose searches mostly come here has pairs too scattered to repay the slots: from the 256th
// search on, the shortcuts go off once fewer than an eighth of the searches so far started at an
// entry (text starts at about a quarter while the window fills and comes to nine in ten; random
// bytes stay near one in a hundred).
[[gnu::always_inline]] inline std::uint32_t insert_from_root(MatchTree& t, std::uint16_t fresh,
                                                             std::uint32_t root_node) {
  constexpr std::uint32_t TRIAL_SEARCHES = 256;
  const std::uint32_t searches = ++t.searches + t.shortcut_searches;
  if (root_node == NONE || (searches >= TRIAL_SEARCHES && t.shortcut_searches * 8 < searches))
    t.shortcuts = false;  // a root without a node is left to the format's own steps
  if (!t.shortcuts) {
    Unwatched none;
    return search_and_enter<true>(t, fresh, root_node, none);
  }
  std::uint16_t& slot = t.slot_of(fresh);
  PairMet met;
  const std::uint32_t length = search_and_enter<true>(t, fresh, root_node, met);
  t.set_entry(slot, met.node != NONE && t.node[met.node].parent != NONE ? met.node : fresh);
  return length;
}

// Enters fresh and returns the longest match length met on the way down (or 0 without
// WantsMatch): from the entry of fresh's pair when a slot holds it, else from the root.
template <bool WantsMatch>
[[gnu::always_inline]] inline std::uint32_t tree_insert(MatchTree& t, std::uint16_t fresh) {
  if (fresh == NONE) {
    t.next_slot = t.slot_index(1);
    return 0;
  }
  const std::uint32_t root_node = t.node[ROOT].child[HIGHER];
  std::uint32_t start = root_node;
  if (t.shortcuts) {
    const std::uint32_t slot = t.next_slot;
    assert(slot == t.slot_index(fresh));
    t.next_slot = t.slot_index((fresh + 1) & WINDOW_MASK);
    const std::uint16_t entry = t.entry[slot];
    if (entry == NONE || t.pair(entry) != t.pair(fresh))
      return insert_from_root(t, fresh, root_node);
    start = entry;
    ++t.shortcut_searches;
  }
  Unwatched none;
  return search_and_enter<WantsMatch>(t, fresh, start, none);
}

// Debug builds prove every match token against the window before it is written: a wrong match
// would still expand, only to a different text.
void check_match([[maybe_unused]] const std::uint8_t* window,
                 [[maybe_unused]] std::uint32_t position, [[maybe_unused]] std::uint32_t current,
                 [[maybe_unused]] std::uint32_t length) {
#ifndef NDEBUG
  assert(position != 0 && "a copy from position 0 would read as the end code");
  for (std::uint32_t i = 0; i < length; ++i)
    assert(window[(position + i) & WINDOW_MASK] == window[(current + i) & WINDOW_MASK]);
#endif
}

// Returns the number of text bytes the token covers.
std::uint32_t write_token(BitWriter& out, const MatchTree& tree, std::uint32_t current,
                          std::uint32_t match_length) {
  if (match_length < LZSS_MIN_MATCH) {
    out.put(0x100u | tree.window[current], LITERAL_BITS);
    return 1;
  }
  check_match(tree.window, tree.match_position, current, match_length);
  out.put(static_cast<std::uint32_t>(tree.match_position) << LZSS_LENGTH_BITS |
              (match_length - LZSS_MIN_MATCH),
          MATCH_BITS);
  return match_length;
}

void store_window_byte(std::uint8_t* window, std::uint32_t position, std::uint8_t byte) {
  window[position] = byte;
  if (position < KEY_TAIL) window[LZSS_WINDOW_SIZE + position] = byte;
}

// The coder's whole loop, built into each of its forms below with the instructions that form may
// use.
[[gnu::always_inline]] inline std::uint32_t compress_text(const std::uint8_t* source,
                                                          std::uint16_t source_length,
                                                          std::uint8_t* destination,
                                                          std::uint32_t capacity,
                                                          std::uint8_t* work_area) {
  MatchTree tree(work_area, source_length);
  BitWriter out{destination, destination + capacity};
  const std::uint8_t* const source_end = source + source_length;

  std::uint32_t current = 1;
  std::uint32_t lookahead = std::min<std::uint32_t>(source_length, LZSS_LOOKAHEAD);
  for (std::uint32_t i = 0; i < lookahead; ++i)
    store_window_byte(tree.window, current + i, *source++);

  tree.node[ROOT].child[HIGHER] = 1;
  tree.node[1].parent = ROOT;
  tree.next_slot = tree.slot_index(2);  // the first position the loop enters

  std::uint32_t match_length = 0;
  while (lookahead > 0 && !out.out_of_room) {
    match_length = std::min(match_length, lookahead);
    const std::uint32_t step = write_token(out, tree, current, match_length);

    // One position on: the position the incoming byte takes leaves the tree, the byte goes in,
    // and the next position to code enters the tree. Inlined by force, as a lambda would not
    // be built with the instructions of the form it stands in.
    const auto advance = [&](auto wants_match) __attribute__((always_inline)) {
      const std::uint32_t incoming = (current + LZSS_LOOKAHEAD) & WINDOW_MASK;
      tree_remove(tree, static_cast<std::uint16_t>(incoming));
      if (source == source_end) {
        --lookahead;
      } else {
        store_window_byte(tree.window, incoming, *source++);
      }
      current = (current + 1) & WINDOW_MASK;
      if (lookahead != 0)
        match_length = tree_insert<wants_match()>(tree, static_cast<std::uint16_t>(current));
    };
    for (std::uint32_t i = 1; i < step; ++i) advance(std::false_type{});
    advance(std::true_type{});
  }

  if (!out.out_of_room) out.put(0, END_CODE_BITS);
  if (!out.finish()) return std::max(capacity + 1, std::uint32_t{source_length});
  return static_cast<std::uint32_t>(out.next - destination);
}

}  // namespace

namespace lzss_paths_detail {

std::uint32_t compress_plain(const std::uint8_t* source, std::uint16_t source_length,
                             std::uint8_t* destination, std::uint32_t capacity,
                             std::uint8_t* work_area) {
  return compress_text(source, source_length, destination, capacity, work_area);
}

#if defined(__x86_64__)
// Every step of a search counts the leading zeros of two keys' difference and loads two keys
// big-endian: one instruction each where the processor has LZCNT and MOVBE; with only the first
// x86-64's instructions the count is a BSR, which many processors take in several steps, and each
// load is followed by a BSWAP. The same code, only other instructions for it.
[[gnu::target("lzcnt,movbe")]] std::uint32_t compress_lzcnt_movbe(const std::uint8_t* source,
                                                                  std::uint16_t source_length,
                                                                  std::uint8_t* destination,
                                                                  std::uint32_t capacity,
                                                                  std::uint8_t* work_area) {
  return compress_text(source, source_length, destination, capacity, work_area);
}
#endif

}  // namespace lzss_paths_detail

std::uint32_t lzss_compress(const std::uint8_t* source, std::uint16_t source_length,
                            std::uint8_t* destination, std::uint32_t capacity,
                            std::uint8_t* work_area) {
  return lzss_paths_detail::lzss_paths().compress(source, source_length, destination, capacity,
                                                  work_area);
}

}  // namespace vornak
