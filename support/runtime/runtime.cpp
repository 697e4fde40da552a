#include "support/runtime/runtime.h"

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "support/base/errors.h"
#include "support/base/run_settings.h"
#include "support/console/console.h"
#include "support/files/files.h"
#include "support/host/host_io.h"
#include "support/host/standard_error.h"
#include "support/host/standard_streams.h"
#include "support/runtime/environment.h"

namespace {

const char* reportModule = "";

// Raw bytes to standard output, retried over partial writes, errors ignored.
void WriteOut(const char* bytes, size_t count) {
  BeforeStandardWrite();
  HostCallsOf calls("runtime");  // the file service may have noted its own operation meanwhile
  while (count > 0) {
    ssize_t n = HostWrite(STDOUT_FILENO, bytes, count);
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

void WriteOut(const char* text) { WriteOut(text, strlen(text)); }

// A line end of the report as the screen's would be: on a redirected
// standard output LF alone when the run's text files end their lines so.
const char* LineEnd() { return ConsoleRedirected() && CurrentRunSettings().lineEnds == LineEnds::Lf ? "\n" : "\r\n"; }

// The "where" of the report: four hex digits, ":", four more, taken from the
// source position of the failing call.
void WriteLocation(const char* file, unsigned line) {
  uint32_t hash = 2166136261u;
  for (const char* p = file; *p != '\0'; ++p) hash = (hash ^ static_cast<uint8_t>(*p)) * 16777619u;
  char text[16];
  snprintf(text, sizeof text, "%04X:%04X", (hash >> 16) & 0xFFFF, line & 0xFFFF);
  WriteOut(text);
}

// The untrapped-error report, after the raise side has dropped the statement
// in progress.
void UntrappedReport(const char* text, bool withLocation, const char* file, unsigned line, int exitCode) {
  HostCallsOf calls("runtime");
  FinishConsole();
  WriteOut(LineEnd());
  WriteOut(text);
  if (withLocation) {
    WriteOut(" in ");
    WriteOut("line ");
    WriteOut("No line number in ");
    WriteOut("module ");
    WriteOut(reportModule);
    WriteOut(" at address ");
    WriteLocation(file, line);
  }
  WriteOut(LineEnd());
  // Standard error gets the error's line too, without the location;
  // a fatal condition has no number to give.
  if (FatalConditionCurrent()) {
    char said[256];
    snprintf(said, sizeof said, "%s (fatal error)", text);
    if (!ConsoleTerminalIs(STDERR_FILENO)) SayOnStandardError("", said);
  } else {
    SayErrorLine(ErrorFile(), text, CurrentError());
  }
  CloseAllFilesQuietly();
  ExitProgram(exitCode);
}

// Registered wherever the runtime is linked in: the report needs the console
// and the files, which the raise side knows nothing of.
[[maybe_unused]] const bool kReportRegistered = (SetUntrappedHandler(UntrappedReport), true);

// The "Hit any key" prompt, shown when the run ends with an error still current
// and both standard input and standard output are the terminal.
void ShowKeyPrompt() {
  if (HostIsTerminal(STDIN_FILENO) != 1 || HostIsTerminal(STDOUT_FILENO) != 1) return;
  WriteOut("\r\n");
  WriteOut("Hit any key to return to system");
  termios saved{};
  if (HostGetTerminal(STDIN_FILENO, &saved) != 0) {
    WriteOut("\r\n");
    return;
  }
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  NoteTerminalChange(STDIN_FILENO, saved, raw);  // given back by a signal too
  HostSetTerminal(STDIN_FILENO, &raw);
  HostPoll(nullptr, 0, 100);     // the pause
  HostFlushInput(STDIN_FILENO);  // keys typed so far are discarded
  char key;
  ssize_t ignored = HostRead(STDIN_FILENO, &key, 1);
  (void)ignored;
  // Given back here, or, should that fail, by the console on the way out.
  if (HostSetTerminal(STDIN_FILENO, &saved) == 0) ForgetTerminalChange(STDIN_FILENO);
  WriteOut("\r\n");
}

// Sets signal `number` to be ignored.
void IgnoreSignal(int number) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  HostSignalAction(number, &ignore, nullptr);
}

// Standard input, output and error stay open for the whole run: one that
// was closed gets /dev/null, so that no file of the run is opened under its
// number (the screen would be written into it, KYBD: would read it).
void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

}  // namespace

void SetReportModule(const char* name) { reportModule = name; }

void SayErrorLine(std::string_view file, std::string_view text, int number) {
  if (ConsoleTerminalIs(STDERR_FILENO)) return;
  char said[256];
  snprintf(said, sizeof said, "%.*s (error %d)", static_cast<int>(text.size()), text.data(), number);
  SayOnStandardError(file, said);
}

void StartRun(int argc, char** argv) {
  HostCallsOf calls("runtime");
  OpenStandardDescriptors();
  PrepareForNoMemory();
  SetCommandLine(argc, argv);
  // A write to a closed pipe must not end the run; a file-size limit must
  // behave as a full disk.
  IgnoreSignal(SIGPIPE);
  IgnoreSignal(SIGXFSZ);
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
      WriteOut(LineEnd());
    } else if (*value != '\0') {
      ScreenWrite(no87);
      ScreenLineEnd();
    }
  }
}

void ExitProgram(int code) {
  CloseAllFilesQuietly();
  HostCallsOf calls("runtime");
  if (KeyPromptDue()) {
    FinishConsole();
    ShowKeyPrompt();
  }
  FinishConsole();
  fflush(nullptr);
  _exit(code & 0xFF);
}
