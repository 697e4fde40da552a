#include "report/banner.h"

#include "program/program_numbers.h"
#include "support/console/console.h"
#include "support/files/print.h"

namespace {

// The six lines of the box, in code page 437: corners C9 BB C8 BC, double
// lines CD and BA, the integral's top F4, stem B3 and bottom F5.
constexpr const char* kBoxLines[6] = {
    "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
    "\xBA \xF4        \xBA",
    "\xBA \xB3        \xBA",
    "\xBA \xB3        \xBA",
    "\xBA \xF5        \xBA",
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC",
};

}  // namespace

void ShowBanner(int row, int col, TextView programName, TextView versionText, TextView argument) {
  ClearScreen();
  SetColour(kBrightWhite, kBlack);
  MoveCursor(row, col);
  PrintItem(kBoxLines[0]);
  PrintEnd();
  for (int line = 1; line < 6; ++line) {
    MoveCursor(std::nullopt, col);
    PrintItem(kBoxLines[line]);
    PrintEnd();
  }
  SetColour(kYellow, kBlack);
  // The logo words just right of the glyph column, the captions further right.
  MoveCursor(row + 2, col + 3);
  PrintItem("arnholm");
  MoveCursor(std::nullopt, col + 15);
  PrintItem(programName);
  PrintItem(".EXE");
  PrintEnd();
  MoveCursor(std::nullopt, col + 3);
  PrintItem("ridgeon");
  MoveCursor(std::nullopt, col + 15);
  PrintItem("Version ");
  PrintItem(versionText);
  PrintEnd();
  MoveCursor(std::nullopt, col + 3);
  PrintItem("ollard");
  MoveCursor(std::nullopt, col + 15);
  PrintItem(argument);
  PrintEnd();
  MoveCursor(row + 7, 7);
}
