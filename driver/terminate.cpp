#include "driver/terminate.h"

#include <new>

#include "program/program_numbers.h"
#include "program/run_state.h"
#include "support/base/clock.h"
#include "support/base/errors.h"
#include "support/base/text.h"
#include "support/console/console.h"
#include "support/files/files.h"
#include "support/files/print.h"
#include "support/runtime/runtime.h"

namespace {

constexpr int kAttempts = 2;

// The termination line on the screen: yellow text from column 23, the code
// in bright white, both on black; then the bell.
void ShowTermination(int16_t code) {
  SetColour(kYellow, kBlack);
  PrintTab(23);
  PrintItem("Program Termination Error Code: ");
  SetColour(kBrightWhite, kBlack);
  PrintItem(code);
  PrintEnd();
  Beep();
}

// Appends the two-line record to prefix + programName + ".ERR".
void AppendErrorRecord(const RunState& run) {
  OpenFile(JoinText(JoinText(run.prefix, run.programName), ".ERR"), kErrorLogFile, FileMode::Append);
  // The date is taken before the time.
  PrintTo(kErrorLogFile);
  PrintItem("=== On ");
  PrintItem(DateText());
  PrintItem(" @ ");
  PrintItem(TimeText());
  PrintEnd();
  PrintTo(kErrorLogFile);
  PrintItem(run.programName);
  PrintItem(" Terminated w/ Error Code of");
  PrintItem(run.ErrorCode);
  PrintEnd();
}

}  // namespace

void Terminate() {
  RunState& run = TheRunState();
  // The trap stays armed here. An error on the way out (the error log in a
  // missing directory, a full disk) starts the ending over once with its own
  // number; a second one ends the run with that number and no record.
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    RunTrapped([&run] {
      ShowTermination(run.ErrorCode);
      CloseFiles();
      AppendErrorRecord(run);
      CloseFiles();
      ExitProgram(run.ErrorCode);
    });
  }
  ExitProgram(run.ErrorCode);
}

void NoteFailure(uint16_t number) {
  TheRunState().ErrorCode = static_cast<int16_t>(number);
  ResumeAfterError();
}
