#include "reduce/reduce_listing.h"

#include <memory>

#include "program/program_numbers.h"
#include "program/run_state.h"
#include "reduce/configuration.h"
#include "reduce/line_rules.h"
#include "reduce/reduce_pieces.h"
#include "report/banner.h"
#include "report/panel.h"
#include "report/run_log.h"
#include "support/base/clock.h"
#include "support/files/files.h"
#include "support/files/piece_reading.h"
#include "support/files/print.h"

namespace {

constexpr long kSecondsPerDay = 86400;

// "  *-* Appended: HH:MM On MM-DD-YYYY *-*" to output `number`, the time
// read before the date.
void WriteHeader(int number) {
  Text time = TimeText();
  Text date = DateText();
  PrintTo(number);
  PrintItem("  *-* Appended: ");
  PrintItem(LeftPart(time, 5));
  PrintItem(" On ");
  PrintItem(date);
  PrintItem(" *-*");
  PrintEnd();
}

// One line to output `number`.
void WriteLine(int number, TextView line) {
  PrintTo(number);
  PrintItem(line);
  PrintEnd();
}

}  // namespace

// The line is a view into the input's buffer and the reduced text one into
// the listing's, reused for every line: nothing is allocated per line.
void ReduceLines(const LineRules& rules, ListingState& listing, int input, int output) {
  // A large listing, or one through a pipe, on the run's threads.
  if (WorkedInPieces(input) && WritesInBlocks(output)) {
    ReduceInPieces(rules, listing, input, output);
    return;
  }
  StartSearchAhead(listing, input);
  ListingCounts& counts = listing.counts;
  TextView reduced;
  do {
    TextView line = ReadLine(input);
    counts.InLines += 1;
    counts.InBytes += TextLength(line);
    switch (ClassifyAndReduce(rules, listing, line, reduced)) {
      case LineVerdict::Separator: WriteLine(output, line); break;
      case LineVerdict::Keep:
        counts.OutLines += 1;
        counts.OutBytes += TextLength(reduced);
        WriteLine(output, reduced);
        break;
      case LineVerdict::Drop: break;
    }
  } while (!AtEndOfFile(input));
  StopSearchAhead(listing);
}

void ReduceListing(TextView tail) {
  RunState& run = TheRunState();
  ShowBanner(2, 3, run.programName, run.versionText, tail);
  run.startSeconds = SecondsOfDay(TimeText());
  LoadConfiguration(JoinText(run.prefix, tail));
  LineRules rules;
  PrepareLineRules(rules, run);
  ShowFilters(run.filters, run.filterCount);

  OpenFile(run.inName, kInputFile, FileMode::Input);
  OpenFile(run.outName, kOutputFile, FileMode::Append);
  WriteHeader(kOutputFile);
  WatchReading(kInputFile);

  // A fresh record: lastSeparator "----------", the counts 0. The run-wide
  // record takes what it holds once the listing has been read. It is large
  // (the reduced text's buffer) and taken once per run from the heap, left
  // unfilled, so that only the bytes the lines use are ever touched.
  std::unique_ptr<ListingState> owned(new ListingState);
  ListingState& listing = *owned;
  ReduceLines(rules, listing, kInputFile, kOutputFile);
  CloseFiles({kInputFile, kOutputFile});
  run.lastSeparator = listing.lastSeparator;
  run.InLines = listing.counts.InLines;
  run.InBytes = listing.counts.InBytes;
  run.OutLines = listing.counts.OutLines;
  run.OutBytes = listing.counts.OutBytes;

  // Whole seconds between the two times of day; a run past midnight ends on
  // the next day.
  run.endSeconds = SecondsOfDay(TimeText());
  if (run.endSeconds < run.startSeconds) run.endSeconds += kSecondsPerDay;
  ShowStats(run.inName, run.outName, listing.counts);
  if (!SameText(run.logName, "NONE")) AppendRunLog(run.inName, run.outName, run.logName, listing.counts);
  PrintItem(static_cast<int64_t>(run.endSeconds - run.startSeconds));
  PrintItem("Seconds");
  PrintEnd();
}
