#include "purge/purge_block_walk.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace purge_block {

namespace {

// The bits of a block 32 bytes at a time, where the processor has AVX2
// (chosen once, at start-up).
struct Loader32 {
  Probes probes;

  [[gnu::target("avx2")]] static uint64_t Mask(__m256i low, __m256i high, __m256i wanted) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)))) << 32;
  }

  [[gnu::target("avx2")]] void Lines(const char* at, BlockBits& bits) const {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    const __m256i firstFold = _mm256_set1_epi8(static_cast<char>(probes.firstFold));
    bits.cr = Mask(low, high, _mm256_set1_epi8('\r'));
    bits.lf = Mask(low, high, _mm256_set1_epi8('\n'));
    bits.nul = Mask(low, high, _mm256_setzero_si256());
    bits.heads = Mask(_mm256_or_si256(low, firstFold), _mm256_or_si256(high, firstFold),
                      _mm256_set1_epi8(static_cast<char>(probes.first)));
  }

  [[gnu::target("avx2")]] uint64_t Tails(const char* at) const {
    const __m256i lastFold = _mm256_set1_epi8(static_cast<char>(probes.lastFold));
    const __m256i low = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), lastFold);
    const __m256i high = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32)), lastFold);
    return Mask(low, high, _mm256_set1_epi8(static_cast<char>(probes.last)));
  }
};

}  // namespace

// Flattened, so that the loads are inlined into the walk, compiled for AVX2.
[[gnu::target("avx2"), gnu::flatten]] void WalkPieceAvx2(Walk& walk) { WalkPiece(walk, Loader32{walk.probes}); }

}  // namespace purge_block

#endif
