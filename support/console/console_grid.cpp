// The grid: 80 x 25 cells with a cursor, colours and a scroll area of rows
// 1-24, and the console's public operations on it. What the grid holds is
// drawn by the terminal view (console_view.cpp), or, with standard output
// redirected, printed bytes go to it as they are.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/base/errors.h"
#include "support/base/run_settings.h"
#include "support/console/console.h"
#include "support/console/console_state.h"
#include "support/console/console_testing.h"
#include "support/host/host_io.h"

namespace console_internal {
namespace {

void BlankRow(int row) {
  for (int column = 1; column <= kWidth; ++column) {
    Cell(row, column) = ScreenCell{kBlank, console.attribute};
    console.known[row - 1][column - 1] = true;
  }
  MarkRow(row);
}

// Rows 2 to 24 move up to rows 1 to 23, row 24 becomes blank; row 25 stays.
void ScrollArea() {
  memmove(&console.cells[kScrollTop - 1], &console.cells[kScrollTop],
          sizeof console.cells[0] * (kScrollBottom - kScrollTop));
  memmove(&console.known[kScrollTop - 1], &console.known[kScrollTop],
          sizeof console.known[0] * (kScrollBottom - kScrollTop));
  BlankRow(kScrollBottom);
  for (int row = kScrollTop; row < kScrollBottom; ++row) MarkRow(row);
  ViewScrolled();
}

// The next-row step: column 1 of the following row, scrolling rows 1-24 when
// there is none in the scroll area.
void NextRowStep() {
  console.column = 1;
  if (console.row == kHeight) {
    console.row = kScrollBottom;
    ScrollArea();
  } else if (console.row != kScrollBottom) {
    ++console.row;
  } else {
    ScrollArea();
  }
}

// An ordinary character: the pending wrap first, then the cell.
void StoreCharacter(uint8_t code) {
  if (console.column > kWidth) NextRowStep();
  Cell(console.row, console.column) = ScreenCell{code, console.attribute};
  console.known[console.row - 1][console.column - 1] = true;
  MarkRow(console.row);
  ++console.column;
}

bool IsControlCode(uint8_t code) {
  return code == 7 || code == 9 || code == 10 || code == 11 || code == 12 || code == 13 || (code >= 28 && code <= 31);
}

void ClearGrid() {
  for (int row = 1; row <= kHeight; ++row) BlankRow(row);
  console.row = 1;
  console.column = 1;
}

void DoControlCode(uint8_t code) {
  bool inScrollArea = console.row >= kScrollTop && console.row <= kScrollBottom;
  switch (code) {
    case 7:
      Render();
      console.out += '\a';
      break;
    case 9:
      StoreCharacter(kBlank);
      while ((console.column - 1) % 8 != 0) StoreCharacter(kBlank);
      break;
    case 10:
    case 13: NextRowStep(); break;
    case 11:
      console.row = kScrollTop;
      console.column = 1;
      break;
    case 12:
      ClearTerminal();
      ClearGrid();
      break;
    case 28:
      if (console.column + 1 <= kWidth) {
        ++console.column;
      } else if (inScrollArea && console.row < kScrollBottom) {
        ++console.row;
        console.column = 1;
      } else {
        console.column = kWidth;
      }
      break;
    case 29:
      if (console.column > 1) {
        --console.column;
      } else if (inScrollArea && console.row > kScrollTop) {
        --console.row;
        console.column = kWidth;
      }
      break;
    case 30:
      if (inScrollArea && console.row > kScrollTop) --console.row;
      break;
    case 31:
      if (inScrollArea && console.row < kScrollBottom) ++console.row;
      break;
    default: break;
  }
}

// ---- Redirected output -------------------------------------------------------

// A line end of the redirected stream: CR LF, or LF alone when the run's
// text files end their lines so.
void StreamLineEnd() {
  if (CurrentRunSettings().lineEnds == LineEnds::Lf) {
    console.out += '\n';
  } else {
    console.out += "\r\n";
  }
  console.streamPosition = 0;
}

void StreamBytes(TextView bytes) {
  for (char byte : bytes) {
    uint8_t code = static_cast<uint8_t>(byte);
    switch (code) {
      case 0: ++console.streamPosition; break;
      case 10:
      case 13: StreamLineEnd(); break;
      case 11:
      case 12:
        console.out += byte;
        console.streamPosition = 0;
        break;
      case 9:
        console.out += byte;
        console.streamPosition = (console.streamPosition / 8 + 1) * 8;
        break;
      default:
        console.out += byte;
        ++console.streamPosition;
        break;
    }
  }
}

// At the first screen operation on a terminal: the console starts in the
// column where the terminal's cursor stands, so text in front of it stays.
// On the terminal's last row, behind text, the console starts on the row
// above instead and the rows above the last move up by one at once, so the
// last row keeps its text and the program writes above it; from then on the
// grid's row 25 is the terminal's last row. A clear needs none of this.
void TakeStartPosition(bool clearing) {
  if (!console.terminal || console.left || console.startTaken) return;
  console.startTaken = true;
  if (clearing) return;
  int row = 0;
  int column = 0;
  if (!AskTerminalCursor(row, column)) {
    StartOnANewLine();
    Finish();
    return;
  }
  ReadViewSize();
  if (row == console.viewRows && column > 1 && row >= 2) {
    console.column = column <= kWidth ? column : kWidth;
    console.anchored = true;
    ScrollArea();
  } else {
    console.column = column <= kWidth ? column : kWidth;
    console.cursor.column = column;
  }
  Finish();
}

void ResetState(int fd, bool terminal) {
  console.row = kStartRow;
  console.column = 1;
  console.foreground = 7;
  console.background = 0;
  console.attribute = 0x07;
  for (int row = 1; row <= kHeight; ++row) {
    for (int column = 1; column <= kWidth; ++column) Cell(row, column) = ScreenCell{kBlank, 0x07};
  }
  ResetView(fd, terminal);
  ResetHandBack();
  ResetStandardErrorLines();
}

}  // namespace
}  // namespace console_internal

