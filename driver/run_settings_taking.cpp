#include "driver/run_settings_taking.h"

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
  const RunState& run = Run();
  Text name;
  if (number == kConfigFile) name = JoinText(run.prefix, run.tail);
  if (number == kInputFile) name = run.inName;
  if (number == kOldFile) name = run.targetName;
  if (name.empty()) return;
  SayOnStandardError(name, "Unix (LF) line ends, read as one line; PARELINE_EOL=LF reads them");
}

}  // namespace

void TakeRunSettings() {
  RunSettings settings;
  Text lineEnds = EnvironmentValue(kLineEndsVariable);
  if (lineEnds == "LF") {
    settings.lineEnds = LineEnds::Lf;
  } else if (!lineEnds.empty() && lineEnds != "CRLF") {
    SayOnStandardError(kLineEndsVariable, "\"" + std::string(lineEnds) + "\" is neither CRLF nor LF");
    RaiseError(kIllegalFunctionCall);
  }
  SetRunSettings(settings);
  if (settings.lineEnds == LineEnds::CrLf) SetUnixLineEndsHook(SayUnixLineEnds);
}
