// The two displays of a reduction run below the banner: the filter list,
// shown once the configuration is loaded, and the statistics panel, shown
// once the input listing has been read.
#pragma once

#include <cstdint>
#include <span>

#include "report/listing_counts.h"
#include "support/base/text.h"

// Lists slots[0 .. count - 1] of the filter table behind the heading
// "Filters:" on row 9, four to a row at columns 16, 30, 44 and 58; a short
// last row shows the empty slots behind them, which the table always has.
// With no filters the cursor stays behind the heading.
void ShowFilters(std::span<const Text> slots, int count);

// Draws the three labelled rows below the cursor's row (input listing, output
// listing, reductions in per cent) and leaves the cursor in column 15 of the
// "Misc Stats:" row, where the elapsed seconds go.
void ShowStats(TextView inName, TextView outName, const ListingCounts& counts);

// The reduction from `before` to `after` in whole per cent, halves to the
// even neighbour: (before - after) / before * 100. A `before` of 0 raises
// kOverflow (0 / 0) or kDivisionByZero, as checked real division does.
int16_t ReductionPercent(int64_t before, int64_t after);
