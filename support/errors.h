// Numbered errors, the error trap and process exit.
//
// Every failure of a support service is raised with RaiseError and a number;
// nothing returns a status. Once the trap is armed, a raised ordinary error
// unwinds every procedure in progress (as a TrappedError exception) to the
// run driver's handler. Errors raised while the trap is unarmed or already
// handling one end the run with the untrapped-error report.
#pragma once

#include <cstdint>

// What unwinds to the handler. Only RaiseError throws it, and only while the
// trap is armed; catch it solely in the run driver's handler.
struct TrappedError {
  uint16_t number;
};

// Fatal conditions: never trapped, always reported.
enum class FatalCondition {
  StringSpaceCorrupt,
  OutOfStackSpace,
  InitializationError,
  OutOfMemory,
};

// The start of the run, before the program's own logic: records the command
// line, takes over the signals, sets up the console and honours NO87.
void StartRun(int argc, char** argv);

// Installs the handler; from then on ordinary errors are trapped.
void SetErrorTrap();

// Raises error `number`; never returns to its caller.
[[noreturn]] void RaiseError(uint16_t number, const char* file = __builtin_FILE(),
                             unsigned line = __builtin_LINE());

// Ends the run with the untrapped-error report of a fatal condition.
[[noreturn]] void RaiseFatal(FatalCondition condition, const char* file = __builtin_FILE(),
                             unsigned line = __builtin_LINE());

// For the run driver's handler, when memory ran out where no support
// service could raise an error (a std::bad_alloc reached it): enters the
// handling of error 7 as RaiseError(7) would, and returns 7. Outside the
// armed trap it ends the run with the untrapped-error report.
uint16_t TrapOutOfMemory();

// The number of the error being handled; 0 when none.
uint16_t CurrentError();

// Leaves the handler: clears the current error and re-arms the trap.
void ContinueAt();

// Closes every file, shows the key prompt when an error is still current,
// restores the console and ends the process with `code` modulo 256.
[[noreturn]] void ExitProgram(int code);

// The text of an ordinary error number, as the untrapped-error report shows it.
const char* ErrorText(uint16_t number);
