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

// The needles of one AnyOccursIn search, at most kMax of them, made ready
// once for all lines: views of their texts, which must outlive it unchanged.
struct NeedleSet {
  static constexpr int kMax = 32;
  int count = 0;
  bool anyEmpty = false;  // an empty needle occurs in every non-empty line
  size_t longest = 0;
  size_t shortest = 0;
  Needle needles[kMax];
};

// `count` is 0 to NeedleSet::kMax.
NeedleSet PrepareNeedles(const Text* needles, int count);

// True when FindText(line, needles[i]) > 0 for some i in 0..count-1.
bool AnyOccursIn(TextView line, const NeedleSet& set);

// The needles' possible occurrences through a piece of text (the unread
// bytes of a listing), flagged a span at a time ahead of the lines cut from
// it in one pass without a branch, so that a line then costs a look at its
// flags, and a confirmation only where one is set. The piece must stay
// unchanged while lines are looked up in it.
struct PieceSearch {
  static constexpr size_t kSpan = 16384;  // start positions searched per step
  const char* begin = nullptr;            // the piece
  size_t size = 0;
  size_t from = 0;  // the start positions [from, to) are flagged
  size_t to = 0;
  // Bit i of word w is set when a needle's first and last byte stand at the
  // start position from + 32 w + i (and it fits in the piece there).
  uint32_t flags[kSpan / 32];
};

// Takes `piece` as the bytes the next lines are views of; nothing searched yet.
void StartPiece(PieceSearch& search, TextView piece);

// True when `line` lies inside the piece and is no longer than a span, so
// that AnyOccursInPiece can answer for it.
bool PieceHolds(const PieceSearch& search, TextView line);

// AnyOccursIn(line, set) for a line inside the piece (PieceHolds), from the
// flags of its start positions. Lines are asked for in order of position;
// one outside the span flagged last takes a new span from its start.
bool AnyOccursInPiece(PieceSearch& search, const NeedleSet& set, TextView line);

// The distinct probes (first byte, last byte, length) of a needle table, for
// a quick test of which needles may occur in a text: needles that share a
// probe are tested as one.
struct ProbeSet {
  int count = 0;
  bool usable = false;  // no needle is empty
  int needles = 0;      // the needles the probes are for
  size_t longest = 0;
  uint8_t first[NeedleSet::kMax];
  uint8_t last[NeedleSet::kMax];
  size_t length[NeedleSet::kMax];
  uint8_t probeOf[NeedleSet::kMax];  // the probe of each needle
};

// `count` is 0 to NeedleSet::kMax.
ProbeSet PrepareProbes(const Text* needles, int count);

// Bit p set for each probe p whose first and last byte stand at a start
// position of `text` at which it fits; a needle whose probe is not flagged
// does not occur in `text`. At least kProbeRoom readable bytes must follow
// the text (their values do not matter).
constexpr size_t kProbeRoom = 32;
uint32_t FlaggedProbes(TextView text, const ProbeSet& set);
