// Running the pareline executable in a scratch directory, for end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/base/scratch_dir_testing.h"

namespace e2e {

struct RunResult {
  int exitCode = -1;   // the process's exit code, or -1 when it died by a signal
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string output;  // every byte written to standard output (redirected to a file)
  std::string errors;  // every byte written to standard error (redirected to a file)
};

struct RunOptions {
  std::vector<std::string> args;           // the program's arguments
  std::map<std::string, std::string> env;  // added to a minimal environment (PATH, HOME, TZ=UTC)
  std::vector<std::string> unsetEnv;       // removed from it
  std::string stdinText;                   // fed to standard input
  long fileSizeLimit = -1;                 // RLIMIT_FSIZE in bytes, -1 for none
  std::string binary;                      // the executable to run; empty for pareline
};

// The scratch directory of every test (support/base/scratch_dir_testing.h).
using ::ScratchDir;

// Runs the program with `dir` as its working directory.
RunResult RunPareline(const std::filesystem::path& dir, const RunOptions& options);
RunResult RunPareline(const std::filesystem::path& dir, const std::vector<std::string>& args);

// Starts the program in `dir` with the one argument `tail`, standard input
// and output on /dev/null, and returns at once with its process id (-1 when
// it cannot be started), for tests that watch, kill or overlap runs. With
// `alarmSeconds` the run ends by SIGALRM if it is still running then.
pid_t StartPareline(const std::filesystem::path& dir, const std::string& tail, unsigned alarmSeconds = 0);

// A run started by StartWatched: its process id, and the file beside its
// directory that takes its standard error.
struct WatchedRun {
  pid_t pid = -1;
  std::filesystem::path errors;
  std::string Errors() const;  // what it has written there so far
};

// Starts `binary` (empty: pareline) in `dir` with the one argument `tail`,
// the minimal environment (as RunPareline's) and `env`, standard input and
// output on /dev/null, and returns at once. A run still going after
// `alarmSeconds` ends by SIGALRM: a run that waits for good fails the test
// instead of hanging it.
WatchedRun StartWatched(const std::filesystem::path& dir, const std::string& tail,
                        const std::map<std::string, std::string>& env, const std::string& binary = "",
                        unsigned alarmSeconds = 60);

// Waits until `condition` holds, looking every few milliseconds (`every`;
// 0 looks again at once, for moments a run passes quickly): for events of
// another process (a file's size, a pipe drained, a /proc state). False
// when it still does not hold after `timeout`, a guard against a hang.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30),
               std::chrono::microseconds every = std::chrono::milliseconds(2));

// The bytes waiting in the pipe or FIFO open on `fd` (FIONREAD), -1 on a failure.
int BytesWaitingIn(int fd);

// Whole-file helpers, byte for byte.
std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, const std::string& bytes);

// Lines joined with CR LF, each ended by CR LF.
std::string CrLf(const std::vector<std::string>& lines);

// The first `limit` bytes of `bytes` for a failure message: printable ASCII
// as it is, any other byte as \xHH, "... (N bytes)" when there are more.
std::string ShowBytes(const std::string& bytes, size_t limit = 300);

// The lines of `text`, each ended by CR LF; a last line without one is
// marked "<no line end>".
std::vector<std::string> SplitCrLf(const std::string& text);

// True when `text` has the form of DateText (MM-DD-YYYY) / TimeText (HH:MM:SS).
bool IsDateText(const std::string& text);
bool IsTimeText(const std::string& text);

}  // namespace e2e
