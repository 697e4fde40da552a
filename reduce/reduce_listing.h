// ReduceListing: reduction mode from start to end.
#pragma once

#include "reduce/line_rules.h"
#include "support/base/text.h"

// Runs the reduction described by the configuration file `tail` (joined
// behind the PLN prefix). Returns when the run is complete.
void ReduceListing(TextView tail);

// The loop of ReduceListing: reduces every line of input `input` by `rules`
// into output `output`, in the state of `listing`, which counts them; on the
// run's threads when the input is worked in pieces (piece_reading.h).
void ReduceLines(const LineRules& rules, ListingState& listing, int input, int output);
