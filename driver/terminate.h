// Terminate: the single way a failed run ends. Shows the code, sounds the
// bell, closes every file, appends the two-line record to the error log and
// exits with the code.
#pragma once

// Ends the run with Run().ErrorCode; never returns. When the error log cannot
// be opened or written, it starts over once with that error's number; a
// second failure ends the run with the newer number and no record.
[[noreturn]] void Terminate();
