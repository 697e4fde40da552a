// A small program of console operations for the terminal screen tests: it
// draws one of a few scenes through the console and the print list, writes
// the console's grid to "grid.txt" in its working directory and ends as the
// program does, through ExitProgram.
//
//   console_screen screen   glyphs, colours, a box, wraps, tabs, cursor codes, scrolls
//   console_screen inline   two lines without a clear, as an empty tail's termination does
//   console_screen wait     a clear, a marker and a move, then it waits for a signal (pid in "pid")
//   console_screen device NAME   a clear, then the lines of "lines.txt" printed to file NAME (appended)
//   console_screen prompt   an error raised before the trap is armed: the report and the key prompt
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/base/errors.h"
#include "support/console/console.h"
#include "support/console/console_testing.h"
#include "support/files/files.h"
#include "support/files/print.h"
#include "support/runtime/runtime.h"

namespace {

void DumpGrid() {
  FILE* out = fopen("grid.txt", "w");
  if (out == nullptr) return;
  fprintf(out, "cursor %d %d\n", ConsoleRow(), CursorColumn());
  for (int row = 1; row <= kScreenHeight; ++row) {
    for (int column = 1; column <= kScreenWidth; ++column) fprintf(out, "%02X", CellAt(row, column).code);
    fputc(' ', out);
    for (int column = 1; column <= kScreenWidth; ++column) fprintf(out, "%02X", CellAt(row, column).attribute);
    fputc('\n', out);
  }
  fclose(out);
}

bool IsControlCode(int code) { return code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31); }

// Laid out three rows low: the three scrolls at the end move every row up
// by three, and rows 1-3 ("lost") leave the screen.
void Screen() {
  SetColour(7, 0);
  ClearScreen();
  for (int row = 1; row <= 3; ++row) {
    MoveCursor(row, 2 * row);
    PrintItem("lost");
  }
  // Every code that is not a control code, 64 to a row, in four colourings.
  std::string glyphs;
  for (int code = 0; code < 256; ++code) {
    if (!IsControlCode(code)) glyphs += static_cast<char>(code);
  }
  const int colours[4][2] = {{7, 0}, {14, 1}, {15, 4}, {26, 13}};
  for (int part = 0; part < 4; ++part) {
    SetColour(colours[part][0], colours[part][1]);
    MoveCursor(4 + part, 1);
    PrintItem(TextView(glyphs).substr(static_cast<size_t>(part) * 64, 64));
  }
  // All foregrounds on black, then the blinking ones on backgrounds 8-15.
  MoveCursor(8, 1);
  for (int foreground = 0; foreground < 32; ++foreground) {
    SetColour(foreground, foreground < 16 ? 0 : 8 + (foreground & 7));
    PrintItem(foreground < 16 ? "F" : "b");
  }
  MoveCursor(9, 1);
  for (int background = 0; background < 16; ++background) {
    SetColour(15, background);
    PrintItem("bg");
  }
  // A box of the banner's drawing characters, drawn as the banner is.
  SetColour(15, 0);
  MoveCursor(11, 3);
  PrintItem("\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
  PrintEnd();
  for (const char* line : {"\xBA \xF4        \xBA", "\xBA \xB3        \xBA", "\xBA \xF5        \xBA"}) {
    MoveCursor(std::nullopt, 3);
    PrintItem(line);
    PrintEnd();
  }
  MoveCursor(std::nullopt, 3);
  PrintItem("\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
  SetColour(14, 0);
  MoveCursor(13, 6);
  PrintItem("arnholm");
  MoveCursor(std::nullopt, 18);
  PrintItem("Pareline.EXE");
  // Program text holding ESC and other control-looking bytes shows glyphs.
  MoveCursor(15, 20);
  static const char kControlLooking[] = "esc\x1B[31mX del\x7F nul\x00!";
  PrintItem(TextView(kControlLooking, sizeof kControlLooking - 1));
  // A long item that wraps from row 17 to 18, tabs, and the cursor codes.
  SetColour(10, 0);
  MoveCursor(17, 1);
  PrintItem(std::string(70, '.') + "wrapping text");
  MoveCursor(19, 3);
  PrintItem("a\tb\tc");
  MoveCursor(20, 10);
  PrintItem(
      "A\x1E"
      "B\x1F\x1F"
      "C\x1D\x1D"
      "D\x1C\x1C\x1C"
      "E");
  // Row 25, then scrolls of rows 1-24 that leave it alone.
  SetColour(12, 0);
  MoveCursor(25, 10);
  PrintItem("bottom row");
  SetColour(11, 1);
  MoveCursor(24, 1);
  PrintItem("scroll one");
  PrintEnd();
  PrintItem("scroll two");
  PrintEnd();
  MoveCursor(25, 30);
  PrintItem("more");
  PrintEnd();
  PrintItem("end");
}

void Inline() {
  PrintItem("first line");
  PrintEnd();
  SetColour(14, 0);
  PrintTab(23);
  PrintItem("Program Termination Error Code: ");
  SetColour(15, 0);
  PrintItem(" 101 ");
  PrintEnd();
  Beep();
}

[[noreturn]] void Wait() {
  SetColour(7, 0);
  ClearScreen();
  SetColour(14, 1);
  MoveCursor(3, 5);
  PrintItem("waiting");
  MoveCursor(10, 20);  // the console position, away from the last cell drawn
  DumpGrid();
  FILE* out = fopen("pid.tmp", "w");
  if (out != nullptr) {
    fprintf(out, "%d\n", static_cast<int>(getpid()));
    fclose(out);
    rename("pid.tmp", "pid");
  }
  // Until the signal the test sends; one left alone ends after ten minutes.
  alarm(600);
  for (;;) pause();
}

// Each line of lines.txt (LF-ended) printed to `name`, opened for append as
// file 3, through the print list.
void Device(const char* name) {
  SetColour(7, 0);
  ClearScreen();
  SetColour(14, 1);
  FILE* in = fopen("lines.txt", "rb");
  if (in == nullptr) return;
  SetErrorTrap();
  try {
    OpenFile(name, 3, FileMode::Append);
    std::string line;
    for (int c; (c = fgetc(in)) != EOF;) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      PrintTo(3);
      PrintItem(line);
      PrintEnd();
      line.clear();
    }
    CloseFiles();
  } catch (const TrappedError& error) {
    fclose(in);
    DumpGrid();
    ExitProgram(error.number);
  }
  fclose(in);
}

}  // namespace

int main(int argc, char** argv) {
  StartRun(1, argv);
  std::string scene = argc > 1 ? argv[1] : "";
  if (scene == "screen") {
    Screen();
  } else if (scene == "inline") {
    Inline();
  } else if (scene == "wait") {
    Wait();
  } else if (scene == "device" && argc > 2) {
    Device(argv[2]);
  } else if (scene == "prompt") {
    SetColour(7, 0);
    ClearScreen();
    PrintItem("before the report");
    RaiseError(5);
  } else {
    return 2;
  }
  DumpGrid();
  ExitProgram(0);
}
