// ClassifyAndReduce and StripMarkers on arbitrary lines and tables: a kept
// line holds none of the filters, a reduced line is never longer than the
// two spans and is what a plain reading of the span and strip rules gives,
// a span start below 1 fails exactly on the lines that are kept, and
// separators are passed on once per change. The filters searched ahead
// through the lines joined by CRs give each line FindText's answer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "program/run_state.h"
#include "reduce/line_rules.h"
#include "reduce/line_search.h"
#include "support/base/errors.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

void Check(bool condition, const char* what) { fuzz::Check(condition, "line rules", what); }

// What of `line` the span from column `start` (1 or more) over `length`
// columns covers.
std::string SpanOf(const std::string& line, int start, int length) {
  if (static_cast<size_t>(start) > line.size()) return "";
  return line.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(length));
}

// The two spans joined, then each strip string's first occurrence cut out,
// in table order, from what the strip strings before it left.
std::string Reduced(const std::string& line, const RunState& run) {
  std::string text = SpanOf(line, run.start1, run.len1) + SpanOf(line, run.start2, run.len2);
  for (int k = 0; k < run.stripCount; ++k) {
    const std::string strip(run.strips[k]);
    size_t at = text.find(strip);
    if (!text.empty() && at != std::string::npos) text.erase(at, strip.size());
  }
  return text;
}

}  // namespace

// Input: four span bytes, a count byte (filters, strips), then the filter and
// strip texts and the lines, each ended by 0xFF.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  RunState& run = TheRunState();
  ClearTables(run);
  run.start1 = static_cast<int8_t>(data[0]);
  run.len1 = data[1] % 64;
  run.start2 = static_cast<int8_t>(data[2]);
  run.len2 = data[3] % 64;
  run.filterCount = (data[4] & 0x0F) % (kMaxEntries + 1);
  run.stripCount = (data[4] >> 4) % (kMaxEntries + 1);
  size_t at = 5;
  for (int i = 0; i < run.filterCount; ++i) run.filters[i] = fuzz::Field(bytes, at);
  for (int i = 0; i < run.stripCount; ++i) {
    run.strips[i] = fuzz::Field(bytes, at);
    run.stripLengths[i] = static_cast<int>(run.strips[i].size());
  }
  // The rules and a fresh listing record; static, as the record is large.
  static LineRules rules;
  PrepareLineRules(rules, run);
  static ListingState listing;
  listing.lastSeparator = "----------";

  // The filter search ahead through all lines joined by CRs, as the reader
  // leaves them in its buffer: each line's answer is FindText's.
  {
    size_t from = at;
    std::string piece;
    while (from < bytes.size()) {
      piece += fuzz::Field(bytes, from);
      piece += '\r';
    }
    static PieceSearch search;
    NeedleSet set = PrepareNeedles(run.filters.data(), run.filterCount);
    StartPiece(search, piece);
    for (size_t start = 0; start < piece.size();) {
      size_t end = piece.find('\r', start);
      TextView line(piece.data() + start, end - start);
      bool held = false;
      for (int i = 0; i < run.filterCount; ++i) held = held || FindText(line, run.filters[i]) > 0;
      if (PieceHolds(search, line)) Check(AnyOccursInPiece(search, set, line) == held, "search ahead");
      start = end + 1;
    }
  }

  TextView reduced;
  while (at < bytes.size()) {
    std::string line = fuzz::Field(bytes, at);
    std::string previousSeparator = listing.lastSeparator;
    LineVerdict verdict = LineVerdict::Drop;
    uint16_t error = 0;
    SetErrorTrap();
    try {
      verdict = ClassifyAndReduce(rules, listing, line, reduced);
    } catch (const TrappedError& raised) {
      ResumeAfterError();
      error = raised.number;
    }
    bool separator = line.compare(0, 10, "----------") == 0;
    bool held = false;
    for (int i = 0; i < run.filterCount; ++i) held = held || line.find(run.filters[i]) != std::string::npos;
    bool keep = !separator && !line.empty() && !held;
    bool badStart = run.start1 < 1 || run.start2 < 1;
    if (error != 0) {
      Check(error == 5 && keep && badStart, "only a kept line with a span start below 1 may fail, with 5");
      continue;
    }
    Check(!(keep && badStart), "a kept line with a span start below 1 did not fail");
    if (separator) {
      Check(verdict == (line != previousSeparator ? LineVerdict::Separator : LineVerdict::Drop), "separator");
      Check(listing.lastSeparator == (verdict == LineVerdict::Separator ? line : previousSeparator), "lastSeparator");
      continue;
    }
    Check(verdict != LineVerdict::Separator, "a line that is not a separator passed on as one");
    Check(listing.lastSeparator == previousSeparator, "a line that is not a separator changed lastSeparator");
    Check((verdict == LineVerdict::Keep) == keep, "kept exactly when no filter occurs in a non-empty line");
    if (verdict == LineVerdict::Keep) {
      Check(reduced.size() <= static_cast<size_t>(run.len1 + run.len2), "reduced line longer than the spans");
      Check(std::string(reduced) == Reduced(line, run), "reduced line differs from the span and strip rules");
    }
  }
  return 0;
}
