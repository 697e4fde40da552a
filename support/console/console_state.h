// The console's own record and the procedures its four parts share.
// Internal to the console (support/console/console*.cpp); callers use
// support/console/console.h.
//
// The parts: the grid (console_grid.cpp) holds the cells, the cursor and
// the colours and carries the public operations; the terminal view
// (console_view.cpp) brings a terminal in line with the grid, or writes the
// redirected stream; the signal hand-back (console_signals.cpp) gives the
// terminal back when a signal ends or stops the run; the lines of standard
// error (console_standard_error.cpp) are kept off the drawn screen.
#pragma once

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "support/base/text.h"
#include "support/console/console.h"
#include "support/host/host_io.h"

namespace console_internal {

constexpr int kWidth = kScreenWidth;
constexpr int kHeight = kScreenHeight;
constexpr int kScrollTop = 1;
constexpr int kScrollBottom = kHeight - 1;
constexpr int kStartRow = kHeight - 1;
constexpr uint8_t kBlank = 32;

// What the terminal is known to show in a cell. `look` is the attribute the
// cell was drawn in, kDefaultLook after the terminal's own clear, or
// kUnknownLook when nothing is known (never drawn, or out of view).
constexpr uint16_t kDefaultLook = 0x100;
constexpr uint16_t kUnknownLook = 0xFFFF;
struct ShownCell {
  uint8_t code;
  uint16_t look;
};

// Where the terminal's cursor stands. Before the first clear `line` counts
// terminal lines from the line the program started on (0), downwards;
// `lowestLine` is the lowest line reached so far, below which a line must
// be made with a line feed. After the first clear `line` is the terminal
// row (1 = top). `column` is 1-based; 0 when unknown (a wrap pending in the
// terminal, or never placed).
struct TerminalCursor {
  int line = 0;
  int column = 0;
  int lowestLine = 0;
};

// What the terminal's row 25 shows apart from the grid: the progress of a
// reading, or a wait told of on standard error.
enum class RowApart { None, Progress, Wait };

// The bytes waiting for the terminal are written out before they pass this
// count, so their buffer keeps the size reserved at start: drawing never
// asks for memory, not even for a redraw from a signal handler.
constexpr size_t kOutReserve = 16384;
constexpr size_t kOutFlushAt = kOutReserve - 256;

// The console: the grid (the authority), its cursor and colours, and what
// is needed to keep the terminal's view of it, or the redirected stream.
struct ConsoleState {
  ScreenCell cells[kHeight][kWidth];
  int row = kStartRow;
  int column = 1;  // kWidth + 1 while a wrap is pending
  int foreground = 7;
  int background = 0;
  uint8_t attribute = 0x07;

  int fd = STDOUT_FILENO;
  bool terminal = false;   // false: standard output is redirected
  int streamPosition = 0;  // redirected: bytes since the last line end

  // The terminal view.
  bool known[kHeight][kWidth];  // the program has set this cell (written, blanked, scrolled in)
  ShownCell shown[kHeight][kWidth];
  bool dirty[kHeight];
  bool cleared = false;         // the first clear has been made: grid rows are terminal rows
  int lineOffset = -kStartRow;  // before the first clear: terminal line of grid row r is r + lineOffset
  TerminalCursor cursor;
  uint16_t look = kUnknownLook;  // the terminal's current colours
  bool cursorHidden = false;
  bool viewUsed = false;    // something was sent to the terminal
  bool left = false;        // the terminal has been handed back (exit or report)
  bool startTaken = false;  // the start position has been taken (at the first screen operation)
  bool anchored = false;    // started on the terminal's last row: grid row 25 stays on it, and a
                            // scroll of the grid is the terminal's scroll of the rows above it
  int viewRows = kHeight;
  int viewColumns = kWidth;
  bool handedBackMidLine = false;  // the hand-back left the terminal's cursor behind text on its line

  // Row 25 of the terminal shown apart from the grid, and its text.
  RowApart apart = RowApart::None;
  char apartText[kWidth];
  int apartLength = 0;

