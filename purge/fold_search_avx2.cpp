#include "purge/fold_search_avx2.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "support/vector/block_scan_avx2.h"

namespace {

// 32 start positions at a time where the processor has AVX2 (chosen once,
// at start-up); the 16-byte blocks of purge/fold_search.cpp everywhere else
// and for lines with fewer than 32 start positions.
struct Probes32 {
  __m256i first, firstFold, last, lastFold;
};

// The start positions from `block` on (32 of them) at which both the first
// and the last byte of the pattern meet, as bits.
[[gnu::target("avx2")]] inline uint32_t Bits32(const char* s, size_t block, size_t m, const Probes32& probes) {
  __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + block));
  __m256i tails = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + block + m - 1));
  __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(heads, probes.firstFold), probes.first),
                                  _mm256_cmpeq_epi8(_mm256_or_si256(tails, probes.lastFold), probes.last));
  return static_cast<uint32_t>(_mm256_movemask_epi8(both));
}

// The pattern's blocks for FirstInBlocks32.
struct PatternBlocks32 {
  const char* s;
  const char* p;
  size_t m;
  Probes32 probes;

  [[gnu::target("avx2")]] uint32_t Bits(size_t block) const { return Bits32(s, block, m, probes); }

  // The first match among the flagged start positions from `block` on, or -1.
  long Confirm(size_t block, uint32_t bits) const {
    for (; bits != 0; bits &= bits - 1) {
      size_t start = block + static_cast<size_t>(std::countr_zero(bits));
      if (MatchesAt(s + start, p, m)) return static_cast<long>(start);
    }
    return -1;
  }
};

}  // namespace

[[gnu::target("avx2")]] int FindUpperBlocks32(const char* s, size_t starts, const UpperPattern& pattern) {
  const PatternBlocks32 blocks{s, pattern.text.data(), pattern.text.size(),
                               Probes32{_mm256_set1_epi8(static_cast<char>(pattern.first)),
                                        _mm256_set1_epi8(static_cast<char>(pattern.firstFold)),
                                        _mm256_set1_epi8(static_cast<char>(pattern.last)),
                                        _mm256_set1_epi8(static_cast<char>(pattern.lastFold))}};
  return static_cast<int>(FirstInBlocks32(starts, blocks) + 1);
}

#endif
