#include "driver/terminate.h"

#include <new>

#include "driver/run_state.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/errors.h"
#include "support/files.h"
#include "support/print.h"
#include "support/text.h"

namespace {

constexpr int kErrorLog = 9;
constexpr int kAttempts = 2;

// The termination line on the screen: yellow text from column 23, the code
// in bright white, both on black; then the bell.
void ShowTermination(int16_t code) {
  SetColour(14, 0);
  PrintTab(23);
  PrintItem("Program Termination Error Code: ");
  SetColour(15, 0);
  PrintItem(code);
  PrintEnd();
  Beep();
}

// Appends the two-line record to prefix + programName + ".ERR".
void AppendErrorRecord(const RunState& run) {
  OpenFile(JoinText(JoinText(run.prefix, run.programName), ".ERR"), kErrorLog, FileMode::Append);
  // The date is taken before the time.
  PrintTo(kErrorLog);
  PrintItem("=== On ");
  PrintItem(DateText());
  PrintItem(" @ ");
  PrintItem(TimeText());
  PrintEnd();
  PrintTo(kErrorLog);
  PrintItem(run.programName);
  PrintItem(" Terminated w/ Error Code of");
  PrintItem(run.ErrorCode);
  PrintEnd();
}

}  // namespace

void Terminate() {
  RunState& run = Run();
  // The trap stays armed here. An error on the way out (the error log in a
  // missing directory, a full disk) starts the ending over once with its own
  // number; a second one ends the run with that number and no record.
  for (int attempt = 1;; ++attempt) {
    try {
      ShowTermination(run.ErrorCode);
      CloseFiles();
      AppendErrorRecord(run);
      CloseFiles();
      ExitProgram(run.ErrorCode);
    } catch (const TrappedError&) {
      run.ErrorCode = static_cast<int16_t>(CurrentError());
      ContinueAt();
      if (attempt == kAttempts) ExitProgram(run.ErrorCode);
    } catch (const std::bad_alloc&) {
      run.ErrorCode = static_cast<int16_t>(TrapOutOfMemory());
      ContinueAt();
      if (attempt == kAttempts) ExitProgram(run.ErrorCode);
    }
  }
}
