// FindTextUpper: the search the purge uses on every line, with the result of
// FindText(UpperCase(t), p) but without making an upper-cased copy of t.
#pragma once

#include "support/text.h"

// Position (1-based) of the first occurrence of p in t with t's a-z taken as
// A-Z; 0 when none. An empty t gives 0, an empty p in a non-empty t gives 1,
// and a p holding a small letter a-z is never found.
int FindTextUpper(TextView t, TextView p);
