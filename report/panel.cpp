#include "report/panel.h"

#include <algorithm>

#include "program/program_numbers.h"
#include "support/base/numbers.h"
#include "support/base/text.h"
#include "support/console/console.h"
#include "support/files/print.h"

void ShowFilters(std::span<const Text> slots, int count) {
  SetColour(kYellow, kBlack);
  MoveCursor(9, 7);
  PrintItem("Filters:");
  SetColour(kWhite, kBlack);
  // Four to a row; the slots behind the last filter are empty, so a short
  // last row shows blanks in their place.
  for (int i = 0; i <= count - 1; i += 4) {
    PrintTab(16);
    PrintItem(slots[i]);
    PrintTab(30);
    PrintItem(slots[i + 1]);
    PrintTab(44);
    PrintItem(slots[i + 2]);
    PrintTab(58);
    PrintItem(slots[i + 3]);
    PrintEnd();
  }
}

namespace {

// One file row: the name from column 16, the line count from column 40 and
// the byte count from column 56. Figures too long for those columns move
// only as far as they must: the byte figure one blank behind the line
// figure; when it would pass column 80, it ends there instead, and the line
// figure moves left where that leaves it less than one blank. So the row
// holds any count whole. Where the name leaves too little room for them,
// the tab to the line figure goes a row down, as it does behind a name past
// column 40; from there (column 20 at the least) every count fits.
void FileRow(int row, TextView name, int64_t lines, int64_t bytes) {
  MoveCursor(row, 16);
  PrintItem(name);
  Text lineFigure = JoinText(JoinText(" (", NumberText(lines)), "Lines )");
  Text byteFigure = JoinText(JoinText("( ", NumberText(bytes)), "Bytes )");
  int lineLength = static_cast<int>(lineFigure.size());
  int byteLength = static_cast<int>(byteFigure.size());
  int width = ScreenWidth();
  int lineStart = 40;
  // Behind a line figure that ends at column 55 the byte figure stands at
  // 56 directly, as the tab puts it.
  int byteStart = lineStart + lineLength <= 56 ? 56 : lineStart + lineLength + 1;
  if (byteStart + byteLength - 1 > width) {
    byteStart = width + 1 - byteLength;
    lineStart = std::min(40, byteStart - 1 - lineLength);
  }
  PrintTab(lineStart);
  PrintItem(lineFigure);
  PrintTab(byteStart);
  PrintItem(byteFigure);
  PrintEnd();
}

}  // namespace

int16_t ReductionPercent(int64_t before, int64_t after) {
  long double share = RealDivide(static_cast<long double>(before - after), static_cast<long double>(before));
  return RoundToInt(share * 100);
}

void ShowStats(TextView inName, TextView outName, const ListingCounts& counts) {
  SetColour(kYellow, kBlack);
  PrintItem("");
  PrintEnd();
  PrintTab(4);
  PrintItem("   RawFile: ");
  PrintEnd();
  PrintTab(4);
  PrintItem("  TrimFile: ");
  PrintEnd();
  PrintTab(4);
  PrintItem("Misc Stats:");
  PrintEnd();
  SetColour(kWhite, kBlack);
  int r = CursorRow();
  FileRow(r - 3, inName, counts.InLines, counts.InBytes);
  FileRow(r - 2, outName, counts.OutLines, counts.OutBytes);

  int16_t lineCut = ReductionPercent(counts.InLines, counts.OutLines);
  MoveCursor(r - 1, 45);
  PrintItem(static_cast<int32_t>(lineCut));
  PrintItem("%  ");
  // A listing of empty lines only has no bytes to reduce: 0 per cent, where
  // the division would be 0 / 0.
  int16_t byteCut = counts.InBytes == 0 ? 0 : ReductionPercent(counts.InBytes, counts.OutBytes);
  PrintTab(61);
  PrintItem(static_cast<int32_t>(byteCut));
  PrintItem("%  ");
  PrintEnd();
  MoveCursor(r - 1, 15);
}
