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

// The copy a raise keeps of the name of the file the operation under way
// concerns, for the error (ErrorFile).
char errorFile[kErrorFileLimit];
size_t errorFileLength = 0;

void KeepErrorFile(std::string_view name) {
  errorFileLength = name.size() < kErrorFileLimit ? name.size() : kErrorFileLimit;
  if (errorFileLength > 0) std::memcpy(errorFile, name.data(), errorFileLength);
}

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
// the allocation fails as usual, to be raised as kOutOfMemory or
// kOutOfStringSpace where it is caught, or trapped as kOutOfMemory by the
// run driver.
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
  RaiseErrorAbout(error_detail::fileConcerned, number, file, line);
}

void RaiseErrorAbout(std::string_view name, uint16_t number, const char* file, unsigned line) {
  if (ending) _exit(endingCode & 0xFF);
  KeepErrorFile(name);
  if (number == kOutOfMemory || number == kOutOfStringSpace)
    ReleaseFailureReserve();  // memory ran out: the way out needs it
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
  errorFileLength = 0;
  errorState.fatalWithLocation = HasLocation(condition);
  Untrapped(FatalText(condition), HasLocation(condition), file, line, 255);
}

uint16_t TrapOutOfMemory() {
  ReleaseFailureReserve();
  AbandonStatement();
  if (errorState.trap != TrapState::Armed) RaiseError(kOutOfMemory);
  errorFileLength = 0;  // the operations it broke off have unwound: no file is known
  errorState.current = kOutOfMemory;
  errorState.fatal = false;
  errorState.trap = TrapState::Handling;
  return kOutOfMemory;
}

uint16_t CurrentError() { return errorState.current; }

std::string_view ErrorFile() { return std::string_view(errorFile, errorFileLength); }

void ResumeAfterError() {
  errorState.current = 0;
  errorFileLength = 0;
  errorState.trap = TrapState::Armed;
}

bool FatalConditionCurrent() { return errorState.current != 0 && errorState.fatal; }

bool KeyPromptDue() { return errorState.current != 0 && (!errorState.fatal || errorState.fatalWithLocation); }

const char* ErrorText(uint16_t number) {
  switch (number) {
    case kSyntaxError: return "Syntax error";
    case kIllegalFunctionCall: return "Illegal function call";
    case kOverflow: return "Overflow";
    case kOutOfMemory: return "Out of memory";
    case kSubscriptOutOfRange: return "Subscript out of range";
    case kDuplicateDefinition: return "Duplicate definition";
    case kDivisionByZero: return "Division by zero";
    case kTypeMismatch: return "Type mismatch";
    case kOutOfStringSpace: return "Out of string space";
    case kStringFormulaTooComplex: return "String formula too complex";
    case kDeviceTimeout: return "Device timeout";
    case kDeviceFault: return "Device fault";
    case kOutOfPaper: return "Out of paper";
    case kVariableRequired: return "Variable required";
    case kInternalError: return "Internal error";
    case kBadFileNameOrNumber: return "Bad file name or number";
    case kFileNotFound: return "File not found";
    case kBadFileMode: return "Bad file mode";
    case kFileAlreadyOpen: return "File already open";
    case kDeviceIOError: return "Device I/O error";
    case kFileAlreadyExists: return "File already exists";
    case kBadRecordLength: return "Bad record length";
    case kDiskFull: return "Disk full";
    case kInputPastEndOfFile: return "Input past end of file";
    case kBadRecordNumber: return "Bad record number";
    case kBadFileName: return "Bad file name";
    case kTooManyFiles: return "Too many files";
    case kDeviceUnavailable: return "Device unavailable";
    case kCommunicationBufferOverflow: return "Communication-buffer overflow";
    case kPermissionDenied: return "Permission denied";
    case kDiskNotReady: return "Disk not ready";
    case kDiskMediaError: return "Disk-media error";
    case kAdvancedFeatureUnavailable: return "Advanced feature unavailable";
    case kRenameAcrossDisks: return "Rename across disks";
    case kPathFileAccessError: return "Path/File access error";
    case kPathNotFound: return "Path not found";
    default: return "Unprintable error";
  }
}
