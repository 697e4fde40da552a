// Terminate: the single way a failed run ends. Shows the code, sounds the
// bell, closes every file, appends the two-line record to the error log and
// exits with the code. And the handler of the error trap, which leads there.
#pragma once

#include <cstdint>
#include <new>

#include "support/base/errors.h"

// Ends the run with TheRunState().ErrorCode; never returns. When the error log cannot
// be opened or written, it starts over once with that error's number; a
// second failure ends the run with the newer number and no record.
[[noreturn]] void Terminate();

// The handler's part: puts `number` into TheRunState().ErrorCode and keeps
// the name of the error's file for Terminate's line on standard error, then
// leaves the handler (ResumeAfterError): the error is cleared and the trap
// armed again, so that an error on the way to Terminate is trapped too.
void RecordFailureAndRearm(uint16_t number);

// Runs `body` with the trap armed as it stands. A trapped error, or memory
// running out where no support service could raise it (a std::bad_alloc),
// ends `body` there and goes to RecordFailureAndRearm with its number.
template <typename Body>
void RunTrapped(Body body) {
  try {
    body();
  } catch (const TrappedError&) {
    RecordFailureAndRearm(CurrentError());
  } catch (const std::bad_alloc&) {
    RecordFailureAndRearm(TrapOutOfMemory());
  }
}
