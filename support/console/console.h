// The text console: an 80 x 25 grid of character cells with a cursor, a
// colour attribute and a scroll area of rows 1-24 (row 25 stands apart).
//
// The grid is the authority. On a terminal it is drawn with the terminal's
// control sequences, each code page 437 code as its Unicode glyph; when
// standard output is redirected, printed bytes go to it as they are (NUL
// dropped, CR and LF written as a line end: CR LF, or LF alone when the
// run's settings say LineEnds::Lf) and moves and colours write nothing.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

#include "support/base/text.h"

constexpr int kScreenWidth = 80;
constexpr int kScreenHeight = 25;

// One cell of the grid: a code page 437 code and its colour attribute
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct ScreenCell {
  uint8_t code;
  uint8_t attribute;
};

// Sets the console up at start (StartRun calls it): finds out whether
// standard output is a terminal, colours 7 on 0, start position row 24. On
// a terminal, a first screen operation other than a clear asks it for its
// cursor: the console starts in that column, and behind text on the
// terminal's last row the rows above it move up by one so that row keeps
// its text (the program then writes above it).
// It also catches the signals that end the run (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) and those that stop it (SIGTSTP, SIGTTIN, SIGTTOU): the terminal
// is given back first (colours, cursor and the settings noted below); an
// ending signal then ends the process by its default action, and after a
// stop the settings are taken again and the whole screen drawn anew.
// And it takes the lines of standard error while that is the terminal it
// draws on (support/host/standard_error.h): each is kept and written to
// standard error after the hand-back, on a line of its own, so none lands
// inside the drawn screen; a wait is shown meanwhile on row 25 as the
// progress is, until it is over or the program draws next. A signal that
// ends the run writes what has been kept after its hand-back.
void StartConsole();

// True when `fd` is the terminal the console draws on.
bool ConsoleTerminalIs(int fd);

// The settings the run has put on terminal `fd` (`during`), and those it
// had before (`before`), given back on every way out and while stopped.
// A second note for the same `fd` only changes `during`.
void NoteTerminalChange(int fd, const struct termios& before, const struct termios& during);
void ForgetTerminalChange(int fd);

// Colours of later output: foreground 0-31 (16-31 blink), background 0-15; a
// value out of range raises kIllegalFunctionCall and changes nothing. nullopt
// keeps a colour.
void SetColour(std::optional<int> foreground, std::optional<int> background);

// Moves the cursor; a row outside 1-25 or a column outside 1-80 raises
// kIllegalFunctionCall and leaves it where it was. nullopt keeps that
// coordinate.
void MoveCursor(std::optional<int> row, std::optional<int> column);

// The row where the next character will be written.
int CursorRow();

// Blanks the whole screen in the current colours; cursor to row 1, column 1.
void ClearScreen();

// Sounds the bell: writes 07h to standard output.
void Beep();

// The screen channel of the print list.
int ScreenPosition();  // characters before the cursor on its row (80 while a wrap is pending)
int ScreenWidth();
void ScreenWrite(TextView bytes);
void ScreenLineEnd();

// Writes out the screen output waiting, if any, so that a writer that
// shares the screen's descriptor (a listing on /DEV/STDOUT) follows it in
// order. Every console operation already ends so; this is the entry point
// for such a writer to say so itself.
void WriteOutScreen();

// The progress of a long reading, on a terminal only: once the reading has
// taken more than a second, row 25 shows the lines and bytes read so far
// and, for a file of known size, the per cent of it, redrawn at most four
// times a second. It is drawn in the current colours straight to the
// terminal's row, not into the grid; when the reading ends, the row is
// drawn from the grid again. The reader calls ProgressDue at each piece it
// reads (a look at the clock) and, when it is due, ShowProgress.
void StartProgress();
bool ProgressDue();
void ShowProgress(uint64_t lines, uint64_t bytes, int64_t size);  // size -1: not known
void EndProgress();

// At exit, and before the untrapped-error report so that it reads as plain
// text where the next character would have gone: the terminal's cursor
// shown again at the console position (while a wrap is pending, at the
// start of the next line) and colours reset; output flushed; then the
// lines kept from standard error written to it, after a line end when the
// cursor stands behind text. Safe to call more than once.
void FinishConsole();

// True when standard output is not the terminal: printed bytes go to it as
// they are.
bool ConsoleRedirected();
