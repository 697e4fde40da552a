#include "reduce/reduce_listing.h"

#include "program/program_numbers.h"
#include "program/run_state.h"
#include "reduce/configuration.h"
#include "reduce/line_rules.h"
#include "report/banner.h"
#include "report/panel.h"
#include "report/run_log.h"
#include "support/base/clock.h"
#include "support/files/files.h"
#include "support/files/print.h"

namespace {

constexpr long kSecondsPerDay = 86400;

// "  *-* Appended: HH:MM On MM-DD-YYYY *-*", the time read before the date.
void WriteHeader() {
  Text time = TimeText();
  Text date = DateText();
  PrintTo(kOutputFile);
  PrintItem("  *-* Appended: ");
  PrintItem(LeftPart(time, 5));
  PrintItem(" On ");
  PrintItem(date);
  PrintItem(" *-*");
  PrintEnd();
}

// One line to the output listing.
void WriteLine(TextView line) {
  PrintTo(kOutputFile);
  PrintItem(line);
  PrintEnd();
}

}  // namespace

void ReduceListing(TextView tail) {
  RunState& run = Run();
  ShowBanner(2, 3, run.programName, run.versionText, tail);
  run.startSeconds = SecondsOfDay(TimeText());
  LoadConfiguration(JoinText(run.prefix, tail));
  PrepareLineRules();
  ShowFilters(run.filters, run.filterCount);

  OpenFile(run.inName, kInputFile, FileMode::Input);
  OpenFile(run.outName, kOutputFile, FileMode::Append);
  WriteHeader();
  SearchAhead(kInputFile);
  WatchReading(kInputFile);

  run.lastSeparator = "----------";
  run.InLines = 0;
  run.OutLines = 0;
  run.InBytes = 0;
  run.OutBytes = 0;
  // The line is a view into the file's buffer and the reduced text one into
  // the line rules' buffer, reused for every line: nothing is allocated per line.
  TextView reduced;
  do {
    TextView line = ReadLine(kInputFile);
    run.InLines += 1;
    run.InBytes += TextLength(line);
    switch (ClassifyAndReduce(line, reduced)) {
      case LineVerdict::Separator: WriteLine(line); break;
      case LineVerdict::Keep:
        run.OutLines += 1;
        run.OutBytes += TextLength(reduced);
        WriteLine(reduced);
        break;
      case LineVerdict::Drop: break;
    }
  } while (!AtEndOfFile(kInputFile));
  SearchAhead(0);
  CloseFiles({kInputFile, kOutputFile});

  // Whole seconds between the two times of day; a run past midnight ends on
  // the next day.
  run.endSeconds = SecondsOfDay(TimeText());
  if (run.endSeconds < run.startSeconds) run.endSeconds += kSecondsPerDay;
  ListingCounts counts{run.InLines, run.InBytes, run.OutLines, run.OutBytes};
  ShowStats(run.inName, run.outName, counts);
  if (!SameText(run.logName, "NONE")) AppendRunLog(run.inName, run.outName, run.logName, counts);
  PrintItem(static_cast<int64_t>(run.endSeconds - run.startSeconds));
  PrintItem("Seconds");
  PrintEnd();
}
