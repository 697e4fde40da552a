// The program's entry point: sets up the run, arms the error trap, reads the
// command tail and hands the run to reduction or purge mode.
#include "driver/run_settings_taking.h"
#include "driver/terminate.h"
#include "driver/usage.h"
#include "program/program_numbers.h"
#include "program/run_state.h"
#include "purge/purge_pattern.h"
#include "reduce/reduce_listing.h"
#include "support/base/errors.h"
#include "support/base/text.h"
#include "support/runtime/environment.h"
#include "support/runtime/runtime.h"

namespace {

constexpr const char* kProgramName = "Pareline";
constexpr const char* kVersionText = "01/18/93 ";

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
    TakeRunSettings();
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
