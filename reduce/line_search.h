// Substring search tuned for the short texts of the line rules: the same
// answers as FindText, without its per-call set-up cost, and one pass over a
// line for all the exclusion filters at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/base/text.h"

// The position of the first occurrence of p in t, 0 when none; an empty t
// gives 0 and an empty p in a non-empty t gives 1, as FindText.
int FindInLine(TextView t, TextView p);

// A needle made ready for the search: a view of its bytes and its first and
// last byte.
struct Needle {
  const char* bytes;
  size_t length;
  uint8_t firstByte;
  uint8_t lastByte;
};

// The needles of one AnyOccursIn search, made ready once for all lines: a
// view of their texts, which must outlive it unchanged.
struct NeedleSet {
  static constexpr int kMax = 32;  // a longer table is searched needle by needle
  const Text* texts = nullptr;
  int count = 0;
  bool anyEmpty = false;  // an empty needle occurs in every non-empty line
  size_t longest = 0;
  size_t shortest = 0;
  Needle needles[kMax];
};

NeedleSet PrepareNeedles(const Text* needles, int count);

// True when FindText(line, needles[i]) > 0 for some i in 0..count-1.
bool AnyOccursIn(TextView line, const NeedleSet& set);
bool AnyOccursIn(TextView line, const Text* needles, int count);