  Text out;  // bytes waiting for the next flush
};

extern ConsoleState console;

inline ScreenCell& Cell(int row, int column) { return console.cells[row - 1][column - 1]; }
inline void MarkRow(int row) { console.dirty[row - 1] = true; }

// ---- The terminal view (console_view.cpp) ----

// Writes all of `bytes` to `fd`; false when a write failed (the rest is
// not written).
bool WriteAll(int fd, const char* bytes, size_t count);
// Writes out the bytes waiting for the terminal or the redirected stream;
// false when they could not all be written. What a terminal shows is then
// unknown, and the next drawing draws every cell again.
bool Flush();
void AppendNumber(Text& out, int value);
void SetLook(uint16_t look);
void ReadViewSize();
void HideTerminalCursor();
// Appends the hand-back sequence to `out`: colours reset, cursor at the
// exit place and shown. `at` and `look` are updated as the terminal's
// would be.
void AppendHandBack(Text& out, TerminalCursor& at, uint16_t& look);
// True when the exit place (where the hand-back leaves the terminal's
// cursor) is not the start of a line.
bool ExitMidLine();
// Brings the terminal in line with the grid.
void Render();
// The end of every public operation: the terminal brought up to date,
// everything waiting written, the signal hand-back prepared.
void Finish();
// Hands the terminal back: colours reset, cursor shown at the exit place.
void HandBack();
// The terminal's own clear at the first ClearScreen.
void ClearTerminal();
// After a stop: the terminal cleared and the whole grid drawn again.
void RedrawAll();
// A run that was away from its terminal and is in its foreground again
// takes its settings again and draws the whole screen anew.
void ComeBackIfForeground();
// The grid's scroll area has moved up by one row: what the terminal shows
// before the first clear moves with it.
void ViewScrolled();
// Draws apartText on the terminal's row 25 in the current colours, not
// into the grid (only the cells it shows differently), as `kind`. Row 25
// is the grid's again once it is drawn from the grid: at the end of the
// next console operation for a wait, when the progress ends, at the
// hand-back; after a stop it is drawn apart again.
void DrawRowApart(RowApart kind);
// Appends to `out` the sequences that draw grid row `row` on the terminal
// whatever it shows; `at` and `look` are updated as the terminal's would be.
void AppendGridRow(Text& out, TerminalCursor& at, uint16_t& look, int row);
// Asks the terminal where its cursor stands (1-based); false when it
// cannot be asked or gives no well-formed answer in time.
bool AskTerminalCursor(int& row, int& column);
// The start position when the terminal gave none: column 1 of a new line.
void StartOnANewLine();
// A fresh view of `fd`.
void ResetView(int fd, bool terminal);

// ---- Lines of standard error (console_standard_error.cpp) ----

// A fresh start: nothing kept, and the console's hooks registered with the
// standard-error writer.
void ResetStandardErrorLines();
// Writes the lines kept from standard error to it, on a line of their own
// when `newLineFirst`, and keeps nothing more. In a signal handler only
// with inSignalHandler set.
void WriteKeptLines(bool newLineFirst);

// ---- The signal hand-back (console_signals.cpp) ----

// Set while a signal handler draws: the console's host calls are then made
// directly, not through the host layer.
extern volatile sig_atomic_t inSignalHandler;

// Set while the run is away from its terminal's foreground (continued in
// the background): nothing is drawn and no terminal setting is taken until
// it is in the foreground again, when the whole screen is drawn anew.
extern volatile sig_atomic_t away;

// Set while a console operation changes the grid or the terminal view: a
// stop signal that is continued then leaves the redraw to the operation's
// end instead of drawing over a half-made change.
extern volatile sig_atomic_t busyDepth;
extern volatile sig_atomic_t redrawPending;

// Marks a console operation under way; at the end of the outermost one a
// redraw that a continue left pending is made. Its host calls are the
// console's in the fault-injection build's record.
struct Busy {
  HostCallsOf calls{"console"};
  Busy() { busyDepth = busyDepth + 1; }
  ~Busy() {
    if (busyDepth == 1 && redrawPending) {
      redrawPending = 0;
      RedrawAll();
    }
    busyDepth = busyDepth - 1;
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
};

// Prepares the text the signal handler writes, from the state after the
// last drawing; with nothing drawn (or the terminal handed back), none.
void PrepareRestore();
void ForgetRestore();
// A fresh hand-back: nothing to restore, the room for its text reserved.
void ResetHandBack();
// Catches the signals that end or stop a run from outside.
void CatchEndingSignals();
// Gives back, at exit, every terminal setting still noted as changed.
void GiveBackEverySetting();
// Takes every noted setting again, on the main line.
void TakeSettingsAgainHere();

}  // namespace console_internal
