// Starting the program with standard descriptors of the test's choosing (a
// pipe, a file, /dev/null, or closed), for the end-to-end tests of pipes,
// FIFOs and the standard descriptors; tests/proc_watch.h watches it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/proc_watch.h"

namespace e2e {

// In place of a descriptor: closed in the program, or /dev/null.
constexpr int kClosed = -1;
constexpr int kNull = -2;

// Starts the program in `dir` with `args` and a minimal environment (PATH,
// HOME, TZ=UTC); `in`, `out` and `err` are descriptors of the test that the
// program gets as 0, 1 and 2, or kClosed or kNull. A run still going after
// `alarmSeconds` is ended by SIGALRM: a guard against a hang, not a limit
// of the test. Returns the process id.
pid_t Spawn(const std::filesystem::path& dir, const std::vector<std::string>& args, int in, int out, int err,
            unsigned alarmSeconds = 120);

// Waits for the process: its exit code, or 128 + the signal that ended it.
int Wait(pid_t pid);

// Reads `fd` to its end.
std::string ReadAll(int fd);

}  // namespace e2e
