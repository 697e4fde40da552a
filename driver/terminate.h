// Terminate: the single way a failed run ends. Shows the code, sounds the
// bell, closes every file, appends the two-line record to the error log and
// exits with the code.
#pragma once

// Ends the run with Run().ErrorCode; never returns.
[[noreturn]] void Terminate();
