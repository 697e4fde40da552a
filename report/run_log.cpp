#include "report/run_log.h"

#include <cstdint>

#include "program/program_numbers.h"
#include "support/base/clock.h"
#include "support/files/files.h"
#include "support/files/print.h"

namespace {

// One counts line: the label and name, then lines and bytes in number form.
void CountsLine(const char* label, TextView name, int64_t lines, int64_t bytes) {
  PrintTo(kRunLogFile);
  PrintItem(label);
  PrintItem(name);
  PrintItem(lines);
  PrintItem("Lines ");
  PrintItem(bytes);
  PrintItem(" Bytes");
  PrintEnd();
}

}  // namespace

void AppendRunLog(TextView inName, TextView outName, TextView logName, const ListingCounts& counts) {
  OpenFile(logName, kRunLogFile, FileMode::Append);
  // The date is read before the time.
  Text date = DateText();
  Text time = TimeText();
  PrintTo(kRunLogFile);
  PrintItem("===");
  PrintItem(date);
  PrintItem(" @ ");
  PrintItem(time);
  PrintEnd();
  CountsLine(" InFile: ", inName, counts.InLines, counts.InBytes);
  CountsLine("OutFile: ", outName, counts.OutLines, counts.OutBytes);
  CloseFiles({kRunLogFile});
}
