// The block search's parts shared by the portable code and the AVX2 code
// (reduce/block_search_avx2.cpp, which the build compiles on x86-64 only).
#pragma once

#include <cstddef>
#include <cstdint>

#include "reduce/block_search.h"

#if defined(__x86_64__)
// Marks blocks of 64 bytes from `at` (a multiple of 64) while every
// needle's loads stay inside the piece and the block starts before `to`;
// returns where they ended.
size_t MarkBlocks32(PieceMarks& marks, const BlockNeedles& needles, size_t at, size_t to);
#endif
