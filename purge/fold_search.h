// FindTextUpper: the search the purge makes on every line, with the result of
// FindText(UpperCase(t), p) but without an upper-cased copy of t.
#pragma once

#include "support/base/text.h"

// A pattern made ready for FindTextUpper: a view of its bytes (which must
// outlive it) and the probes for its first and last byte.
struct UpperPattern {
  TextView text;
  bool neverFound = false;      // it holds a small letter a-z, which no upper-cased text does
  unsigned char first = 0;      // first byte, with the case bit set when it is a letter
  unsigned char firstFold = 0;  // 20h when the first byte is a letter, else 0
  unsigned char last = 0;
  unsigned char lastFold = 0;
};

UpperPattern PrepareUpperPattern(TextView p);

// Position (1-based) of the first occurrence of p in t with t's a-z taken as
// A-Z; 0 when none. An empty t gives 0, an empty p in a non-empty t gives 1,
// and a p holding a small letter a-z is never found.
int FindTextUpper(TextView t, const UpperPattern& p);
