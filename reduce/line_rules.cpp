#include "reduce/line_rules.h"
#include "reduce/line_rules_testing.h"

#include <algorithm>
#include <cstring>

#include "program/run_state.h"
#include "reduce/line_search.h"
#include "support/base/errors.h"
#include "support/base/move_bytes.h"
#include "support/files/files.h"

namespace {

// ListingState::aheadFile for a piece the caller holds (SearchAheadThrough).
constexpr int kHeldPiece = -1;

// Searches `line` for the filters. A line that is a view of the bytes
// searched ahead is looked up there; any other (the first of a piece, one
// that crossed a read or held a NUL) is searched on its own, and the search
// ahead starts over on the unread bytes behind it, for the lines that follow.
bool SearchFilters(const LineRules& rules, ListingState& listing, TextView line) {
  if (listing.aheadFile == 0) return AnyOccursIn(line, rules.filterSet);
  if (listing.aheadFile == kHeldPiece) {
    return PieceHolds(listing.ahead, line) ? AnyOccursInPiece(listing.ahead, rules.filterSet, line)
                                           : AnyOccursIn(line, rules.filterSet);
  }
  if (PiecesRead(listing.aheadFile) == listing.aheadPiece && PieceHolds(listing.ahead, line)) {
    return AnyOccursInPiece(listing.ahead, rules.filterSet, line);
  }
  bool found = AnyOccursIn(line, rules.filterSet);
  UnreadBytes unread = PeekUnread(listing.aheadFile);
  listing.aheadPiece = unread.piece;
  StartPiece(listing.ahead, unread.bytes);
  return found;
}

// JoinText(part1, part2) into `into`, which has room for a text value;
// returns its length, which the caller has checked.
size_t JoinInto(char* into, TextView part1, TextView part2) {
  size_t length = part1.size() + part2.size();
  MoveBytes(into, part1.data(), part1.size());
  MoveBytes(into + part1.size(), part2.data(), part2.size());
  return length;
}

// Cuts the first occurrence of each of strips[0..count-1] out of the
// `length` bytes at `text`, in table order, in place; returns the length
// left. `probed`: kProbeRoom readable bytes follow the text, so the strip
// probes may be tested on it first.
size_t StripBytes(const LineRules& rules, char* text, size_t length, int count, bool probed) {
  // The slot behind the last strip string is empty and would change nothing.
  // Until a string has been cut out the text is the one the probes were
  // tested on, and a string whose probe found nothing does not occur in it.
  const ProbeSet& probes = rules.stripProbes;
  probed = probed && count > 1 && probes.usable && count == probes.needles;
  uint32_t flagged = probed ? FlaggedProbes(TextView(text, length), probes) : ~uint32_t{0};
  for (int k = 0; k < count; ++k) {
    if (((flagged >> (probed ? probes.probeOf[k] : 0)) & 1) == 0) continue;
    int p = FindInLine(TextView(text, length), rules.strips[k]);
    if (p > 0) {
      flagged = ~uint32_t{0};
      // The match takes positions p .. p + w - 1; what stands behind it
      // closes up.
      size_t at = static_cast<size_t>(p - 1);
      size_t width = std::min(static_cast<size_t>(rules.stripLengths[k]), length - at);
      MoveBytes(text + at, text + at + width, length - at - width);
      length -= width;
    }
  }
  return length;
}

}  // namespace

void PrepareLineRules(LineRules& rules, const RunState& run) {
  static_assert(kMaxEntries <= NeedleSet::kMax, "every filter and strip table fits one search");
  rules.start1 = run.start1;
  rules.len1 = run.len1;
  rules.start2 = run.start2;
  rules.len2 = run.len2;
  rules.filters = run.filters;
  rules.filterCount = run.filterCount;
  rules.strips = run.strips;
  rules.stripLengths = run.stripLengths;
  rules.stripCount = run.stripCount;
  rules.filterSet = PrepareNeedles(rules.filters.data(), rules.filterCount);
  rules.stripProbes = PrepareProbes(rules.strips.data(), rules.stripCount);
  PrepareBlockNeedles(rules.filters.data(), rules.filterCount, rules.blockFilters, rules.lineFilters);
}

void StartSearchAhead(ListingState& listing, int number) {
  listing.aheadFile = number;
  listing.aheadPiece = 0;
  StartPiece(listing.ahead, TextView());
}

void StopSearchAhead(ListingState& listing) { StartSearchAhead(listing, 0); }

void SearchAheadThrough(ListingState& listing, TextView piece) {
  listing.aheadFile = kHeldPiece;
  listing.aheadPiece = 0;
  StartPiece(listing.ahead, piece);
}

LineVerdict ClassifyAndReduce(const LineRules& rules, ListingState& listing, TextView line, TextView& reduced) {
  uint16_t failure = 0;
  LineVerdict verdict = ClassifyQuietly(rules, listing, line, reduced, failure);
  if (failure != 0) RaiseError(failure);
  return verdict;
}

LineVerdict ClassifyQuietly(const LineRules& rules, ListingState& listing, TextView line, TextView& reduced,
                            uint16_t& failure) {
  if (LineVerdict verdict = SeparatorVerdict(listing, line); verdict != LineVerdict::Keep) return verdict;
  if (line.empty()) return LineVerdict::Drop;
  // A line in which a filter occurs is dropped; with no filters every line
  // is kept. An empty filter occurs in every non-empty line, which it drops.
  if (SearchFilters(rules, listing, line)) return LineVerdict::Drop;
  // MidPart fails on a span start below 1 (or a negative length), JoinText
  // on a reduced text past the text-value limit.
  if (!SpansCanBeTaken(rules)) {
    failure = kIllegalFunctionCall;
    return LineVerdict::Keep;
  }
  TextView part1 = MidPart(line, rules.start1, rules.len1);
  TextView part2 = MidPart(line, rules.start2, rules.len2);
  if (part1.size() + part2.size() > static_cast<size_t>(kTextLimit)) {
    failure = kIllegalFunctionCall;
    return LineVerdict::Keep;
  }
  char* text = listing.reducedBytes;
  reduced = TextView(text, StripBytes(rules, text, JoinInto(text, part1, part2), rules.stripCount, true));
  return LineVerdict::Keep;
}

size_t StripReduced(const LineRules& rules, char* text, size_t length) {
  return StripBytes(rules, text, length, rules.stripCount, true);
}

void StripMarkers(const LineRules& rules, Text& text, int count) {
  text.resize(StripBytes(rules, text.data(), text.size(), count, false));
}
