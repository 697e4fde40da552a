// The width of the vector blocks the hot searches work in: 32 bytes with
// AVX2 where the processor has it, found once at start-up, else 16. Tests
// narrow it to cover the 16-byte paths on any processor. Also the placing
// of a search's last block, which the searches share.
#pragma once

#include <cstddef>

namespace vector_width {
extern bool wide;
}

// True when the searches use 32-byte blocks.
inline bool WideVectors() { return vector_width::wide; }

// Turns the 32-byte blocks on or off; on takes effect only where the
// processor has AVX2.
void SetWideVectors(bool on);

// The start of a search's block at `at`, moved back to end at the last
// start position: a select, kept from being turned into branches on the
// line's length, which would be mispredicted from line to line.
inline size_t BlockStart(size_t at, size_t lastBlock) {
  size_t start = at < lastBlock ? at : lastBlock;
#if defined(__GNUC__)
  asm("" : "+r"(start));
#endif
  return start;
}
