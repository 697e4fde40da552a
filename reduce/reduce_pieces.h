// The reduction's loop on worker threads, for a large listing: the same
// bytes to the output listing, the same separators and counts, and an error
// at a line raised once every line before it is written, as ReduceListing's
// loop gives them one line at a time.
#pragma once

#include "reduce/line_rules.h"

// Reduces every line of input `input` by `rules` into output `output`, in
// pieces on the run's threads, going on from the state of `listing` (its
// lastSeparator and counts), which it leaves as the last line left it.
void ReduceInPieces(const LineRules& rules, ListingState& listing, int input, int output);
