#include "support/vector/vector_width.h"

namespace {

// AVX2 and the bit instructions that came with it (the wide paths count
// and find set bits with them).
bool ProcessorHasAvx2() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
         __builtin_cpu_supports("popcnt") != 0;
#else
  return false;
#endif
}

}  // namespace

namespace vector_width {
bool wide = ProcessorHasAvx2();
}

void SetWideVectors(bool on) { vector_width::wide = on && ProcessorHasAvx2(); }
