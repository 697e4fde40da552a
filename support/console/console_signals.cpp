// The signal hand-back: the signals that end the run (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) and those that stop it (SIGTSTP, SIGTTIN, SIGTTOU) give
// the terminal back first (colours, cursor, and every terminal setting the
// run has changed); an ending signal then ends the process by its default
// action, and after a stop the settings are taken again and the screen is
// drawn anew.
//
// A handler writes a text prepared ahead by the main line and restores
// settings noted ahead; nothing in it asks for memory. Its system calls
// (write, tcsetattr, sigaction, sigprocmask, raise, and those of a redraw
// after a stop) are made directly, not through the host layer: the handler
// may have interrupted a call of that layer, and the fault-injection
// build's counting and record there are not safe to enter again. The main
// line's calls (setting up the handlers, giving the settings back at exit)
// go through the host layer.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "support/console/console.h"
#include "support/console/console_state.h"
#include "support/host/host_io.h"

namespace console_internal {

volatile sig_atomic_t inSignalHandler = 0;
volatile sig_atomic_t away = 0;
volatile sig_atomic_t busyDepth = 0;
volatile sig_atomic_t redrawPending = 0;

namespace {

// The text written to the terminal when a signal ends the run: row 25
// drawn from the grid when it shows something apart, colours reset, cursor
// shown at the console position; and whether that position is behind text
// on its line. Two copies, so the handler always reads a complete one while
// the other is being prepared.
struct RestoreText {
  char bytes[2048];
  size_t length;
  bool midLine;
};
RestoreText restoreTexts[2];
volatile sig_atomic_t restoreIndex = -1;  // -1: nothing to restore
// Where the text is made, reserved at start: it is also made in the handler
// of a stop signal, where nothing may ask for memory.
Text restoreScratch;
volatile sig_atomic_t restoreFd = STDOUT_FILENO;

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

// In a handler.
void GiveSettingsBack() {
  for (ChangedTerminal& slot : changedTerminals) {
    if (slot.used) tcsetattr(slot.fd, TCSANOW, &slot.before);
  }
}

// In a handler.
void TakeSettingsAgain() {
  for (ChangedTerminal& slot : changedTerminals) {
    if (slot.used) tcsetattr(slot.fd, TCSANOW, &slot.during);
  }
}

// In a handler: whether the run is in the foreground of its terminal (or
// the terminal has no foreground to ask about).
bool InForegroundHere() {
  pid_t group = tcgetpgrp(restoreFd);
  return group < 0 || group == getpgrp();
}

// Writes the hand-back text prepared for a signal: colours reset, cursor
// shown at the console position. Not from the background: the terminal is
// someone else's then, and nothing was drawn on it. True when the cursor
// has been left behind text on its line.
bool WriteRestoreText() {
  sig_atomic_t index = restoreIndex;
  if (index != 0 && index != 1) return false;
  if (away || !InForegroundHere()) return false;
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
  return text.midLine;
}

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

// In a handler, once the run goes on after a stop or is continued: in the
// terminal's foreground the settings are taken again and the screen is
// drawn anew from the grid (at once, or at the end of the console
// operation under way); in the background neither, until a continue finds
// the run in the foreground again.
void GoOn() {
  if (!InForegroundHere()) {
    away = 1;
    return;
  }
  away = 0;
  TakeSettingsAgain();
  if (busyDepth > 0) {
    redrawPending = 1;
  } else {
    busyDepth = 1;
    inSignalHandler = 1;
    RedrawAll();
    inSignalHandler = 0;
    busyDepth = 0;
  }
}

extern "C" void OnEndingSignal(int number) {
  int saved = errno;
  bool midLine = WriteRestoreText();
  GiveSettingsBack();
  // What standard error was kept from saying follows, as at an exit.
  inSignalHandler = 1;
  WriteKeptLines(midLine);
  inSignalHandler = 0;
  // Die by the same signal: default action (the handler was reset on
  // entry), signal unblocked, raised again.
  DieOrStopBy(number);
  errno = saved;
}

struct sigaction Action(void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // One hand-back at a time, not nested ones.
  for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
  for (int other : kStopSignals) sigaddset(&action.sa_mask, other);
  sigaddset(&action.sa_mask, SIGCONT);
  action.sa_flags = flags;
  return action;
}

// On the main line: the signal is caught unless it is ignored.
void CatchSignal(int number, void (*handler)(int), int flags) {
  struct sigaction previous {};
  if (HostSignalAction(number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction action = Action(handler, flags);
  HostSignalAction(number, &action, nullptr);
}

// A stop from the keyboard or for background terminal use: the terminal is
// given back before the process stops, and it goes on as GoOn says.
extern "C" void OnStopSignal(int number) {
  int saved = errno;
  WriteRestoreText();
  GiveSettingsBack();
  DieOrStopBy(number);  // stopped here until continued
  struct sigaction again = Action(OnStopSignal, SA_RESTART);
  sigaction(number, &again, nullptr);
  GoOn();
  errno = saved;
}

// A continue of a run that is away from its terminal (continued in the
// background, or found there by a drawing): when `fg` has brought it to
// the foreground, it takes the terminal again. A continue after a stop is
// handled by the stop's handler, which blocks this one meanwhile.
extern "C" void OnContinue(int) {
  int saved = errno;
  if (away) GoOn();
  errno = saved;
}

}  // namespace

// Catches the signals that end or stop a run from outside, unless they are
// ignored (as under nohup), so the terminal is restored first.
void CatchEndingSignals() {
  for (int number : kEndingSignals) CatchSignal(number, OnEndingSignal, SA_RESETHAND);
  for (int number : kStopSignals) CatchSignal(number, OnStopSignal, SA_RESTART);
  CatchSignal(SIGCONT, OnContinue, SA_RESTART);
}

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
  if (console.apart != RowApart::None) AppendGridRow(text, at, look, kHeight);
  AppendHandBack(text, at, look);
  int next = restoreIndex == 0 ? 1 : 0;
  size_t length = text.size() < sizeof restoreTexts[next].bytes ? text.size() : sizeof restoreTexts[next].bytes;
  memcpy(restoreTexts[next].bytes, text.data(), length);
  restoreTexts[next].length = length;
  restoreTexts[next].midLine = ExitMidLine();
  restoreFd = console.fd;
  restoreIndex = next;
}

void ForgetRestore() { restoreIndex = -1; }

void TakeSettingsAgainHere() {
  for (ChangedTerminal& slot : changedTerminals) {
    if (slot.used) HostSetTerminal(slot.fd, &slot.during);
  }
}

void GiveBackEverySetting() {
  for (ChangedTerminal& slot : changedTerminals) {
    if (!slot.used) continue;
    slot.used = 0;
    HostSetTerminal(slot.fd, &slot.before);
  }
}

void ResetHandBack() {
  restoreScratch.reserve(sizeof restoreTexts[0].bytes + 256);
  ForgetRestore();
}

}  // namespace console_internal

using namespace console_internal;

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
