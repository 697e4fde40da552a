#include "purge/fold_search.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/base/ascii.h"
#include "support/search/block_scan_avx2.h"
#include "support/search/vector_width.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// True when the m bytes at s, upper-cased, are the m bytes of p.
bool MatchesAt(const char* s, const char* p, size_t m) {
  for (size_t k = 0; k < m; ++k) {
    if (AsciiUpper(s[k]) != p[k]) return false;
  }
  return true;
}

// The first match at a start position of [from, to), checked one by one.
int ScanStarts(const char* s, size_t from, size_t to, const char* p, size_t m) {
  for (size_t at = from; at < to; ++at) {
    if (MatchesAt(s + at, p, m)) return static_cast<int>(at) + 1;
  }
  return 0;
}

#if defined(__GNUC__)
// Sixteen bytes compared at once (the compiler's vector types: SSE2 on
// x86-64, NEON on ARM). A probe byte that is a letter is compared with the
// case bit set on both sides, so it meets exactly its small and capital form.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));
constexpr size_t kBlock = 16;

Bytes16 Load(const char* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

bool AnySet(Bytes16 bytes) {
  uint64_t halves[2];
  std::memcpy(halves, &bytes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

struct Probes {
  Bytes16 first, firstFold, last, lastFold;
};

// Nonzero in each of the sixteen start positions from s on where both the
// first and the last byte of the pattern meet.
Bytes16 Candidates(const char* s, size_t m, const Probes& probes) {
  return reinterpret_cast<Bytes16>(((Load(s) | probes.firstFold) == probes.first) &
                                   ((Load(s + m - 1) | probes.lastFold) == probes.last));
}

int FindBlocks(const char* s, size_t starts, const UpperPattern& pattern) {
  const char* p = pattern.text.data();
  size_t m = pattern.text.size();
  Probes probes{Bytes16{} + pattern.first, Bytes16{} + pattern.firstFold, Bytes16{} + pattern.last,
                Bytes16{} + pattern.lastFold};
  size_t at = 0;
  for (;;) {
    Bytes16 candidates = Candidates(s + at, m, probes);
    if (AnySet(candidates)) {
      for (size_t k = 0; k < kBlock; ++k) {
        if (candidates[k] != 0 && MatchesAt(s + at + k, p, m)) return static_cast<int>(at + k) + 1;
      }
    }
    at += kBlock;
    if (at >= starts) return 0;
    // The last block ends at the last start position, overlapping starts
    // already tried (none of which matched).
    if (at + kBlock > starts) at = starts - kBlock;
  }
}
#endif

#if defined(__x86_64__)
// 32 start positions at a time where the processor has AVX2 (chosen once,
// at start-up); the 16-byte blocks above everywhere else and for lines with
// fewer than 32 start positions.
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

[[gnu::target("avx2")]] int FindBlocks32(const char* s, size_t starts, const UpperPattern& pattern) {
  const PatternBlocks32 blocks{s, pattern.text.data(), pattern.text.size(),
                               Probes32{_mm256_set1_epi8(static_cast<char>(pattern.first)),
                                        _mm256_set1_epi8(static_cast<char>(pattern.firstFold)),
                                        _mm256_set1_epi8(static_cast<char>(pattern.last)),
                                        _mm256_set1_epi8(static_cast<char>(pattern.lastFold))}};
  return static_cast<int>(FirstInBlocks32(starts, blocks) + 1);
}
#endif

}  // namespace

UpperPattern PrepareUpperPattern(TextView p) {
  UpperPattern pattern;
  pattern.text = p;
  for (char c : p) {
    if (IsAsciiLower(c)) pattern.neverFound = true;
  }
  if (p.empty()) return pattern;
  auto probe = [](unsigned char c, unsigned char& value, unsigned char& fold) {
    fold = IsAsciiUpper(static_cast<char>(c)) ? 0x20 : 0;
    value = static_cast<unsigned char>(c | fold);
  };
  probe(static_cast<unsigned char>(p.front()), pattern.first, pattern.firstFold);
  probe(static_cast<unsigned char>(p.back()), pattern.last, pattern.lastFold);
  return pattern;
}

int FindTextUpper(TextView t, const UpperPattern& pattern) {
  size_t n = t.size();
  size_t m = pattern.text.size();
  if (n == 0) return 0;
  if (m == 0) return 1;
  if (m > n || pattern.neverFound) return 0;
  size_t starts = n - m + 1;  // start positions at which the pattern fits
#if defined(__x86_64__)
  if (WideVectors() && starts >= 32) return FindBlocks32(t.data(), starts, pattern);
#endif
#if defined(__GNUC__)
  if (starts >= kBlock) return FindBlocks(t.data(), starts, pattern);
#endif
  return ScanStarts(t.data(), 0, starts, pattern.text.data(), m);
}
