/*
 * Fills a piece's rows of line-end, NUL and candidate bits with 32-byte compares, one word per row
 * for each 64 bytes. The entry point picks a loop built for the number of needles, which stops at
 * `to` or before the first block whose loads could pass the piece's end. markedTo stays as it was:
 * MarkThrough finishes the span with MarkBlock from the returned position, then moves it.
 */
#include "reduce/block_search_avx2.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

namespace {

[[gnu::target("avx2")]] inline __m256i Load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Each mask is an int, negative when byte 31 matches; without the cast to uint32_t, sign extension
// of `low` would set all the upper 32 bits.
[[gnu::target("avx2")]] inline uint64_t Bits64(__m256i low, __m256i high) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

// K needles (K >= 0), or needles.count of them when K is -1: the probes of
// up to four stay in registers. Each block of 64 bytes is two loads for the
// line ends and NULs and two more per needle for its last byte, compared
// without a branch.
template <int K>
[[gnu::target("avx2")]] size_t MarkBlocks(PieceMarks& marks, const BlockNeedles& needles, size_t at, size_t to) {
  const char* h = marks.bytes;
  const int count = K >= 0 ? K : needles.count;
  __m256i first[K > 0 ? K : NeedleSet::kMax], last[K > 0 ? K : NeedleSet::kMax];
  size_t offset[K > 0 ? K : NeedleSet::kMax];
  for (int k = 0; k < count; ++k) {
    first[k] = _mm256_set1_epi8(static_cast<char>(needles.needles[k].firstByte));
    last[k] = _mm256_set1_epi8(static_cast<char>(needles.needles[k].lastByte));
    offset[k] = needles.needles[k].length - 1;
  }
  const __m256i endByte = _mm256_set1_epi8(marks.endByte);
  const __m256i zero = _mm256_setzero_si256();
  // With a longest needle of 4 bytes this is 67: the block at 64 loads bytes 67 to 130 for last
  // bytes, so the piece needs 131. Without needles, 64 covers the block itself.
  const size_t reach = 63 + std::max<size_t>(needles.longest, 1);
  bool anyNul = false;
  for (; at < to && at + reach <= marks.size; at += 64) {
    const __m256i low = Load32(h + at), high = Load32(h + at + 32);
    const uint64_t nuls = Bits64(_mm256_cmpeq_epi8(low, zero), _mm256_cmpeq_epi8(high, zero));
    __m256i hitsLow = zero, hitsHigh = zero;
    for (int k = 0; k < count; ++k) {
      // A one-byte needle has offset 0, so both compares test the same byte.
      hitsLow = _mm256_or_si256(hitsLow, _mm256_and_si256(_mm256_cmpeq_epi8(low, first[k]),
                                                          _mm256_cmpeq_epi8(Load32(h + at + offset[k]), last[k])));
      hitsHigh = _mm256_or_si256(hitsHigh,
                                 _mm256_and_si256(_mm256_cmpeq_epi8(high, first[k]),
                                                  _mm256_cmpeq_epi8(Load32(h + at + 32 + offset[k]), last[k])));
    }
    const size_t w = at / 64;
    marks.ends[w] = Bits64(_mm256_cmpeq_epi8(low, endByte), _mm256_cmpeq_epi8(high, endByte));
    marks.nuls[w] = nuls;
    anyNul = anyNul || nuls != 0;
    marks.candidates[w] = Bits64(hitsLow, hitsHigh);
  }
  marks.anyNul = marks.anyNul || anyNul;
  return at;
}

}  // namespace

size_t MarkBlocks32(PieceMarks& marks, const BlockNeedles& needles, size_t at, size_t to) {
  switch (needles.count) {
    case 0: return MarkBlocks<0>(marks, needles, at, to);
    case 1: return MarkBlocks<1>(marks, needles, at, to);
    case 2: return MarkBlocks<2>(marks, needles, at, to);
    case 3: return MarkBlocks<3>(marks, needles, at, to);
    case 4: return MarkBlocks<4>(marks, needles, at, to);
    default: return MarkBlocks<-1>(marks, needles, at, to);
  }
}

#endif
