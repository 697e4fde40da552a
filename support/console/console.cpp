#include "support/console/console.h"
#include "support/console/console_testing.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "support/base/cp437.h"
#include "support/base/errors.h"
#include "support/host/standard_streams.h"

namespace {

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

  Text out;  // bytes waiting for the next flush
};

ConsoleState console;

// The text written to the terminal when a signal ends the run: colours
// reset, cursor shown at the console position. Two copies, so the handler
// always reads a complete one while the other is being prepared.
struct RestoreText {
  char bytes[128];
  size_t length;
};
RestoreText restoreTexts[2];
volatile sig_atomic_t restoreIndex = -1;  // -1: nothing to restore
// Where the text is made, reserved at start: it is also made in the handler
// of a stop signal, where nothing may ask for memory.
Text restoreScratch;
volatile sig_atomic_t restoreFd = STDOUT_FILENO;

// Set while a console operation changes the grid or the terminal view: a
// stop signal that is continued then leaves the redraw to the operation's
// end instead of drawing over a half-made change.
volatile sig_atomic_t busyDepth = 0;
volatile sig_atomic_t redrawPending = 0;

// The terminals whose settings the run has changed: what to give back on
// every way out and before a stop, and what to take again after it. A slot
// is in use once `used` is set, which is written last.
struct ChangedTerminal {
  volatile sig_atomic_t used;
  int fd;
  struct termios before;
  struct termios during;
};
constexpr int kChangedTerminals = 8;
ChangedTerminal changedTerminals[kChangedTerminals];

void GiveSettingsBack() {
  for (ChangedTerminal& slot : changedTerminals) {
    if (slot.used) tcsetattr(slot.fd, TCSANOW, &slot.before);
  }
}

void TakeSettingsAgain() {
  for (ChangedTerminal& slot : changedTerminals) {
    if (slot.used) tcsetattr(slot.fd, TCSANOW, &slot.during);
  }
}

ScreenCell& Cell(int row, int column) { return console.cells[row - 1][column - 1]; }

// ---- Output ----------------------------------------------------------------

