#include "reduce/line_rules.h"

#include <cstring>
#include <new>

#include "driver/run_state.h"
#include "reduce/line_search.h"
#include "support/errors.h"

namespace {

constexpr TextView kSeparatorMark = "----------";

// The run-wide record, looked up once: these rules run for every line.
RunState& run = Run();

bool IsSeparator(TextView line) {
  return line.size() >= kSeparatorMark.size() && memcmp(line.data(), kSeparatorMark.data(), kSeparatorMark.size()) == 0;
}

// `reduced` = JoinText(part1, part2), in the reused buffer: 5 past the
// text-value limit, 14 when the buffer cannot grow.
void JoinInto(Text& reduced, TextView part1, TextView part2) {
  size_t length = part1.size() + part2.size();
  if (length > static_cast<size_t>(kTextLimit)) RaiseError(5);
  try {
    reduced.clear();
    reduced.append(part1);
    reduced.append(part2);
  } catch (const std::bad_alloc&) {
    RaiseError(14);
  }
}

}  // namespace

LineVerdict ClassifyAndReduce(TextView line, Text& reduced) {
  if (IsSeparator(line)) {
    // Passed on once per change; never filtered, cut or counted.
    if (line == TextView(run.lastSeparator)) return LineVerdict::Drop;
    run.lastSeparator.assign(line);
    return LineVerdict::Separator;
  }
  if (line.empty()) return LineVerdict::Drop;
  // The filter walk keeps a line once no filter occurs in it. A configuration
  // without filters keeps every line; the walk alone would keep none there.
  // An empty filter occurs in every non-empty line and keeps none.
  if (AnyOccursIn(line, run.filters.data(), run.filterCount)) return LineVerdict::Drop;
  TextView part1 = MidPart(line, run.start1, run.len1);
  TextView part2 = MidPart(line, run.start2, run.len2);
  JoinInto(reduced, part1, part2);
  StripMarkers(reduced, run.stripCount);
  return LineVerdict::Keep;
}

void StripMarkers(Text& text, int count) {
  // The slot behind the last strip string is empty and would change nothing.
  for (int k = 0; k < count; ++k) {
    int p = FindInLine(text, run.strips[k]);
    if (p > 0) {
      // The match takes positions p .. p + w - 1; what stands behind it
      // closes up, in place.
      text.erase(static_cast<size_t>(p - 1), static_cast<size_t>(run.stripLengths[k]));
    }
  }
}
