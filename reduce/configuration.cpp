#include "reduce/configuration.h"

#include "program/program_numbers.h"
#include "program/run_state.h"
#include "support/base/errors.h"
#include "support/base/numbers.h"
#include "support/files/files.h"

namespace {

constexpr int kSettingCount = 7;

// The length of the span from `start` to the column written in `endSetting`,
// on reals: the end is not rounded before the subtraction.
int16_t SpanLength(const Text& endSetting, int16_t start) {
  long double end = ParseNumber(endSetting);
  return RoundToInt(end - start + 1);
}

}  // namespace

void LoadConfiguration(TextView fileName) {
  RunState& run = TheRunState();
  OpenFile(fileName, kConfigFile, FileMode::Input);

  // Settings: every line that is not a ";" comment, an empty one included.
  // There is no end test: a short file ends in ReadLine's
  // kInputPastEndOfFile.
  int index = 0;
  do {
    TextView line = ReadLine(kConfigFile);
    if (LeftPart(line, 1) != ";") {
      run.settings[index] = UpperCase(line);
      ++index;
    }
  } while (index != kSettingCount);

  // Entries: at least one line is read; the table limit is tested after
  // every line, whatever it was.
  run.filterCount = 0;
  run.stripCount = 0;
  do {
    TextView line = ReadLine(kConfigFile);
    TextView mark = LeftPart(line, 1);
    if (mark == "#") {
      run.filters[run.filterCount] = MakeText(RightPart(line, TextLength(line) - 1));
      ++run.filterCount;
    } else if (mark == "@") {
      run.stripLengths[run.stripCount] = TextLength(line) - 1;
      run.strips[run.stripCount] = MakeText(RightPart(line, run.stripLengths[run.stripCount]));
      ++run.stripCount;
    }
    if (run.filterCount == kMaxEntries + 1 || run.stripCount == kMaxEntries + 1) {
      RaiseErrorAbout(fileName, kTooManyEntries);
    }
  } while (!AtEndOfFile(kConfigFile));

  CloseFiles({kConfigFile});

  run.inName = run.settings[0];
  run.outName = run.settings[1];
  run.logName = run.settings[2];
  run.start1 = RoundToInt(ParseNumber(run.settings[3]));
  run.len1 = SpanLength(run.settings[4], run.start1);
  run.start2 = RoundToInt(ParseNumber(run.settings[5]));
  run.len2 = SpanLength(run.settings[6], run.start2);

  if (run.len1 < 0 || run.len2 < 0 || run.start1 == 0 || run.start2 == 0) {
    RaiseErrorAbout(fileName, kBadSpans);
  }
}
