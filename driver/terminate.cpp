#include "driver/terminate.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "driver/usage.h"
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

// The file the error being ended concerned, kept by the handler before it
// lets go of the error.
char failedFile[kErrorFileLimit];
size_t failedFileLength = 0;

// The text of a termination code for standard error: the program's own for
// its refusals, the error table's for every other number.
std::string_view CodeText(int16_t code) {
  switch (code) {
    case kNoCommandTail: {
      static const std::string text = "No configuration or file given; " + std::string(kUsageLine);
      return text;
    }
    case kBadSpans: return "Column span with a start of 0 or a negative length";
    case kTooManyEntries: return "More than 19 filters or strip strings";
    case kConfigurationTarget: return "Purge of a configuration file (.CFG) refused";
    case kBackupTarget: return "Purge of a backup file (.BAK, or the file's own backup) refused";
    default: return ErrorText(static_cast<uint16_t>(code));
  }
}

// What the last standard-error line of the ending said: a second attempt
// that meets the same error of the same file (the close writing out the
// bytes that failed once more) shows its termination line again but says
// nothing new on standard error. Fixed storage: the ending asks for no
// memory.
int16_t saidCode = 0;
char saidFile[kErrorFileLimit];
size_t saidFileLength = 0;

void SayEnding(int16_t code) {
  std::string_view file(failedFile, failedFileLength);
  if (code == saidCode && file == std::string_view(saidFile, saidFileLength)) return;
  saidCode = code;
  saidFileLength = file.size();
  if (!file.empty()) std::memcpy(saidFile, file.data(), file.size());
  SayErrorLine(file, CodeText(code), code);
}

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
      SayEnding(run.ErrorCode);
      CloseFiles();
      AppendErrorRecord(run);
      CloseFiles();
      ExitProgram(run.ErrorCode);
    });
  }
  ExitProgram(run.ErrorCode);
}

void RecordFailureAndRearm(uint16_t number) {
  TheRunState().ErrorCode = static_cast<int16_t>(number);
  std::string_view file = ErrorFile();
  failedFileLength = file.size();
  if (!file.empty()) std::memcpy(failedFile, file.data(), file.size());
  ResumeAfterError();
}
