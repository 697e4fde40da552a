// Lines of standard error while the console draws on the terminal that
// standard error also is: written at once they would land inside the drawn
// screen, and the console's view of the terminal would no longer hold. The
// console takes them (its hooks with the standard-error writer) and keeps
// them, and writes them to standard error once the terminal has been handed
// back, below the program's last output. A line that tells of a wait is
// shown meanwhile on row 25 while the wait lasts, as the progress is.
//
// The kept lines lie in room reserved at start: a line is kept without
// asking for memory, and the handler of a signal that ends the run writes
// what has been kept so far.
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string_view>

#include "support/console/console.h"
#include "support/console/console_state.h"
#include "support/host/standard_error.h"
#include "support/host/standard_streams.h"

namespace console_internal {
namespace {

constexpr size_t kKeptRoom = 16384;
char kept[kKeptRoom];
// The bytes of `kept` that hold whole lines: raised only once a line has
// been copied, so a signal handler never writes part of one.
volatile sig_atomic_t keptLength = 0;

// A wait on row 25, after the first clear (before it the grid's row 25 has
// no fixed place on the terminal): the line without its line end, cut to
// the row.
void ShowWait(std::string_view line) {
  if (!console.cleared) return;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  size_t length = line.size() < static_cast<size_t>(kWidth) ? line.size() : static_cast<size_t>(kWidth);
  memcpy(console.apartText, line.data(), length);
  console.apartLength = static_cast<int>(length);
  Render();  // the view up to date, its size read
  DrawRowApart(RowApart::Wait);
  Flush();
  PrepareRestore();
}

bool TakeLine(std::string_view line, bool wait) {
  if (!console.terminal || console.left || inSignalHandler) return false;
  Busy busy;
  if (!ConsoleTerminalIs(STDERR_FILENO)) return false;
  size_t at = static_cast<size_t>(keptLength);
  // Past the room kept (far more than a run says), a line goes out at once.
  if (line.size() > kKeptRoom - at) return false;
  memcpy(kept + at, line.data(), line.size());
  keptLength = static_cast<sig_atomic_t>(at + line.size());
  if (wait) ShowWait(line);
  return true;
}

void WaitOver() {
  if (console.apart != RowApart::Wait) return;
  Busy busy;
  Finish();
}

}  // namespace

void ResetStandardErrorLines() {
  keptLength = 0;
  StandardErrorHooks hooks;
  hooks.take = TakeLine;
  hooks.waitOver = WaitOver;
  SetStandardErrorHooks(hooks);
}

void WriteKeptLines(bool newLineFirst) {
  size_t length = static_cast<size_t>(keptLength);
  if (length == 0) return;
  keptLength = 0;
  if (!inSignalHandler) BeforeStandardWrite();
  if (newLineFirst && !WriteAll(STDERR_FILENO, "\n", 1)) return;
  WriteAll(STDERR_FILENO, kept, length);
}

}  // namespace console_internal
