// The statistics panel of a reduction run: the input and output listings
// with their line and byte counts, and the reductions in per cent.
#pragma once

#include <cstdint>

#include "support/text.h"

// Draws the three labelled rows below the cursor's row and leaves the cursor
// in column 15 of the "Misc Stats:" row, where the elapsed seconds go.
void ShowStats(TextView inName, TextView outName);

// The reduction from `before` to `after` in whole per cent, rounded to the
// even neighbour on a half: (before - after) / before * 100. A `before` of 0
// raises 6 (0 / 0) or 11, as checked real division does.
int16_t ReductionPercent(int64_t before, int64_t after);
