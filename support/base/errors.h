// Numbered errors and the raise side of the error trap.
//
// Every failure of a support service is raised with RaiseError and a number;
// nothing returns a status. Once the trap is armed, a raised ordinary error
// unwinds every procedure in progress (as a TrappedError exception) to the
// run driver's handler. Errors raised while the trap is unarmed or already
// handling one end the run with the untrapped-error report, which the
// runtime registers (support/runtime/runtime.h); without it only the text
// of the error is written before the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The ordinary error numbers, each with the text the untrapped-error report
// shows (ErrorText). The program adds its own above 100.
enum ErrorNumber : uint16_t {
  kSyntaxError = 2,
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kDuplicateDefinition = 10,
  kDivisionByZero = 11,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kStringFormulaTooComplex = 16,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kVariableRequired = 40,
  kInternalError = 51,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIOError = 57,
  kFileAlreadyExists = 58,
  kBadRecordLength = 59,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kCommunicationBufferOverflow = 69,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kAdvancedFeatureUnavailable = 73,
  kRenameAcrossDisks = 74,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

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

// Installs the handler; from then on ordinary errors are trapped.
void SetErrorTrap();

// Raises error `number`; never returns to its caller.
[[noreturn]] void RaiseError(uint16_t number, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

// Raises error `number` about the file named `name` (see ErrorFile).
[[noreturn]] void RaiseErrorAbout(std::string_view name, uint16_t number, const char* file = __builtin_FILE(),
                                  unsigned line = __builtin_LINE());

// Ends the run with the untrapped-error report of a fatal condition.
[[noreturn]] void RaiseFatal(FatalCondition condition, const char* file = __builtin_FILE(),
                             unsigned line = __builtin_LINE());

// For the run driver's handler, when memory ran out where no support
// service could raise an error (a std::bad_alloc reached it): enters the
// handling of kOutOfMemory as RaiseError would, and returns it. Outside the
// armed trap it ends the run with the untrapped-error report.
uint16_t TrapOutOfMemory();

// The number of the error being handled; 0 when none.
uint16_t CurrentError();

// Leaves the handler: clears the current error and re-arms the trap.
void ResumeAfterError();

// The file an error concerns, by the name it was given (a DOS name), for the
// line on standard error. The file service names the file of each of its
// operations while it runs: ConcernFile returns the name it replaces, which
// the operation names again when it returns or unwinds; `name` must stay
// valid until then. A raise keeps a copy of the name named at that moment
// (or the one given to RaiseErrorAbout), longer names cut at
// kErrorFileLimit bytes; ErrorFile gives it, "" when the error concerns no
// file, until ResumeAfterError clears it.
constexpr size_t kErrorFileLimit = 512;
std::string_view ErrorFile();

// The name ConcernFile sets, here so that the calls of every operation of
// the file service (several for each line) cost two stores each.
namespace error_detail {
inline std::string_view fileConcerned;
}  // namespace error_detail

inline std::string_view ConcernFile(std::string_view name) {
  std::string_view before = error_detail::fileConcerned;
  error_detail::fileConcerned = name;
  return before;
}

// The text of an ordinary error number, as the untrapped-error report shows it.
const char* ErrorText(uint16_t number);

// Hooks of the layers above, each registered once.
//
// Called at every raise before the error unwinds or is reported: drops the
// statement in progress (the print list registers it).
void SetAbandonHook(void (*abandon)());

// The untrapped-error report: `text` is the error's, `withLocation` asks for
// the "in line ... at address" part from `file` and `line`, `exitCode` ends
// the process. It must not return.
using UntrappedHandler = void (*)(const char* text, bool withLocation, const char* file, unsigned line, int exitCode);
void SetUntrappedHandler(UntrappedHandler handler);

// Sets aside address space for the way out once memory has run out (given
// back at the first failure to get memory, before the failure is raised)
// and installs the handler of failed allocations: before the trap is armed
// one ends the run with the fatal "Out of memory". At the start of the run.
void PrepareForNoMemory();

// True when the error current is a fatal condition.
bool FatalConditionCurrent();

// True when the run ends with an error current that the key prompt waits
// on: an ordinary error, or a fatal condition reported with its location.
bool KeyPromptDue();