using namespace console_internal;

void StartConsole() {
  HostCallsOf calls("console");
  bool terminal = HostIsTerminal(STDOUT_FILENO) == 1;
  ResetState(STDOUT_FILENO, terminal);
  CatchEndingSignals();
  if (terminal) {
    ReadViewSize();
    atexit(FinishConsole);
  }
}

void ResetConsole(int fd, bool terminal) { ResetState(fd, terminal); }

void SetColour(std::optional<int> foreground, std::optional<int> background) {
  Busy busy;
  if (foreground && (*foreground < 0 || *foreground > 31)) RaiseError(kIllegalFunctionCall);
  if (background && (*background < 0 || *background > 15)) RaiseError(kIllegalFunctionCall);
  TakeStartPosition(false);
  if (foreground) console.foreground = *foreground;
  if (background) console.background = *background;
  console.attribute = static_cast<uint8_t>((console.foreground & 15) | ((console.background & 7) << 4) |
                                           (console.foreground >= 16 ? 0x80 : 0));
}

void MoveCursor(std::optional<int> row, std::optional<int> column) {
  Busy busy;
  if (row && (*row < 1 || *row > kHeight)) RaiseError(kIllegalFunctionCall);
  if (column && (*column < 1 || *column > kWidth)) RaiseError(kIllegalFunctionCall);
  TakeStartPosition(false);
  if (row) console.row = *row;
  if (column) console.column = *column;
  HideTerminalCursor();
  Finish();
}

int CursorRow() {
  if (console.column <= kWidth) return console.row;
  return console.row >= kScrollBottom ? kScrollBottom : console.row + 1;
}

void ClearScreen() {
  Busy busy;
  TakeStartPosition(true);
  if (console.terminal) {
    HideTerminalCursor();
    ClearTerminal();
  }
  ClearGrid();
  Finish();
}

void Beep() {
  Busy busy;
  Render();
  console.out += '\a';
  Finish();
}

int ScreenPosition() { return console.terminal ? console.column - 1 : console.streamPosition; }

int ScreenWidth() { return kWidth; }

void ScreenWrite(TextView bytes) {
  Busy busy;
  if (bytes.empty()) return;
  if (!console.terminal) {
    StreamBytes(bytes);
    Finish();
    return;
  }
  TakeStartPosition(false);
  HideTerminalCursor();
  size_t count = bytes.size();
  bool plain = console.column + static_cast<int>(count) - 1 <= kWidth;
  for (size_t i = 0; plain && i < count; ++i) plain = static_cast<uint8_t>(bytes[i]) >= 32;
  if (plain) {
    // Fits the rest of the row and holds no control code: one pass, one
    // cursor update.
    ScreenCell* cell = &Cell(console.row, console.column);
    bool* known = &console.known[console.row - 1][console.column - 1];
    for (size_t i = 0; i < count; ++i) {
      cell[i] = ScreenCell{static_cast<uint8_t>(bytes[i]), console.attribute};
      known[i] = true;
    }
    MarkRow(console.row);
    console.column += static_cast<int>(count);
  } else {
    for (char byte : bytes) {
      uint8_t code = static_cast<uint8_t>(byte);
      if (IsControlCode(code)) {
        DoControlCode(code);
      } else {
        StoreCharacter(code);
      }
    }
  }
  Finish();
}

void ScreenLineEnd() {
  Busy busy;
  if (!console.terminal) {
    StreamLineEnd();
    Flush();
    return;
  }
  TakeStartPosition(false);
  HideTerminalCursor();
  NextRowStep();
  Finish();
}

ScreenCell CellAt(int row, int column) { return Cell(row, column); }

int ConsoleRow() { return console.row; }

int CursorColumn() { return console.column; }

uint8_t CurrentAttribute() { return console.attribute; }

bool ConsoleRedirected() { return !console.terminal; }
