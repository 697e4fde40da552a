// The answers to `pareline --help` (or -h) and `pareline --version`, and the
// usage line that the refusal of an empty command tail shows on standard
// error.
#pragma once

#include <string_view>

// How the program is started, in one line.
constexpr std::string_view kUsageLine = "usage: pareline CONFIG | pareline FILE PATTERN";

// When the command line is exactly one of --help, -h and --version, writes the
// answer to standard output and returns the exit code (0, or kDeviceIOError
// when it cannot be written); otherwise returns -1 and does nothing. Checked
// before the run starts: the answer touches no file, clears no screen and rings
// no bell. `versionText` is the program's own version text.
int AnswerInformationRequest(int argc, const char* const* argv, std::string_view versionText);
