// The program's entry point: sets up the run, arms the error trap, reads the
// command tail and hands the run to reduction or purge mode.
#include <new>

#include "driver/run_state.h"
#include "driver/terminate.h"
#include "purge/purge_pattern.h"
#include "reduce/reduce_listing.h"
#include "support/environment.h"
#include "support/errors.h"
#include "support/text.h"

int main(int argc, char** argv) {
  StartRun(argc, argv);
  RunState& run = Run();
  run.programName = "Pareline";
  run.versionText = "01/18/93 ";
  run.prefix = EnvironmentValue("PLN");
  CreateTables(run);
  SetErrorTrap();
  try {
    run.tail = CommandTail();
    if (TextLength(run.tail) == 0) {
      run.ErrorCode = 101;
      Terminate();
    }
    int blankPos = FindText(run.tail, " ");
    if (blankPos == 0) {
      ReduceListing(run.tail);
    } else {
      PurgePattern(run.tail, blankPos);
    }
    run.ErrorCode = 0;
    ExitProgram(0);
  } catch (const TrappedError&) {
    // The handler: the number into ErrorCode, then on at Terminate.
    run.ErrorCode = static_cast<int16_t>(CurrentError());
    ContinueAt();
  } catch (const std::bad_alloc&) {
    run.ErrorCode = static_cast<int16_t>(TrapOutOfMemory());
    ContinueAt();
  }
  // The trap stays armed while Terminate runs: an error raised there is
  // handled the same way and Terminate starts over with the new number.
  for (;;) {
    try {
      Terminate();
    } catch (const TrappedError&) {
      run.ErrorCode = static_cast<int16_t>(CurrentError());
      ContinueAt();
    } catch (const std::bad_alloc&) {
      run.ErrorCode = static_cast<int16_t>(TrapOutOfMemory());
      ContinueAt();
    }
  }
}
