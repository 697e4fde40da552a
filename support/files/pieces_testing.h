// Test-only entry points of the pieced reading (support/files/piece_reading.h):
// small pieces, so that every boundary case is reached in a small file.
// Test code only.
#pragma once

#include <cstddef>
#include <cstdint>

// Pieces of about `wanted` bytes (1 or more), and regular files of at least
// `from` bytes worked in pieces; PieceSizesForTesting(0, 0) gives back the
// program's own.
void SetPieceSizesForTesting(size_t wanted, int64_t from);
