#include "support/base/errors.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace {

enum class TrapState { Unarmed, Armed, Handling };

struct ErrorState {
  uint16_t current = 0;
  TrapState trap = TrapState::Unarmed;
  bool fatalWithLocation = false;  // current is a fatal condition shown with location
  bool fatal = false;              // current is a fatal condition
};

ErrorState errorState;

void (*abandonHook)() = nullptr;
UntrappedHandler untrappedHandler = nullptr;

// Set once the untrapped-error report has begun: an error raised from then
// on (by the console or the files on the way out) ends the process at once
// with the report's code instead of starting the report over without end.
bool ending = false;
int endingCode = 0;

// Address space set aside at start for the way out once memory has run
// out: the exception that unwinds to the handler, the termination line and
// the error log's record with its buffer.
constexpr size_t kFailureReserve = 1024 * 1024;
void* failureReserve = nullptr;

void ReleaseFailureReserve() {
  if (failureReserve == nullptr) return;
  munmap(failureReserve, kFailureReserve);
  failureReserve = nullptr;
}

void AbandonStatement() {
  if (abandonHook != nullptr) abandonHook();
}

// Raw bytes to standard output, retried over partial writes, errors ignored.
void WriteOut(const char* text) {
  size_t count = strlen(text);
  while (count > 0) {
    ssize_t n = write(STDOUT_FILENO, text, count);
    if (n <= 0) return;
    text += n;
    count -= static_cast<size_t>(n);
  }
}

const char* FatalText(FatalCondition condition) {
  switch (condition) {
    case FatalCondition::StringSpaceCorrupt: return "String space corrupt";
    case FatalCondition::OutOfStackSpace: return "Out of stack space";
    case FatalCondition::InitializationError: return "Error during run-time initialization";
    case FatalCondition::OutOfMemory: return "Out of memory";
  }
  return "Unprintable error";
}

bool HasLocation(FatalCondition condition) {
  return condition == FatalCondition::StringSpaceCorrupt || condition == FatalCondition::OutOfStackSpace;
}

// The report's run ends with a failure code: the error's own number, or
// 255 for a fatal condition.
[[noreturn]] void Untrapped(const char* text, bool withLocation, const char* file, unsigned line, int exitCode) {
  ending = true;
  endingCode = exitCode;
  ReleaseFailureReserve();
  AbandonStatement();
  if (untrappedHandler != nullptr) untrappedHandler(text, withLocation, file, line, exitCode);
  WriteOut("\r\n");
  WriteOut(text);
  WriteOut("\r\n");
  _exit(exitCode & 0xFF);
}

// Called when an allocation fails. Before the trap is armed the run cannot
// go on: the fatal "Out of memory". Afterwards the reserve goes back and
// the allocation fails as usual, to be raised as 7 or 14 where it is
// caught, or trapped as 7 by the run driver.
void OnNoMemory() {
  if (ending) _exit(endingCode & 0xFF);
  if (errorState.trap == TrapState::Unarmed) RaiseFatal(FatalCondition::OutOfMemory);
  ReleaseFailureReserve();
  throw std::bad_alloc();
}

}  // namespace

void SetAbandonHook(void (*abandon)()) { abandonHook = abandon; }

void SetUntrappedHandler(UntrappedHandler handler) { untrappedHandler = handler; }

void PrepareForNoMemory() {
  void* reserve = mmap(nullptr, kFailureReserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
  if (reserve == MAP_FAILED) RaiseFatal(FatalCondition::OutOfMemory);
  failureReserve = reserve;
  std::set_new_handler(OnNoMemory);
}

void SetErrorTrap() { errorState.trap = TrapState::Armed; }

void RaiseError(uint16_t number, const char* file, unsigned line) {
  if (ending) _exit(endingCode & 0xFF);
  if (number == 7 || number == 14) ReleaseFailureReserve();  // memory ran out: the way out needs it
  errorState.current = number;
  errorState.fatal = false;
  AbandonStatement();
  bool ordinary = number >= 1 && number <= 255;
  if (ordinary && errorState.trap == TrapState::Armed) {
    errorState.trap = TrapState::Handling;
    throw TrappedError{number};
  }
  Untrapped(ErrorText(number), true, file, line, ordinary ? number : 255);
}

void RaiseFatal(FatalCondition condition, const char* file, unsigned line) {
  if (ending) _exit(endingCode & 0xFF);
  errorState.current = 0xFFFF;
  errorState.fatal = true;
  errorState.fatalWithLocation = HasLocation(condition);
  Untrapped(FatalText(condition), HasLocation(condition), file, line, 255);
}

uint16_t TrapOutOfMemory() {
  ReleaseFailureReserve();
  AbandonStatement();
  if (errorState.trap != TrapState::Armed) RaiseError(7);
  errorState.current = 7;
  errorState.fatal = false;
  errorState.trap = TrapState::Handling;
  return 7;
}

uint16_t CurrentError() { return errorState.current; }

void ContinueAt() {
  errorState.current = 0;
  errorState.trap = TrapState::Armed;
}

bool KeyPromptDue() { return errorState.current != 0 && (!errorState.fatal || errorState.fatalWithLocation); }

const char* ErrorText(uint16_t number) {
  switch (number) {
    case 2: return "Syntax error";
    case 5: return "Illegal function call";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 9: return "Subscript out of range";
    case 10: return "Duplicate definition";
    case 11: return "Division by zero";
    case 13: return "Type mismatch";
    case 14: return "Out of string space";
    case 16: return "String formula too complex";
    case 24: return "Device timeout";
    case 25: return "Device fault";
    case 27: return "Out of paper";
    case 40: return "Variable required";
    case 51: return "Internal error";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 54: return "Bad file mode";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 58: return "File already exists";
    case 59: return "Bad record length";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 63: return "Bad record number";
    case 64: return "Bad file name";
    case 67: return "Too many files";
    case 68: return "Device unavailable";
    case 69: return "Communication-buffer overflow";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 72: return "Disk-media error";
    case 73: return "Advanced feature unavailable";
    case 74: return "Rename across disks";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return "Unprintable error";
  }
}
