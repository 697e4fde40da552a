// Substring search tuned for the short texts of the line rules: the same
// answers as FindText, without its per-call set-up cost, and one pass over a
// line for all the exclusion filters at once.
#pragma once

#include "support/text.h"

// The position of the first occurrence of p in t, 0 when none; an empty t
// gives 0 and an empty p in a non-empty t gives 1, as FindText.
int FindInLine(TextView t, TextView p);

// True when FindText(line, needles[i]) > 0 for some i in 0..count-1.
bool AnyOccursIn(TextView line, const Text* needles, int count);
