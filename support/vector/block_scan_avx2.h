// The scaffold of the 32-byte block searches (x86-64 with AVX2 only): the
// start positions of a text tested 32 at a time, candidates confirmed in
// order of position. What a candidate is and how it is confirmed is the
// search's own.
#pragma once

#if defined(__x86_64__)

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "support/vector/vector_width.h"

// The first match among `count` >= 32 start positions, as a 0-based
// position, or -1. `blocks.Bits(at)` gives a bit for each of the 32 start
// positions from `at` that holds a candidate; `blocks.Confirm(at, bits)`
// the first match among the flagged ones, or -1; both must be compiled for
// AVX2. The first 128 start positions take four blocks whatever the count
// (the later ones moved back to end at the last start position, testing
// some positions twice), tested together, so that no branch depends on the
// length of a text of ordinary length; further positions follow block by
// block.
template <typename Blocks>
[[gnu::target("avx2"), gnu::always_inline]] inline long FirstInBlocks32(size_t count, const Blocks& blocks) {
  const size_t lastBlock = count - 32;
  const size_t at1 = BlockStart(32, lastBlock);
  const size_t at2 = BlockStart(64, lastBlock);
  const size_t at3 = BlockStart(96, lastBlock);
  const uint32_t bits0 = blocks.Bits(0);
  const uint32_t bits1 = blocks.Bits(at1);
  const uint32_t bits2 = blocks.Bits(at2);
  const uint32_t bits3 = blocks.Bits(at3);
  if ((bits0 | bits1 | bits2 | bits3) != 0) {
    // In order of position: a block moved back tests again only positions
    // of the blocks before it, which held no match.
    long found = blocks.Confirm(0, bits0);
    if (found < 0) found = blocks.Confirm(at1, bits1);
    if (found < 0) found = blocks.Confirm(at2, bits2);
    if (found < 0) found = blocks.Confirm(at3, bits3);
    if (found >= 0) return found;
  }
  for (size_t at = 128; at < count; at += 32) {
    const size_t block = std::min(at, lastBlock);
    const uint32_t bits = blocks.Bits(block);
    if (bits != 0) {
      const long found = blocks.Confirm(block, bits);
      if (found >= 0) return found;
    }
  }
  return -1;
}

#endif
