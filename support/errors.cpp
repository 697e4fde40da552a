#include "support/errors.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <new>

#include "support/console.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/print.h"

namespace {

enum class TrapState { Unarmed, Armed, Handling };

struct ErrorState {
  uint16_t current = 0;
  TrapState trap = TrapState::Unarmed;
  bool fatalWithLocation = false;  // current is a fatal condition shown with location
  bool fatal = false;              // current is a fatal condition
};

ErrorState errorState;

// Set once the untrapped-error report has begun: an error raised from then
// on (by the console or the files on the way out) ends the process at once
// with the report's code instead of starting the report over without end.
bool ending = false;
int endingCode = 0;

// Address space set aside at start for the way out once memory has run
// out: the exception that unwinds to the handler, the termination line and
// the error log's record with its buffer. Given back at the first failure
// to get memory, before the failure is raised.
constexpr size_t kFailureReserve = 1024 * 1024;
void* failureReserve = nullptr;

void ReleaseFailureReserve() {
  if (failureReserve == nullptr) return;
  munmap(failureReserve, kFailureReserve);
  failureReserve = nullptr;
}

// Raw bytes to standard output, retried over partial writes, errors ignored.
void WriteOut(const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(STDOUT_FILENO, bytes, count);
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

void WriteOut(const char* text) { WriteOut(text, strlen(text)); }

// The "where" of the report: four hex digits, ":", four more, taken from the
// source position of the failing call.
void WriteLocation(const char* file, unsigned line) {
  uint32_t hash = 2166136261u;
  for (const char* p = file; *p != '\0'; ++p) hash = (hash ^ static_cast<uint8_t>(*p)) * 16777619u;
  char text[16];
  snprintf(text, sizeof text, "%04X:%04X", (hash >> 16) & 0xFFFF, line & 0xFFFF);
  WriteOut(text);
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

[[noreturn]] void UntrappedReport(const char* text, bool withLocation, const char* file, unsigned line,
                                  int exitCode) {
  ending = true;
  endingCode = exitCode;
  ReleaseFailureReserve();
  AbandonPrintList();
  LeaveConsoleForReport();
  WriteOut("\r\n");
  WriteOut(text);
  if (withLocation) {
    WriteOut(" in ");
    WriteOut("line ");
    WriteOut("No line number in ");
    WriteOut("module ");
    WriteOut("PARELINE");
    WriteOut(" at address ");
    WriteLocation(file, line);
  }
  WriteOut("\r\n");
  CloseAllFilesQuietly();
  // The report's run ends with a failure code: the error's own number, or
  // 255 for a fatal condition.
  ExitProgram(exitCode);
}

// The "Hit any key" prompt, shown when the run ends with an error still current
// and both standard input and standard output are the terminal.
void ShowKeyPrompt() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  WriteOut("\r\n");
  WriteOut("Hit any key to return to system");
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    WriteOut("\r\n");
    return;
  }
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  NoteTerminalChange(STDIN_FILENO, saved, raw);  // given back by a signal too
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  usleep(100000);
  tcflush(STDIN_FILENO, TCIFLUSH);  // keys typed so far are discarded
  char key;
  ssize_t ignored = read(STDIN_FILENO, &key, 1);
  (void)ignored;
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  ForgetTerminalChange(STDIN_FILENO);
  WriteOut("\r\n");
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

void StartRun(int argc, char** argv) {
  void* reserve = mmap(nullptr, kFailureReserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
  if (reserve == MAP_FAILED) RaiseFatal(FatalCondition::OutOfMemory);
  failureReserve = reserve;
  std::set_new_handler(OnNoMemory);
  SetCommandLine(argc, argv);
  // A write to a closed pipe must not end the run; a file-size limit must
  // behave as a full disk.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  StartConsole();
  // NO87 selects software arithmetic on the original machine; here only its
  // announcement remains: a value that is not empty after its leading blanks
  // is shown with a line end, through the console on a terminal (never as
  // raw bytes to it), byte for byte with CR LF when standard output is
  // redirected.
  const char* no87 = getenv("NO87");
  if (no87 != nullptr) {
    const char* value = no87;
    while (*value == ' ') ++value;
    if (*value != '\0' && ConsoleRedirected()) {
      WriteOut(no87);
      WriteOut("\r\n");
    } else if (*value != '\0') {
      ScreenWrite(no87);
      ScreenLineEnd();
    }
  }
}

void SetErrorTrap() { errorState.trap = TrapState::Armed; }

void RaiseError(uint16_t number, const char* file, unsigned line) {
  if (ending) _exit(endingCode & 0xFF);
  if (number == 7 || number == 14) ReleaseFailureReserve();  // memory ran out: the way out needs it
  errorState.current = number;
  errorState.fatal = false;
  AbandonPrintList();
  bool ordinary = number >= 1 && number <= 255;
  if (ordinary && errorState.trap == TrapState::Armed) {
    errorState.trap = TrapState::Handling;
    throw TrappedError{number};
  }
  UntrappedReport(ErrorText(number), true, file, line, ordinary ? number : 255);
}

void RaiseFatal(FatalCondition condition, const char* file, unsigned line) {
  if (ending) _exit(endingCode & 0xFF);
  errorState.current = 0xFFFF;
  errorState.fatal = true;
  errorState.fatalWithLocation = HasLocation(condition);
  UntrappedReport(FatalText(condition), HasLocation(condition), file, line, 255);
}

uint16_t TrapOutOfMemory() {
  ReleaseFailureReserve();
  AbandonPrintList();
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

void ExitProgram(int code) {
  CloseAllFilesQuietly();
  bool prompt = errorState.current != 0 && (!errorState.fatal || errorState.fatalWithLocation);
  if (prompt) {
    FinishConsole();
    ShowKeyPrompt();
  }
  FinishConsole();
  fflush(nullptr);
  _exit(code & 0xFF);
}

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
