#include "purge/purge_block_walk.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

namespace purge_block {

namespace {

// The bits of a block 32 bytes at a time, where the processor has AVX2
// (chosen once, at start-up).
struct Loader32 {
  __m256i first, firstFold, last, lastFold;
  // A pattern of up to 32 bytes as one vector, and a bit for each of its bytes.
  __m256i whole;
  uint32_t wholeBits;
  const char* pattern;
  size_t m;

  [[gnu::target("avx2")]] explicit Loader32(const Walk& walk)
      : first(_mm256_set1_epi8(static_cast<char>(walk.probes.first))),
        firstFold(_mm256_set1_epi8(static_cast<char>(walk.probes.firstFold))),
        last(_mm256_set1_epi8(static_cast<char>(walk.probes.last))),
        lastFold(_mm256_set1_epi8(static_cast<char>(walk.probes.lastFold))),
        whole(_mm256_setzero_si256()),
        wholeBits(walk.m >= 32 ? ~uint32_t{0} : (uint32_t{1} << walk.m) - 1),
        pattern(walk.pattern),
        m(walk.m) {
    if (m <= 32) {
      char bytes[32] = {};
      std::memcpy(bytes, pattern, m);
      whole = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    }
  }

  [[gnu::target("avx2")]] static uint64_t Mask(__m256i low, __m256i high, __m256i wanted) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)))) << 32;
  }

  [[gnu::target("avx2")]] void Lines(const char* at, BlockBits& bits) const {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    bits.cr = Mask(low, high, _mm256_set1_epi8('\r'));
    bits.lf = Mask(low, high, _mm256_set1_epi8('\n'));
    bits.nul = Mask(low, high, _mm256_setzero_si256());
    bits.heads = Mask(_mm256_or_si256(low, firstFold), _mm256_or_si256(high, firstFold), first);
  }

  [[gnu::target("avx2")]] uint64_t Tails(const char* at) const {
    const __m256i low = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), lastFold);
    const __m256i high = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32)), lastFold);
    return Mask(low, high, last);
  }

  // Whether the pattern stands at `at`, a-z taken as A-Z, with `room` bytes
  // from `at` in the piece (at least the pattern's length): a pattern of up
  // to 32 bytes compared at once where 32 bytes can be read.
  [[gnu::target("avx2")]] bool Matches(const char* at, size_t room) const {
    if (m > 32 || room < 32) return MatchesAt(at, pattern, m);
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i small = _mm256_and_si256(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8('a' - 1)),
                                           _mm256_cmpgt_epi8(_mm256_set1_epi8('z' + 1), bytes));
    const __m256i upper = _mm256_sub_epi8(bytes, _mm256_and_si256(small, _mm256_set1_epi8(0x20)));
    const auto same = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(upper, whole)));
    return (same & wholeBits) == wholeBits;
  }
};

}  // namespace

// Flattened, so that the loads are inlined into the walk, compiled for AVX2.
[[gnu::target("avx2"), gnu::flatten]] void WalkPieceAvx2(Walk& walk) { WalkPiece(walk, Loader32(walk)); }

}  // namespace purge_block

#endif
