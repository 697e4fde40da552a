// Line reduction rules: whether one input line is passed on as a separator,
// dropped, or kept, and how a kept line is cut to the two column spans and
// cleared of the strip strings.
//
// The rules of a configuration are one record, made ready once and then only
// read (LineRules); what changes from line to line is a record of each
// listing reduced (ListingState). Nothing else is kept between lines, so any
// number of listings, or pieces of one, can be worked at once, each with a
// ListingState of its own over shared rules.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "program/run_state.h"
#include "reduce/block_search.h"
#include "reduce/line_search.h"
#include "report/listing_counts.h"
#include "support/base/text.h"

// What becomes of one input line.
enum class LineVerdict {
  Separator,  // a changed separator line: written unchanged, not counted as output
  Drop,       // written nowhere
  Keep,       // the reduced text is written and counted
};

// The rules of one configuration: the two spans, the filter table made ready
// for the search of every line, and the strip table with its probes. It holds
// its own copies of the texts its searches are views of, so it outlives the
// configuration it was made from; for the same reason it is neither copied
// nor moved.
struct LineRules {
  LineRules() = default;
  LineRules(const LineRules&) = delete;
  LineRules& operator=(const LineRules&) = delete;

  int16_t start1 = 1;
  int16_t len1 = 0;
  int16_t start2 = 1;
  int16_t len2 = 0;
  std::array<Text, kTableSlots> filters;
  int filterCount = 0;
  NeedleSet filterSet;
  // The same filters for the block search of a piece: those it finds, and
  // those that hold a CR or an LF, which each line is searched for.
  BlockNeedles blockFilters;
  NeedleSet lineFilters;
  std::array<Text, kTableSlots> strips;
  std::array<int, kTableSlots> stripLengths{};
  int stripCount = 0;
  ProbeSet stripProbes;
};

// The state of the line rules over one listing, from its first line on: the
// separator line last passed on, the listing's counts (kept by the loop that
// reads it), and the rules' working space: the reduced text of the last kept
// line and the filter search ahead through the input's unread bytes. A fresh
// record starts a listing: lastSeparator "----------", counts 0, each line
// searched on its own.
struct ListingState {
  Text lastSeparator = "----------";
  ListingCounts counts;

  // The input whose unread bytes the filters are searched through ahead of
  // the lines (0: none), and that search, for the piece read last.
  int aheadFile = 0;  // or -1: a piece the caller holds (SearchAheadThrough)
  uint64_t aheadPiece = 0;
  PieceSearch ahead;

  // The reduced text of the last kept line, which never outgrows a text
  // value, and room behind it for the strip probes' loads.
  char reducedBytes[kTextLimit + kProbeRoom];
};

// Makes `rules` the line rules of the configuration in `run` (spans, filter
// and strip tables, as LoadConfiguration leaves them).
void PrepareLineRules(LineRules& rules, const RunState& run);

// From now on the filters are searched through the unread bytes of input
// `number` a span at a time ahead of the lines (support/files/files.h
// PeekUnread), and each line read from it is answered by a look-up. The
// answers are the same as with each line searched on its own.
void StartSearchAhead(ListingState& listing, int number);

// Back to each line searched on its own; call it before the input is closed.
void StopSearchAhead(ListingState& listing);

// From now on the filters are searched through `piece` a span at a time
// ahead of the lines, which are views of it (or, for a line that held a
// NUL, of other bytes, searched on their own). The piece must stay unchanged
// while its lines are classified. No file is looked at: a worker thread may
// classify the lines of a piece it holds.
void SearchAheadThrough(ListingState& listing, TextView piece);

// The separator rule, the first of the line rules: a line that begins with
// "----------" is passed on (Separator) when it differs from the listing's
// lastSeparator, which it becomes, and dropped when it is the same; any
// other line gives Keep, for the rules behind it to decide.
inline LineVerdict SeparatorVerdict(ListingState& listing, TextView line) {
  constexpr TextView kSeparatorMark = "----------";
  if (line.size() < kSeparatorMark.size() || line[0] != '-' ||
      std::memcmp(line.data(), kSeparatorMark.data(), kSeparatorMark.size()) != 0) {
    return LineVerdict::Keep;
  }
  // Passed on once per change; never filtered, cut or counted.
  if (line == TextView(listing.lastSeparator)) return LineVerdict::Drop;
  listing.lastSeparator.assign(line);
  return LineVerdict::Separator;
}

// Whether the spans of `rules` can be taken from a kept line: MidPart fails
// on a span start below 1 or a negative length.
inline bool SpansCanBeTaken(const LineRules& rules) {
  return rules.start1 >= 1 && rules.len1 >= 0 && rules.start2 >= 1 && rules.len2 >= 0;
}

// Classifies `line` (a changed separator line becomes the listing's
// lastSeparator). For a kept line `reduced` is set to the reduced text, in
// the listing's buffer, which the next kept line reuses; otherwise `reduced`
// is untouched. A span start below 1 raises kIllegalFunctionCall on a kept
// line, as does a reduced text past the text-value limit.
LineVerdict ClassifyAndReduce(const LineRules& rules, ListingState& listing, TextView line, TextView& reduced);

// ClassifyAndReduce without a raise, for a worker thread: a kept line that
// cannot be reduced gives LineVerdict::Keep with `failure` set to the number
// ClassifyAndReduce would raise, and `reduced` untouched; `failure` is left
// alone otherwise.
LineVerdict ClassifyQuietly(const LineRules& rules, ListingState& listing, TextView line, TextView& reduced,
                            uint16_t& failure);

// Cuts the first occurrence of each strip string out of the `length` bytes
// at `text`, in table order, in place (StripMarkers with stripCount), and
// returns the length left. kProbeRoom readable bytes must follow the text.
size_t StripReduced(const LineRules& rules, char* text, size_t length);
