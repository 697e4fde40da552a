#include "driver/run_settings_taking.h"
#include "driver/thread_setting.h"

#include <string>

#include "program/program_numbers.h"
#include "program/run_state.h"
#include "support/base/errors.h"
#include "support/base/run_settings.h"
#include "support/base/text.h"
#include "support/files/files.h"
#include "support/host/standard_error.h"
#include "support/runtime/environment.h"

namespace {

constexpr TextView kLineEndsVariable = "PARELINE_EOL";

// An input of the program whose first line, read by the CR rules, holds an
// LF: named with the name it was opened by, and what would read it.
void SayUnixLineEnds(int number) {
  const RunState& run = TheRunState();
  Text name;
  if (number == kConfigFile) name = JoinText(run.prefix, run.tail);
  if (number == kInputFile) name = run.inName;
  if (number == kOldFile) name = run.targetName;
  if (name.empty()) return;
  SayOnStandardError(name, "Unix (LF) line ends, read as one line; PARELINE_EOL=LF reads them");
}

// The longest PARELINE_WAIT: a year of seconds, and digits enough for it.
constexpr long kLongestWait = 366L * 24 * 60 * 60;

// PARELINE_WAIT: the longest wait for a file another process holds, in whole
// seconds; unset (or empty), no bound. Any other value than digits (at most a
// year of seconds) ends the run with kIllegalFunctionCall before any file is
// opened.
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

void TakeRunSettings() {
  RunSettings settings;
  Text lineEnds = EnvironmentValue(kLineEndsVariable);
  if (lineEnds == "LF") {
    settings.lineEnds = LineEnds::Lf;
  } else if (!lineEnds.empty() && lineEnds != "CRLF") {
    SayOnStandardError(kLineEndsVariable, "\"" + std::string(lineEnds) + "\" is neither CRLF nor LF");
    RaiseErrorAbout(kLineEndsVariable, kIllegalFunctionCall);
  }
  settings.lockWaitSeconds = LockWaitFromEnvironment();
  settings.threads = ThreadsSetting();
  SetRunSettings(settings);
  if (settings.lineEnds == LineEnds::CrLf) SetUnixLineEndsHook(SayUnixLineEnds);
}
