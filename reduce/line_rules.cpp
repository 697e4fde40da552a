#include "reduce/line_rules.h"

#include <algorithm>
#include <cstring>

#include "program/run_state.h"
#include "reduce/line_search.h"
#include "support/base/errors.h"
#include "support/base/move_bytes.h"
#include "support/files/files.h"

namespace {

constexpr TextView kSeparatorMark = "----------";

// The run-wide record, looked up once: these rules run for every line.
RunState& run = Run();

// The filter table made ready for the search of every line.
NeedleSet filterSet;

// The input whose unread bytes the filters are searched through ahead of
// the lines (0: none), and that search, for the piece read last.
int aheadFile = 0;
uint64_t aheadPiece = 0;
PieceSearch ahead;

// Whether a filter occurs in `line`. A line that is a view of the bytes
// searched ahead is looked up there; any other (the first of a piece, one
// that crossed a read or held a NUL) is searched on its own, and the unread
// bytes behind it are taken for the lines that follow.
bool FilterOccursIn(TextView line) {
  if (aheadFile == 0) return AnyOccursIn(line, filterSet);
  if (PiecesRead(aheadFile) == aheadPiece && PieceHolds(ahead, line)) return AnyOccursInPiece(ahead, filterSet, line);
  bool found = AnyOccursIn(line, filterSet);
  UnreadBytes unread = PeekUnread(aheadFile);
  aheadPiece = unread.piece;
  StartPiece(ahead, unread.bytes);
  return found;
}

bool IsSeparator(TextView line) {
  return line.size() >= kSeparatorMark.size() && memcmp(line.data(), kSeparatorMark.data(), kSeparatorMark.size()) == 0;
}

// The reduced text of the last kept line, which never outgrows a text value,
// and room behind it for the strip probes' loads.
char reducedBytes[kTextLimit + kProbeRoom];

// The strip table's probes, when it has several strings: the strings whose
// probe is not flagged in a text are not searched for in it.
ProbeSet stripProbes;

// JoinText(part1, part2) into reducedBytes; returns its length. 5 past the
// text-value limit.
size_t JoinInto(TextView part1, TextView part2) {
  size_t length = part1.size() + part2.size();
  if (length > static_cast<size_t>(kTextLimit)) RaiseError(kIllegalFunctionCall);
  MoveBytes(reducedBytes, part1.data(), part1.size());
  MoveBytes(reducedBytes + part1.size(), part2.data(), part2.size());
  return length;
}

// Cuts the first occurrence of each of strips[0..count-1] out of the
// `length` bytes at `text`, in table order, in place; returns the length
// left.
size_t StripIn(char* text, size_t length, int count) {
  // The slot behind the last strip string is empty and would change nothing.
  // Until a string has been cut out the text is the one the probes were
  // tested on, and a string whose probe found nothing does not occur in it.
  const bool probed = text == reducedBytes && count > 1 && stripProbes.usable && count == stripProbes.needles;
  uint32_t flagged = probed ? FlaggedProbes(TextView(text, length), stripProbes) : ~uint32_t{0};
  for (int k = 0; k < count; ++k) {
    if (((flagged >> (probed ? stripProbes.probeOf[k] : 0)) & 1) == 0) continue;
    int p = FindInLine(TextView(text, length), run.strips[k]);
    if (p > 0) {
      flagged = ~uint32_t{0};
      // The match takes positions p .. p + w - 1; what stands behind it
      // closes up.
      size_t at = static_cast<size_t>(p - 1);
      size_t width = std::min(static_cast<size_t>(run.stripLengths[k]), length - at);
      MoveBytes(text + at, text + at + width, length - at - width);
      length -= width;
    }
  }
  return length;
}

}  // namespace

void PrepareLineRules() {
  static_assert(kMaxEntries <= NeedleSet::kMax, "every filter and strip table fits one search");
  filterSet = PrepareNeedles(run.filters.data(), run.filterCount);
  stripProbes = PrepareProbes(run.strips.data(), run.stripCount);
  SearchAhead(0);
}

void SearchAhead(int number) {
  aheadFile = number;
  aheadPiece = 0;
  StartPiece(ahead, TextView());
}

LineVerdict ClassifyAndReduce(TextView line, TextView& reduced) {
  if (IsSeparator(line)) {
    // Passed on once per change; never filtered, cut or counted.
    if (line == TextView(run.lastSeparator)) return LineVerdict::Drop;
    run.lastSeparator.assign(line);
    return LineVerdict::Separator;
  }
  if (line.empty()) return LineVerdict::Drop;
  // A line in which a filter occurs is dropped; with no filters every line
  // is kept. An empty filter occurs in every non-empty line, which it drops.
  if (FilterOccursIn(line)) return LineVerdict::Drop;
  TextView part1 = MidPart(line, run.start1, run.len1);
  TextView part2 = MidPart(line, run.start2, run.len2);
  reduced = TextView(reducedBytes, StripIn(reducedBytes, JoinInto(part1, part2), run.stripCount));
  return LineVerdict::Keep;
}

void StripMarkers(Text& text, int count) { text.resize(StripIn(text.data(), text.size(), count)); }
