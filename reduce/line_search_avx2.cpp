#include "reduce/line_search_avx2.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <bit>

#include "support/vector/block_scan_avx2.h"

namespace {

[[gnu::target("avx2")]] inline __m256i Load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// FFh for each of the 32 start positions from `at` at which the first byte
// stands in h and the last byte in `ends` (h moved on to the needle's last
// byte).
[[gnu::target("avx2")]] inline __m256i Block32(const char* h, const char* ends, size_t at, __m256i first,
                                               __m256i last) {
  return _mm256_and_si256(_mm256_cmpeq_epi8(Load32(h + at), first), _mm256_cmpeq_epi8(Load32(ends + at), last));
}

[[gnu::target("avx2")]] inline uint32_t Bits32(__m256i block) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(block));
}

// The first match among the flagged positions from `at`, or -1.
long ConfirmBits(const char* h, size_t at, uint32_t bits, const Needle& p) {
  while (bits != 0) {
    size_t position = at + static_cast<size_t>(std::countr_zero(bits));
    if (MiddleAt(p, h + position)) return static_cast<long>(position);
    bits &= bits - 1;
  }
  return -1;
}

// The needle's blocks for FirstInBlocks32.
struct NeedleBlocks32 {
  const char* h;
  const char* ends;  // h moved on to the needle's last byte
  const Needle& p;
  __m256i first;
  __m256i last;

  [[gnu::target("avx2")]] uint32_t Bits(size_t at) const { return Bits32(Block32(h, ends, at, first, last)); }
  long Confirm(size_t at, uint32_t bits) const { return ConfirmBits(h, at, bits, p); }
};

}  // namespace

[[gnu::target("avx2")]] long FirstMatch32(const char* h, size_t count, const Needle& p) {
  const NeedleBlocks32 blocks{h, h + p.length - 1, p, _mm256_set1_epi8(static_cast<char>(p.firstByte)),
                              _mm256_set1_epi8(static_cast<char>(p.lastByte))};
  return FirstInBlocks32(count, blocks);
}

// Whether one of K needles, each with 32 start positions or more in
// h[0..n), matches: the four blocks of FirstMatch32 for every needle, then
// the further blocks of the needles that have more positions, all tested at
// once, and only where one flags a position the needles one by one.
template <int K>
[[gnu::target("avx2")]] bool AnyOf32(const char* h, size_t n, const NeedleSet& set) {
  __m256i any = _mm256_setzero_si256();
  for (int k = 0; k < K; ++k) {
    const Needle& p = set.needles[k];
    const size_t lastBlock = n - p.length + 1 - 32;
    const __m256i first = _mm256_set1_epi8(static_cast<char>(p.firstByte));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(p.lastByte));
    const char* ends = h + p.length - 1;
    __m256i low = _mm256_or_si256(Block32(h, ends, 0, first, last),
                                  Block32(h, ends, BlockStart(32, lastBlock), first, last));
    __m256i high = _mm256_or_si256(Block32(h, ends, BlockStart(64, lastBlock), first, last),
                                   Block32(h, ends, BlockStart(96, lastBlock), first, last));
    any = _mm256_or_si256(any, _mm256_or_si256(low, high));
  }
  // The shortest needle has the most start positions; a needle whose
  // positions end before a block tests its last block again.
  for (size_t at = 128; at < n - set.shortest + 1; at += 32) {
    for (int k = 0; k < K; ++k) {
      const Needle& p = set.needles[k];
      const __m256i first = _mm256_set1_epi8(static_cast<char>(p.firstByte));
      const __m256i last = _mm256_set1_epi8(static_cast<char>(p.lastByte));
      any = _mm256_or_si256(any, Block32(h, h + p.length - 1, std::min(at, n - p.length + 1 - 32), first, last));
    }
  }
  if (_mm256_testz_si256(any, any)) return false;
  for (int k = 0; k < K; ++k) {
    if (FirstMatch32(h, n - set.needles[k].length + 1, set.needles[k]) >= 0) return true;
  }
  return false;
}

// Whether a needle matches in h[0..n), where every needle has 32 start
// positions or more.
bool AnyMatches32(const char* h, size_t n, const NeedleSet& set) {
  switch (set.count) {
    case 1: return AnyOf32<1>(h, n, set);
    case 2: return AnyOf32<2>(h, n, set);
    case 3: return AnyOf32<3>(h, n, set);
    case 4: return AnyOf32<4>(h, n, set);
    default: break;
  }
  for (int k = 0; k < set.count; ++k) {
    if (FirstMatch32(h, n - set.needles[k].length + 1, set.needles[k]) >= 0) return true;
  }
  return false;
}

// K needles (K > 0), or set.count of them when K is 0: the probes of up to
// four stay in registers.
template <int K>
[[gnu::target("avx2")]] size_t SearchBlocks32(PieceSearch& search, const NeedleSet& set, size_t at, size_t to) {
  const char* h = search.begin;
  const int count = K > 0 ? K : set.count;
  __m256i first[K > 0 ? K : NeedleSet::kMax], last[K > 0 ? K : NeedleSet::kMax];
  size_t offset[K > 0 ? K : NeedleSet::kMax];
  for (int k = 0; k < count; ++k) {
    first[k] = _mm256_set1_epi8(static_cast<char>(set.needles[k].firstByte));
    last[k] = _mm256_set1_epi8(static_cast<char>(set.needles[k].lastByte));
    offset[k] = set.needles[k].length - 1;
  }
  for (; at < to && at + 31 + set.longest <= search.size; at += 32) {
    const __m256i starts = Load32(h + at);
    __m256i any = _mm256_setzero_si256();
    for (int k = 0; k < count; ++k) {
      any = _mm256_or_si256(any, _mm256_and_si256(_mm256_cmpeq_epi8(starts, first[k]),
                                                  _mm256_cmpeq_epi8(Load32(h + at + offset[k]), last[k])));
    }
    search.flags[(at - search.from) / 32] = Bits32(any);
  }
  return at;
}

size_t SearchBlocks32(PieceSearch& search, const NeedleSet& set, size_t at, size_t to) {
  switch (set.count) {
    case 1: return SearchBlocks32<1>(search, set, at, to);
    case 2: return SearchBlocks32<2>(search, set, at, to);
    case 3: return SearchBlocks32<3>(search, set, at, to);
    case 4: return SearchBlocks32<4>(search, set, at, to);
    default: return SearchBlocks32<0>(search, set, at, to);
  }
}

[[gnu::target("avx2")]] uint32_t FlaggedProbes32(const char* t, size_t n, const ProbeSet& set) {
  uint32_t flagged = 0;
  for (int p = 0; p < set.count; ++p) {
    if (set.length[p] > n) continue;
    const __m256i first = _mm256_set1_epi8(static_cast<char>(set.first[p]));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(set.last[p]));
    const size_t fits = n - set.length[p] + 1;
    for (size_t at = 0; at < fits; at += 32) {
      if (FlaggedBelow(Bits32(Block32(t, t + set.length[p] - 1, at, first, last)), at, fits)) {
        flagged |= uint32_t{1} << p;
        break;
      }
    }
  }
  return flagged;
}

#endif