// Writes all of `bytes` to `fd`; a failure ends the attempt silently.
void WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waitFor{fd, POLLOUT, 0};
      if (poll(&waitFor, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

void Flush() {
  if (console.out.empty()) return;
  // A file of the run on the redirected stream goes first with what it holds.
  if (!console.terminal) BeforeStandardWrite();
  WriteAll(console.fd, console.out.data(), console.out.size());
  console.out.clear();
}

void AppendNumber(Text& out, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) out += digits[--count];
}

// ---- Terminal view ---------------------------------------------------------

// PC colour numbers 0-7 in the terminal's colour order (PC 1 blue is the
// terminal's 4, PC 4 red its 1, and so on).
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendLook(Text& out, uint16_t look) {
  out += "\x1b[0";
  if (look != kDefaultLook) {
    int foreground = look & 15;
    int background = (look >> 4) & 7;
    out += ';';
    AppendNumber(out, (foreground < 8 ? 30 : 90) + kTerminalColour[foreground & 7]);
    out += ';';
    AppendNumber(out, 40 + kTerminalColour[background]);
    if (look & 0x80) out += ";5";
  }
  out += 'm';
}

void SetLook(uint16_t look) {
  if (console.look == look) return;
  AppendLook(console.out, look);
  console.look = look;
}

// Moves the terminal's cursor to `line`, `column` of the view, appending the
// sequences to `out`. Before the first clear only relative moves are used,
// and lines below the lowest one reached are made with line feeds (in the
// terminal's default colours, so a scrolled-in line is not coloured).
void AppendMove(Text& out, TerminalCursor& at, uint16_t& look, bool absolute, int line, int column) {
  if (absolute) {
    if (at.line == line && at.column == column) return;
    out += "\x1b[";
    AppendNumber(out, line);
    out += ';';
    AppendNumber(out, column);
    out += 'H';
    at.line = line;
    at.column = column;
    return;
  }
  if (line < at.line) {
    out += "\x1b[";
    AppendNumber(out, at.line - line);
    out += 'A';
    at.line = line;
  } else if (line > at.line) {
    int reachable = line < at.lowestLine ? line : at.lowestLine;
    if (reachable > at.line) {
      out += "\x1b[";
      AppendNumber(out, reachable - at.line);
      out += 'B';
      at.line = reachable;
    }
    if (line > at.line) {
      if (look != kDefaultLook) {
        AppendLook(out, kDefaultLook);
        look = kDefaultLook;
      }
      for (; at.line < line; ++at.line) out += "\r\n";
      at.column = 1;
      at.lowestLine = line;
    }
  }
  if (at.column != column) {
    if (column == 1) {
      out += '\r';
    } else {
      out += "\x1b[";
      AppendNumber(out, column);
      out += 'G';
    }
    at.column = column;
  }
}

void MoveTerminalCursor(int line, int column) {
  AppendMove(console.out, console.cursor, console.look, console.cleared, line, column);
}

void InvalidateShown() {
  for (auto& row : console.shown) {
    for (auto& cell : row) cell = ShownCell{kBlank, kUnknownLook};
  }
  for (bool& flag : console.dirty) flag = true;
  console.cursor.column = 0;
  if (console.cleared) console.cursor.line = 0;
}

// The terminal's size, re-read before each drawing; a change makes what it
// shows unknown, so the whole view is drawn again.
void ReadViewSize() {
  winsize size{};
  int rows = kHeight;
  int columns = kWidth;
  if (ioctl(console.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  if (rows != console.viewRows || columns != console.viewColumns) {
    console.viewRows = rows;
    console.viewColumns = columns;
    InvalidateShown();
  }
}

// The terminal line of grid row `row`, or nothing when it is out of view:
// after the first clear rows below the terminal's last; before it, lines
// above the start line (the terminal's own earlier contents) and lines that
// may have scrolled off its top.
bool ViewLine(int row, int& line) {
  if (console.cleared) {
    line = row;
    return row <= console.viewRows;
  }
  line = row + console.lineOffset;
  return line >= 0 && line > console.cursor.lowestLine - console.viewRows;
}

void HideTerminalCursor() {
  if (!console.terminal || console.left || console.cursorHidden) return;
  console.out += "\x1b[?25l";
  console.cursorHidden = true;
  console.viewUsed = true;
}

// Where the terminal's cursor is shown at exit: the console position, or,
// while a wrap is pending, column 1 of the line below (the last column of
// the row when there is no line below in view).
void ExitPlace(int& line, int& column) {
  int row = console.row;
  column = console.column;
  if (column > kWidth) {
    if (console.cleared && row >= console.viewRows) {
      column = kWidth;
    } else {
      ++row;
      column = 1;
    }
  }
  if (console.cleared) {
    line = row < console.viewRows ? row : console.viewRows;
  } else {
    line = row + console.lineOffset;
    if (line < 0) line = 0;
  }
  if (column > console.viewColumns) column = console.viewColumns;
}

// Appends the hand-back sequence to `out`: colours reset, cursor at the exit
// place and shown. `at` and `look` are updated as the terminal's would be.
void AppendHandBack(Text& out, TerminalCursor& at, uint16_t& look) {
  if (look != kDefaultLook) {
    AppendLook(out, kDefaultLook);
    look = kDefaultLook;
  }
  int line = 0;
  int column = 0;
  ExitPlace(line, column);
  AppendMove(out, at, look, console.cleared, line, column);
  out += "\x1b[?25h";
}

// Prepares the text the signal handler writes, from the state after the
// last drawing.
void PrepareRestore() {
  if (!console.viewUsed || console.left) {
    restoreIndex = -1;
    return;
  }
  // CAN first: it cancels an escape sequence the signal may have cut short;
  // the colours are then reset whatever the terminal was last told.
  Text& text = restoreScratch;
  text.clear();
  text += '\x18';
  TerminalCursor at = console.cursor;
  uint16_t look = kUnknownLook;
  AppendHandBack(text, at, look);
  int next = restoreIndex == 0 ? 1 : 0;
  size_t length = text.size() < sizeof restoreTexts[next].bytes ? text.size() : sizeof restoreTexts[next].bytes;
  memcpy(restoreTexts[next].bytes, text.data(), length);
  restoreTexts[next].length = length;
  restoreFd = console.fd;
  restoreIndex = next;
}

// The bytes waiting for the terminal are written out before they pass this
// count, so their buffer keeps the size reserved at start: drawing never
// asks for memory, not even for a redraw from a signal handler.
constexpr size_t kOutReserve = 16384;
constexpr size_t kOutFlushAt = kOutReserve - 256;

void DrawCell(int line, int column, const ScreenCell& cell, ShownCell& shown) {
  if (console.out.size() > kOutFlushAt) Flush();
  MoveTerminalCursor(line, column);
  SetLook(cell.attribute);
  console.out += Cp437Utf8(cell.code);
  shown = ShownCell{cell.code, cell.attribute};
  console.cursor.column = column < console.viewColumns ? column + 1 : 0;
}

// Brings the terminal in line with the grid: every cell of a changed row
// that is in view, known and shown differently is drawn.
void Render() {
  if (!console.terminal || console.left) return;
  ReadViewSize();
  int lastColumn = console.viewColumns < kWidth ? console.viewColumns : kWidth;
  for (int row = 1; row <= kHeight; ++row) {
    if (!console.dirty[row - 1]) continue;
    console.dirty[row - 1] = false;
    int line = 0;
    if (!ViewLine(row, line)) continue;
    for (int column = 1; column <= lastColumn; ++column) {
      const ScreenCell& cell = Cell(row, column);
      ShownCell& shown = console.shown[row - 1][column - 1];
      if (!console.known[row - 1][column - 1]) continue;
      if (shown.look == cell.attribute && shown.code == cell.code) continue;
      DrawCell(line, column, cell, shown);
      console.viewUsed = true;
    }
  }
}

// The end of every public operation: the terminal is brought up to date and
// everything waiting is written, so nothing is held back while the program
// works or blocks; then the signal handler's text is prepared for the
// terminal as it now stands.
void Finish() {
  Render();
  Flush();
  if (console.terminal) PrepareRestore();
}

// Hands the terminal back: colours reset, cursor shown at the exit place.
void HandBack() {
  if (!console.terminal || console.left) return;
  Render();
  if (console.viewUsed) AppendHandBack(console.out, console.cursor, console.look);
  Flush();
  console.left = true;
  restoreIndex = -1;
}

// The terminal's own clear at the first ClearScreen: from then on the grid's
// rows are the terminal's top rows, placed by absolute addressing.
void ClearTerminal() {
  if (!console.terminal || console.left || console.cleared) return;
  console.out += "\x1b[0m\x1b[H\x1b[2J";
  console.look = kDefaultLook;
  console.cleared = true;
  console.lineOffset = 0;
  console.cursor = TerminalCursor{1, 1, 0};
  console.viewUsed = true;
  for (auto& row : console.shown) {
    for (auto& cell : row) cell = ShownCell{kBlank, kDefaultLook};
  }
}

// Writes the hand-back text prepared for a signal: colours reset, cursor
// shown at the console position.
void WriteRestoreText() {
  sig_atomic_t index = restoreIndex;
  if (index != 0 && index != 1) return;
  const RestoreText& text = restoreTexts[index];
  const char* bytes = text.bytes;
  size_t count = text.length;
  while (count > 0) {
    ssize_t n = write(restoreFd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
}

// After a stop the terminal shows what the shell wrote meanwhile: it is
// cleared and the whole grid drawn again, the grid's rows the terminal's
// top rows from then on, and the cursor hidden again.
void RedrawAll() {
  if (!console.terminal || console.left || !console.viewUsed) return;
  Flush();
  console.out += "\x1b[0m\x1b[H\x1b[2J";
  console.look = kDefaultLook;
  console.cleared = true;
  console.lineOffset = 0;
  console.cursor = TerminalCursor{1, 1, 0};
  for (auto& row : console.shown) {
    for (auto& cell : row) cell = ShownCell{kBlank, kDefaultLook};
  }
  for (bool& flag : console.dirty) flag = true;
  console.cursorHidden = false;
  HideTerminalCursor();
  Render();
  Flush();
  PrepareRestore();
}

// Marks a console operation under way; at the end of the outermost one a
// redraw that a continue left pending is made.
struct Busy {
  Busy() { busyDepth = busyDepth + 1; }
  ~Busy() {
    if (busyDepth == 1 && redrawPending) {
      redrawPending = 0;
      RedrawAll();
    }
    busyDepth = busyDepth - 1;
  }
};

// Lets signal `number` take its default action on this process now.
void DieOrStopBy(int number) {
  signal(number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(number);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

extern "C" void OnEndingSignal(int number) {
  int saved = errno;
  WriteRestoreText();
  GiveSettingsBack();
  // Die by the same signal: default action (the handler was reset on
  // entry), signal unblocked, raised again.
  DieOrStopBy(number);
  errno = saved;
}

void CatchSignal(int number, void (*handler)(int), int flags) {
  struct sigaction previous {};
  if (sigaction(number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // One hand-back at a time, not nested ones.
  for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
  for (int other : kStopSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = flags;
  sigaction(number, &action, nullptr);
}

// A stop from the keyboard or for background terminal use: the terminal is
// given back before the process stops; when it is continued the settings
// are taken again and the screen is drawn anew from the grid (at once, or
// at the end of the console operation the stop interrupted).
extern "C" void OnStopSignal(int number) {
  int saved = errno;
  WriteRestoreText();
  GiveSettingsBack();
  DieOrStopBy(number);  // stopped here until continued
  CatchSignal(number, OnStopSignal, SA_RESTART);
  TakeSettingsAgain();
  if (busyDepth > 0) {
    redrawPending = 1;
  } else {
    busyDepth = 1;
    RedrawAll();
    busyDepth = 0;
  }
  errno = saved;
}

// Catches the signals that end or stop a run from outside, unless they are
// ignored (as under nohup), so the terminal is restored first.
void CatchEndingSignals() {
  for (int number : kEndingSignals) CatchSignal(number, OnEndingSignal, SA_RESETHAND);
  for (int number : kStopSignals) CatchSignal(number, OnStopSignal, SA_RESTART);
}

// ---- The grid ----------------------------------------------------------------

void MarkRow(int row) { console.dirty[row - 1] = true; }

void BlankRow(int row) {
  for (int column = 1; column <= kWidth; ++column) {
    Cell(row, column) = ScreenCell{kBlank, console.attribute};
    console.known[row - 1][column - 1] = true;
  }
  MarkRow(row);
}

// Anchored to the terminal's last row: the terminal's rows above it move up
// by one (a scroll region that leaves the last row out), as grid rows 1-24
// do, and the cursor is placed at the start of the row above the last.
void ScrollTerminalAbove() {
  int last = console.viewRows;
  SetLook(kDefaultLook);
  console.out += "\x1b[1;";
  AppendNumber(console.out, last - 1);
  console.out += "r\x1b[";
  AppendNumber(console.out, last - 1);
  console.out += ";1H\n\x1b[r\x1b[";
  AppendNumber(console.out, last - 1);
  console.out += ";1H";
  console.cursor = TerminalCursor{0, 1, 1};
  memmove(&console.shown[0], &console.shown[1], sizeof console.shown[0] * (kScrollBottom - 1));
  for (auto& cell : console.shown[kScrollBottom - 1]) cell = ShownCell{kBlank, kUnknownLook};
  console.viewUsed = true;
}

// Rows 2 to 24 move up to rows 1 to 23, row 24 becomes blank; row 25 stays.
// Before the first clear the terminal's lines stay where they are and the
// grid moves down over them by one line instead.
void ScrollArea() {
  memmove(&console.cells[kScrollTop - 1], &console.cells[kScrollTop],
          sizeof console.cells[0] * (kScrollBottom - kScrollTop));
  memmove(&console.known[kScrollTop - 1], &console.known[kScrollTop],
          sizeof console.known[0] * (kScrollBottom - kScrollTop));
  BlankRow(kScrollBottom);
  for (int row = kScrollTop; row < kScrollBottom; ++row) MarkRow(row);
  if (console.terminal && !console.cleared) {
    if (console.anchored) {
      ScrollTerminalAbove();
      return;
    }
    memmove(&console.shown[0], &console.shown[1], sizeof console.shown[0] * (kHeight - 1));
    for (auto& cell : console.shown[kHeight - 1]) cell = ShownCell{kBlank, kUnknownLook};
    ++console.lineOffset;
    MarkRow(kHeight);
  }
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

void StreamBytes(TextView bytes) {
  for (char byte : bytes) {
    uint8_t code = static_cast<uint8_t>(byte);
    switch (code) {
      case 0: ++console.streamPosition; break;
      case 10:
      case 13:
        console.out += "\r\n";
        console.streamPosition = 0;
        break;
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

// ---- The start position ------------------------------------------------------

// Asks the terminal where its cursor stands (1-based). False when it cannot
// be asked (the run is not in the terminal's foreground, the terminal cannot
// be read) or gives no answer in time. Echo and line editing are off while
// the answer is awaited, and the signals that end or stop the run wait until
// the terminal's settings are back. Keys typed ahead are lost.
bool AskTerminalCursor(int& row, int& column) {
  int fd = console.fd;
  if (tcgetpgrp(fd) != getpgrp()) return false;
  struct termios saved;
  if (tcgetattr(fd, &saved) != 0) return false;
  sigset_t held, previous;
  sigemptyset(&held);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&held, number);
  sigprocmask(SIG_BLOCK, &held, &previous);
  struct termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  char reply[64];
  size_t got = 0;
  bool answered = false;
  if (tcsetattr(fd, TCSANOW, &quiet) == 0) {
    Flush();
    WriteAll(fd, "\x1b[6n", 4);
    constexpr int kWaitMilliseconds = 1000;
    int waited = 0;
    while (!answered && got < sizeof reply && waited < kWaitMilliseconds) {
      pollfd ready{fd, POLLIN, 0};
      int count = poll(&ready, 1, 50);
      if (count <= 0) {
        if (count < 0 && errno != EINTR) break;
        waited += 50;
        continue;
      }
      ssize_t n = read(fd, reply + got, sizeof reply - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      answered = memchr(reply, 'R', got) != nullptr;
    }
    tcsetattr(fd, TCSANOW, &saved);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (!answered) return false;
  // The answer is ESC [ row ; column R, behind anything typed ahead.
  const char* end = static_cast<const char*>(memchr(reply, 'R', got));
  const char* start = end;
  while (start > reply && start[-1] != '\x1b') --start;
  if (start == reply || *start != '[') return false;
  int numbers[2] = {0, 0};
  int which = 0;
  for (const char* at = start + 1; at < end; ++at) {
    if (*at == ';' && which == 0) {
      which = 1;
    } else if (*at >= '0' && *at <= '9' && numbers[which] < 10000) {
      numbers[which] = numbers[which] * 10 + (*at - '0');
    } else {
      return false;
    }
  }
  if (which != 1 || numbers[0] < 1 || numbers[1] < 1) return false;
  row = numbers[0];
  column = numbers[1];
  return true;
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
  if (!AskTerminalCursor(row, column)) return;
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
  console.fd = fd;
  console.terminal = terminal;
  console.streamPosition = 0;
  for (int row = 1; row <= kHeight; ++row) {
    for (int column = 1; column <= kWidth; ++column) {
      Cell(row, column) = ScreenCell{kBlank, 0x07};
      console.known[row - 1][column - 1] = false;
      console.shown[row - 1][column - 1] = ShownCell{kBlank, kUnknownLook};
    }
    console.dirty[row - 1] = false;
  }
  console.cleared = false;
  console.lineOffset = -kStartRow;
  console.cursor = TerminalCursor{0, 0, 0};
  console.look = kUnknownLook;
  console.cursorHidden = false;
  console.viewUsed = false;
  console.left = false;
  console.startTaken = false;
  console.anchored = false;
  console.viewRows = kHeight;
  console.viewColumns = kWidth;
  console.out.clear();
  console.out.reserve(kOutReserve);
  restoreScratch.reserve(512);
  restoreIndex = -1;
}

}  // namespace

void StartConsole() {
  bool terminal = isatty(STDOUT_FILENO) == 1;
  ResetState(STDOUT_FILENO, terminal);
  CatchEndingSignals();
  if (terminal) {
    ReadViewSize();
    atexit(FinishConsole);
  }
}

bool ConsoleTerminalIs(int fd) {
  if (!console.terminal) return false;
  struct stat mine;
  struct stat other;
  if (fstat(console.fd, &mine) != 0 || fstat(fd, &other) != 0 || !S_ISCHR(mine.st_mode) || !S_ISCHR(other.st_mode)) {
    return false;
  }
  if (mine.st_rdev == other.st_rdev) return true;
  // /dev/tty is the process's controlling terminal under a device number
  // of its own: the same terminal when it belongs to the same session.
  pid_t session = tcgetsid(fd);
  return session >= 0 && tcgetsid(console.fd) == session;
}

void NoteTerminalChange(int fd, const struct termios& before, const struct termios& during) {
  ChangedTerminal* free = nullptr;
  for (ChangedTerminal& slot : changedTerminals) {
    if (slot.used && slot.fd == fd) {
      slot.during = during;
      return;
    }
    if (!slot.used && free == nullptr) free = &slot;
  }
  if (free == nullptr) return;
  free->fd = fd;
  free->before = before;
  free->during = during;
  free->used = 1;
}

void ForgetTerminalChange(int fd) {
  for (ChangedTerminal& slot : changedTerminals) {
    if (slot.used && slot.fd == fd) slot.used = 0;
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
    console.out += "\r\n";
    console.streamPosition = 0;
    Flush();
    return;
  }
  TakeStartPosition(false);
  HideTerminalCursor();
  NextRowStep();
  Finish();
}

void FinishConsole() {
  Busy busy;
  HandBack();
  Flush();
}

ScreenCell CellAt(int row, int column) { return Cell(row, column); }

int ConsoleRow() { return console.row; }

int CursorColumn() { return console.column; }

uint8_t CurrentAttribute() { return console.attribute; }

bool ConsoleRedirected() { return !console.terminal; }
