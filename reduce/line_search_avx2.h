// The filter search, its parts shared by the portable code and the AVX2 code
// (reduce/line_search_avx2.cpp, which the build compiles on x86-64 only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reduce/line_search.h"

// Whether the bytes between the first and the last of p stand at `at`; a
// short middle byte by byte, without the call of memcmp.
inline bool MiddleAt(const Needle& p, const char* at) {
  if (p.length <= 2) return true;
  const size_t middle = p.length - 2;
  if (middle > 16) return memcmp(at + 1, p.bytes + 1, middle) == 0;
  for (size_t k = 1; k <= middle; ++k) {
    if (at[k] != p.bytes[k]) return false;
  }
  return true;
}

// The start positions [0, fits) of the 32 from `at` that are flagged in
// `bits`, as a test.
inline bool FlaggedBelow(uint32_t bits, size_t at, size_t fits) {
  return (fits - at >= 32 ? bits : bits & ((uint32_t{1} << (fits - at)) - 1)) != 0;
}

#if defined(__x86_64__)
// The first match of p among its `count` >= 32 start positions in h, or -1.
long FirstMatch32(const char* h, size_t count, const Needle& p);

// Whether a needle matches in h[0..n), where every needle has 32 start
// positions or more.
bool AnyMatches32(const char* h, size_t n, const NeedleSet& set);

// Flags blocks of 32 start positions of the piece from `at` while every
// needle's loads stay inside it and the block starts before `to`; returns
// where they ended.
size_t SearchBlocks32(PieceSearch& search, const NeedleSet& set, size_t at, size_t to);

// FlaggedProbes over the `n` bytes at `t`.
uint32_t FlaggedProbes32(const char* t, size_t n, const ProbeSet& set);
#endif
