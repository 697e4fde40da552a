// The program's entry point: sets up the run, arms the error trap, reads the
// command tail and hands the run to reduction or purge mode.
#include <string>

#include "driver/terminate.h"
#include "driver/usage.h"
#include "program/program_numbers.h"
#include "program/run_state.h"
#include "purge/purge_pattern.h"
#include "reduce/reduce_listing.h"
#include "support/base/errors.h"
#include "support/base/run_settings.h"
#include "support/base/text.h"
#include "support/host/standard_error.h"
#include "support/runtime/environment.h"
#include "support/runtime/runtime.h"

namespace {

constexpr const char* kProgramName = "Pareline";
constexpr const char* kVersionText = "01/18/93 ";

// The longest PARELINE_WAIT: a year of seconds, and digits enough for it.
constexpr long kLongestWait = 366L * 24 * 60 * 60;

// PARELINE_WAIT: the longest wait for a file another process holds, in
// whole seconds; unset (or empty), no bound. Any other value than digits
// (at most a year of seconds) ends the run with 5 before any file is opened.
int LockWaitFromEnvironment() {
  Text value = EnvironmentValue("PARELINE_WAIT");
  if (TextLength(value) == 0) return kWaitAsLongAsItTakes;
  long seconds = 0;
  bool valid = TextLength(value) <= 8;
  for (char c : value) {
    valid = valid && c >= '0' && c <= '9';
    if (valid) seconds = seconds * 10 + (c - '0');
  }
  if (!valid || seconds > kLongestWait) {
    SayOnStandardError("PARELINE_WAIT", "\"" + std::string(value) + "\" is not a number of seconds (0 to " +
                                            std::to_string(kLongestWait) + ")");
    RaiseErrorAbout("PARELINE_WAIT", kIllegalFunctionCall);
  }
  return static_cast<int>(seconds);
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version are answered before the run starts.
  if (int code = AnswerInformationRequest(argc, argv, kVersionText); code >= 0) return code;
  SetReportModule(kReportModule);
  StartRun(argc, argv);
  RunState& run = TheRunState();
  run.programName = kProgramName;
  run.versionText = kVersionText;
  run.prefix = EnvironmentValue("PLN");
  ClearTables(run);
  SetErrorTrap();
  RunTrapped([&run] {
    RunSettings settings = CurrentRunSettings();
    settings.lockWaitSeconds = LockWaitFromEnvironment();
    SetRunSettings(settings);
    run.tail = CommandTail();
    if (TextLength(run.tail) == 0) RaiseError(kNoCommandTail);
    int blankPos = FindText(run.tail, " ");
    if (blankPos == 0) {
      ReduceListing(run.tail);
    } else {
      PurgePattern(run.tail, blankPos);
    }
    run.ErrorCode = 0;
    ExitProgram(0);
  });
  // The trap stays armed while Terminate runs: an error raised there is
  // handled the same way and Terminate starts over with the new number.
  Terminate();
}
