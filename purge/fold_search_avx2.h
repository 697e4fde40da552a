// The purge's search, its parts shared by the portable code and the AVX2
// code (purge/fold_search_avx2.cpp, which the build compiles on x86-64 only).
#pragma once

#include <cstddef>

#include "purge/fold_search.h"
#include "support/base/ascii.h"

// True when the m bytes at s, upper-cased, are the m bytes of p.
inline bool MatchesAt(const char* s, const char* p, size_t m) {
  for (size_t k = 0; k < m; ++k) {
    if (AsciiUpper(s[k]) != p[k]) return false;
  }
  return true;
}

#if defined(__x86_64__)
// FindTextUpper for a text with `starts` >= 32 start positions at which the
// pattern fits, 32 start positions at a time.
int FindUpperBlocks32(const char* s, size_t starts, const UpperPattern& pattern);
#endif
