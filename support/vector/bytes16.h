// Sixteen bytes as one vector (the compiler's vector types: SSE2 on x86-64,
// NEON on ARM), for the 16-byte blocks of the searches on every processor;
// comparisons give 00h or FFh per byte.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__GNUC__)

typedef uint8_t Bytes16 __attribute__((vector_size(16)));

// The 16 bytes from `at`, which need not be aligned.
inline Bytes16 Load16(const char* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

// Whether any byte of `bytes` is nonzero.
inline bool AnySet16(Bytes16 bytes) {
  uint64_t halves[2];
  std::memcpy(halves, &bytes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

#endif
