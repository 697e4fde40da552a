#include "report/panel.h"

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
// the byte count from column 56. Large counts must not start a new row (a
// tab or the fit rule would, over the next row's label): when the two
// figures do not fit those columns within the row, the byte figure follows
// the line figure after one blank, and what still passes column 80 is cut.
void FileRow(int row, TextView name, int64_t lines, int64_t bytes) {
  MoveCursor(row, 16);
  PrintItem(name);
  PrintTab(40);
  Text lineFigure = JoinText(JoinText(" (", NumberText(lines)), "Lines )");
  Text byteFigure = JoinText(JoinText("( ", NumberText(bytes)), "Bytes )");
  int width = ScreenWidth();
  int start = ScreenPosition();
  if (start + static_cast<int>(lineFigure.size()) <= 55 && 55 + static_cast<int>(byteFigure.size()) <= width) {
    PrintItem(lineFigure);
    PrintTab(56);
    PrintItem(byteFigure);
  } else {
    Text figures = JoinText(JoinText(lineFigure, " "), byteFigure);
    PrintItem(LeftPart(figures, width - start));
  }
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
