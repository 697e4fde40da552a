// The terminal view of the grid: what the terminal is known to show, the
// control sequences that bring it in line with the grid, the cursor
// position asked of the terminal, and the hand-back at exit; and the bytes
// of the redirected stream, written out the same way.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "support/base/clock.h"
#include "support/base/cp437.h"
#include "support/console/console.h"
#include "support/console/console_state.h"
#include "support/host/host_io.h"
#include "support/host/standard_streams.h"

namespace console_internal {

ConsoleState console;

namespace {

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

void DrawCell(int line, int column, const ScreenCell& cell, ShownCell& shown) {
  if (console.out.size() > kOutFlushAt) Flush();
  MoveTerminalCursor(line, column);
  SetLook(cell.attribute);
  console.out += Cp437Utf8(cell.code);
  shown = ShownCell{cell.code, cell.attribute};
  console.cursor.column = column < console.viewColumns ? column + 1 : 0;
}

int LastViewColumn() { return console.viewColumns < kWidth ? console.viewColumns : kWidth; }

}  // namespace

// ---- Output ----------------------------------------------------------------

namespace {

// One write of the console's: through the host layer, except in a signal
// handler, which may have interrupted a call of that layer.
ssize_t WriteSome(int fd, const char* bytes, size_t count) {
  if (inSignalHandler) return write(fd, bytes, count);
  return HostWrite(fd, bytes, count);
}

int WaitWritable(int fd) {
  pollfd waitFor{fd, POLLOUT, 0};
  if (inSignalHandler) return poll(&waitFor, 1, 1000);
  return HostPoll(&waitFor, 1, 1000);
}

// What the terminal shows is no longer known (bytes meant for it were
// lost): every known cell is drawn again, the colours and the cursor's
// visibility set anew.
void LoseView() {
  InvalidateShown();
  console.look = kUnknownLook;
  console.cursorHidden = false;
}

}  // namespace

bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = WriteSome(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitWritable(fd) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

namespace {

// Whether a terminal view may be drawn now: not while the run is in the
// background. Its bytes are then dropped, and once the run is in the
// foreground again the whole screen is drawn anew at the end of the
// console operation under way.
bool MayDraw() {
  if (!console.terminal || inSignalHandler) return true;
  if (console.out.empty() && !away) return true;
  bool foreground = HostInForeground(console.fd) != 0;
  if (!foreground) {
    away = 1;
    return false;
  }
  if (away) {
    away = 0;
    TakeSettingsAgainHere();
    redrawPending = 1;
    return false;
  }
  return true;
}

}  // namespace

void ComeBackIfForeground() {
  if (!away || !console.terminal || console.left || HostInForeground(console.fd) == 0) return;
  away = 0;
  TakeSettingsAgainHere();
  console.out.clear();
  RedrawAll();
}

bool Flush() {
  if (!MayDraw()) {
    console.out.clear();
    return true;
  }
  if (console.out.empty()) return true;
  // A file of the run on the redirected stream goes first with what it holds.
  if (!console.terminal) BeforeStandardWrite();
  HostCallsOf calls("console");  // again: the file service has noted its own operation meanwhile
  bool written = WriteAll(console.fd, console.out.data(), console.out.size());
  console.out.clear();
  if (!written && console.terminal) LoseView();
  return written;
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

void SetLook(uint16_t look) {
  if (console.look == look) return;
  AppendLook(console.out, look);
  console.look = look;
}

// The terminal's size, re-read before each drawing; a change makes what it
// shows unknown, so the whole view is drawn again.
void ReadViewSize() {
  winsize size{};
  int rows = kHeight;
  int columns = kWidth;
  int asked = inSignalHandler ? ioctl(console.fd, TIOCGWINSZ, &size) : HostWindowSize(console.fd, &size);
  if (asked == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  if (rows != console.viewRows || columns != console.viewColumns) {
    console.viewRows = rows;
    console.viewColumns = columns;
    InvalidateShown();
  }
}

void HideTerminalCursor() {
  if (!console.terminal || console.left || console.cursorHidden) return;
  console.out += "\x1b[?25l";
  console.cursorHidden = true;
  console.viewUsed = true;
}

bool ExitMidLine() {
  int line = 0;
  int column = 0;
  ExitPlace(line, column);
  return column != 1;
}

void AppendGridRow(Text& out, TerminalCursor& at, uint16_t& look, int row) {
  int line = 0;
  if (!ViewLine(row, line)) return;
  for (int column = 1; column <= LastViewColumn(); ++column) {
    if (!console.known[row - 1][column - 1]) continue;
    const ScreenCell& cell = Cell(row, column);
    AppendMove(out, at, look, console.cleared, line, column);
    if (look != cell.attribute) {
      AppendLook(out, cell.attribute);
      look = cell.attribute;
    }
    out += Cp437Utf8(cell.code);
    at.column = column < console.viewColumns ? column + 1 : 0;
  }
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

// Brings the terminal in line with the grid: every cell of a changed row
// that is in view, known and shown differently is drawn.
void Render() {
  if (!console.terminal || console.left) return;
  ReadViewSize();
  int lastColumn = LastViewColumn();
  for (int row = 1; row <= kHeight; ++row) {
    if (!console.dirty[row - 1]) continue;
    console.dirty[row - 1] = false;
    if (row == kHeight) console.apart = RowApart::None;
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
// terminal as it now stands. A wait shown on row 25 ends with the
// program's next drawing.
void Finish() {
  ComeBackIfForeground();
  if (console.apart == RowApart::Wait) MarkRow(kHeight);
  Render();
  Flush();
  if (console.terminal) PrepareRestore();
}

// Hands the terminal back: row 25 the grid's again, whatever was shown
// apart on it; colours reset, cursor shown at the exit place. It is the
// last the terminal gets from the run, so when its write fails it is made
// once more, from a view drawn anew.
void HandBack() {
  if (!console.terminal || console.left) return;
  ComeBackIfForeground();
  if (console.apart != RowApart::None) MarkRow(kHeight);
  for (int attempt = 0; attempt < 2; ++attempt) {
    Render();
    if (console.viewUsed) AppendHandBack(console.out, console.cursor, console.look);
    if (Flush()) break;
  }
  console.handedBackMidLine = console.viewUsed && ExitMidLine();
  console.left = true;
  ForgetRestore();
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

// After a stop the terminal shows what the shell wrote meanwhile: it is
// cleared and the whole grid drawn again, the grid's rows the terminal's
// top rows from then on, and the cursor hidden again; what row 25 showed
// apart from the grid is shown again.
void RedrawAll() {
  if (!console.terminal || console.left || !console.viewUsed) return;
  RowApart apart = console.apart;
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
  if (apart != RowApart::None) DrawRowApart(apart);
  Flush();
  PrepareRestore();
}

void DrawRowApart(RowApart kind) {
  int line = 0;
  if (!ViewLine(kHeight, line)) return;
  for (int column = 1; column <= LastViewColumn(); ++column) {
    uint8_t code = column <= console.apartLength ? static_cast<uint8_t>(console.apartText[column - 1]) : kBlank;
    ScreenCell cell{code, console.attribute};
    ShownCell& shown = console.shown[kHeight - 1][column - 1];
    if (shown.code == cell.code && shown.look == cell.attribute) continue;
    DrawCell(line, column, cell, shown);
  }
  console.apart = kind;
}

namespace {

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

}  // namespace

// The grid's scroll area has moved up: before the first clear the
// terminal's lines stay where they are and the grid moves down over them by
// one line instead; anchored to the last row, the terminal's rows above it
// move up with the grid's.
void ViewScrolled() {
  if (!console.terminal || console.cleared) return;
  if (console.anchored) {
    ScrollTerminalAbove();
    return;
  }
  memmove(&console.shown[0], &console.shown[1], sizeof console.shown[0] * (kHeight - 1));
  for (auto& cell : console.shown[kHeight - 1]) cell = ShownCell{kBlank, kUnknownLook};
  ++console.lineOffset;
  MarkRow(kHeight);
}

// ---- The start position ------------------------------------------------------

namespace {

constexpr int kReplyWaitMilliseconds = 1000;

// The terminal that `fd` is open on, opened anew for reading and writing:
// `fd` itself may be open for writing only (standard output redirected to
// the terminal by its name). -1 when it cannot be opened.
int OpenTerminalDevice(int fd) {
  char path[32];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return HostOpen(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// Reads the reply to the cursor query from `fd`, byte by byte so that
// nothing behind it is taken: ESC [ row ; column R. Anything else, or no
// complete reply in time, ends the wait without a position.
bool ReadCursorReply(int fd, int& row, int& column) {
  enum class Expect { Escape, Bracket, Row, Column } expect = Expect::Escape;
  int numbers[2] = {0, 0};
  int digits = 0;
  // One poll per byte, for what is left of the wait: the calls the query
  // makes do not depend on how soon the reply comes.
  const int64_t until = SteadyMilliseconds() + kReplyWaitMilliseconds;
  for (;;) {
    int64_t left = until - SteadyMilliseconds();
    if (left <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    int count = HostPoll(&ready, 1, static_cast<int>(left));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    char byte = 0;
    ssize_t n = HostRead(fd, &byte, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    switch (expect) {
      case Expect::Escape:
        if (byte != '\x1b') return false;
        expect = Expect::Bracket;
        break;
      case Expect::Bracket:
        if (byte != '[') return false;
        expect = Expect::Row;
        break;
      case Expect::Row:
      case Expect::Column: {
        int& number = numbers[expect == Expect::Row ? 0 : 1];
        if (byte >= '0' && byte <= '9' && digits < 4) {
          number = number * 10 + (byte - '0');
          ++digits;
        } else if (byte == ';' && expect == Expect::Row && digits > 0) {
          expect = Expect::Column;
          digits = 0;
        } else if (byte == 'R' && expect == Expect::Column && digits > 0) {
          if (numbers[0] < 1 || numbers[1] < 1) return false;
          row = numbers[0];
          column = numbers[1];
          return true;
        } else {
          return false;
        }
        break;
      }
    }
  }
}

}  // namespace

// Asked only in the terminal's foreground and only when no key is waiting
// to be read: a key typed ahead stays for whoever reads the terminal next.
// Echo and line editing are off while the reply is awaited (they are off
// before the look for waiting keys, which in line editing would not count
// a line not yet ended); every signal that ends or stops the run gives the
// settings back meanwhile, as the hand-back table holds them.
bool AskTerminalCursor(int& row, int& column) {
  if (HostInForeground(console.fd) != 1) return false;
  int fd = OpenTerminalDevice(console.fd);
  if (fd < 0) return false;
  struct termios saved;
  if (HostGetTerminal(fd, &saved) != 0) {
    HostClose(fd);
    return false;
  }
  struct termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  NoteTerminalChange(fd, saved, quiet);
  bool answered = false;
  if (HostSetTerminal(fd, &quiet) == 0 && HostBytesWaiting(fd) == 0) {
    Flush();
    answered = WriteAll(fd, "\x1b[6n", 4) && ReadCursorReply(fd, row, column);
  }
  // Given back here; should that fail, the handle stays open for the
  // give-back on the way out.
  if (HostSetTerminal(fd, &saved) == 0) {
    ForgetTerminalChange(fd);
    HostClose(fd);
  }
  return answered;
}

// Without a position from the terminal the console starts at the start of
// a line of its own, so that nothing in front of the terminal's cursor is
// written over.
void StartOnANewLine() {
  if (console.look != kDefaultLook) {
    AppendLook(console.out, kDefaultLook);
    console.look = kDefaultLook;
  }
  console.out += "\r\n";
  console.cursor = TerminalCursor{0, 1, 0};
  console.viewUsed = true;
}

// ---- The progress row --------------------------------------------------------

namespace {

constexpr int64_t kProgressAfter = 1000;  // milliseconds of reading before it shows
constexpr int64_t kProgressEvery = 250;   // milliseconds between two drawings

struct Progress {
  bool watching = false;
  bool shown = false;  // row 25 of the terminal shows it, not the grid's row
  int64_t startedAt = 0;
  int64_t now = 0;  // as ProgressDue read the clock
  int64_t drawnAt = 0;
};

Progress progress;

// `value` in decimal at `out`; returns the end.
char* PutNumber(char* out, uint64_t value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* PutText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

}  // namespace

void ResetView(int fd, bool terminal) {
  progress = Progress{};
  console.fd = fd;
  console.terminal = terminal;
  console.streamPosition = 0;
  for (int row = 1; row <= kHeight; ++row) {
    for (int column = 1; column <= kWidth; ++column) {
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
  console.handedBackMidLine = false;
  console.apart = RowApart::None;
  console.apartLength = 0;
  console.out.clear();
  console.out.reserve(kOutReserve);
}

}  // namespace console_internal

using namespace console_internal;

bool ConsoleTerminalIs(int fd) {
  if (!console.terminal) return false;
  HostCallsOf calls("console");
  struct stat mine;
  struct stat other;
  if (HostFileStat(console.fd, &mine) != 0 || HostFileStat(fd, &other) != 0 || !S_ISCHR(mine.st_mode) ||
      !S_ISCHR(other.st_mode)) {
    return false;
  }
  if (mine.st_rdev == other.st_rdev) return true;
  // /dev/tty is the process's controlling terminal under a device number
  // of its own: the same terminal when it belongs to the same session.
  pid_t session = HostTerminalSession(fd);
  return session >= 0 && HostTerminalSession(console.fd) == session;
}

void WriteOutScreen() {
  Busy busy;
  Flush();
}

void StartProgress() {
  progress = Progress{};
  progress.watching = true;
  progress.startedAt = SteadyMilliseconds();
}

bool ProgressDue() {
  if (!progress.watching || !console.terminal || console.left || !console.cleared) return false;
  progress.now = SteadyMilliseconds();
  if (progress.now - progress.startedAt <= kProgressAfter) return false;
  return !progress.shown || progress.now - progress.drawnAt >= kProgressEvery;
}

void ShowProgress(uint64_t lines, uint64_t bytes, int64_t size) {
  Busy busy;
  if (!progress.watching || !console.terminal || console.left || !console.cleared) return;
  Render();  // the view up to date, its size read
  int line = 0;
  if (!ViewLine(kHeight, line)) return;
  char text[kWidth + 64];
  char* end = PutText(text, "   Reading: ");
  end = PutText(PutNumber(end, lines), " Lines   ");
  end = PutText(PutNumber(end, bytes), " Bytes");
  if (size > 0) {
    uint64_t whole = static_cast<uint64_t>(size);
    end = PutText(PutNumber(PutText(end, "   "), bytes >= whole ? 100 : bytes * 100 / whole), " %");
  }
  int length = static_cast<int>(end - text) < kWidth ? static_cast<int>(end - text) : kWidth;
  memcpy(console.apartText, text, static_cast<size_t>(length));
  console.apartLength = length;
  DrawRowApart(RowApart::Progress);
  progress.shown = true;
  progress.drawnAt = progress.now;
  Flush();
  PrepareRestore();
}

void EndProgress() {
  if (!progress.watching) return;
  Busy busy;
  bool shown = progress.shown;
  progress = Progress{};
  if (!shown) return;
  MarkRow(kHeight);
  Finish();
}

void FinishConsole() {
  Busy busy;
  HandBack();
  Flush();
  GiveBackEverySetting();
  WriteKeptLines(console.handedBackMidLine);
}
