#include "reduce/line_rules.h"

#include <cstring>

#include "driver/run_state.h"
#include "support/errors.h"

namespace {

constexpr TextView kSeparatorMark = "----------";

bool IsSeparator(TextView line) {
  return line.size() >= kSeparatorMark.size() && memcmp(line.data(), kSeparatorMark.data(), kSeparatorMark.size()) == 0;
}

// True when some filter occurs in `line` (a non-empty line). An empty filter
// occurs in every non-empty line, so such a filter drops every line.
bool HitsFilter(const RunState& run, TextView line) {
  for (int i = 0; i < run.filterCount; ++i) {
    if (FindText(line, run.filters[i]) > 0) return true;
  }
  return false;
}

}  // namespace

LineVerdict ClassifyAndReduce(TextView line, Text& reduced) {
  RunState& run = Run();
  if (IsSeparator(line)) {
    // Passed on once per change; never filtered, cut or counted.
    if (line == TextView(run.lastSeparator)) return LineVerdict::Drop;
    run.lastSeparator.assign(line);
    return LineVerdict::Separator;
  }
  if (line.empty()) return LineVerdict::Drop;
  // The filter walk keeps a line once no filter occurs in it. A configuration
  // without filters keeps every line; the walk alone would keep none there.
  if (HitsFilter(run, line)) return LineVerdict::Drop;
  TextView part1 = MidPart(line, run.start1, run.len1);
  TextView part2 = MidPart(line, run.start2, run.len2);
  reduced.clear();
  AppendText(reduced, part1);
  AppendText(reduced, part2);
  StripMarkers(reduced, run.stripCount);
  return LineVerdict::Keep;
}

void StripMarkers(Text& text, int count) {
  const RunState& run = Run();
  // The slot behind the last strip string is empty and would change nothing.
  for (int k = 0; k < count; ++k) {
    int p = FindText(text, run.strips[k]);
    if (p > 0) {
      // The match takes positions p .. p + w - 1; what stands behind it
      // closes up, in place.
      text.erase(static_cast<size_t>(p - 1), static_cast<size_t>(run.stripLengths[k]));
    }
  }
}
