// The positions of one byte value among 64 bytes, as the bits of a word
// (bit k for the byte at + k): the line-end index of the reader and the
// piece walker of the threaded reduction find their line ends with it.
// 16 bytes at a time on every processor (SSE2 on x86-64, a byte loop
// elsewhere); ByteBits64Avx2, 32 at a time, for code compiled for AVX2.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The bits of the bytes equal to `byte` among the 64 from `at`, all of
// which must be readable.
inline uint64_t ByteBits64(const char* at, char byte) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte);
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
    bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)))) << (16 * k);
  }
  return bits;
#else
  uint64_t bits = 0;
  for (int k = 0; k < 64; ++k) bits |= static_cast<uint64_t>(at[k] == byte) << k;
  return bits;
#endif
}

#if defined(__x86_64__)
// As ByteBits64, two 32-byte compares; for callers compiled for AVX2.
[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t ByteBits64Avx2(const char* at, char byte) {
  const __m256i wanted = _mm256_set1_epi8(byte);
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted))) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)))) << 32;
}
#endif
