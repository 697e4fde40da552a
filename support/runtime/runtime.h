// The runtime: the start of the run and the handler side of the error trap
// (the untrapped-error report, the key prompt and process exit). The raise
// side is in support/base/errors.h.
#pragma once

#include <string_view>

// The start of the run, before the program's own logic: sets aside the
// reserve for running out of memory, records the command line, takes over
// the signals, sets up the console and honours NO87.
void StartRun(int argc, char** argv);

// The module named by the untrapped-error report ("... in module NAME at
// address ..."); the program registers its own before StartRun.
void SetReportModule(const char* name);

// The line on standard error that tells of the error ending the run, for
// the person or the script that started it: "pareline: FILE: TEXT (error
// NUMBER)", or without "FILE: " when `file` is empty. Left out when standard
// error is the terminal the console draws on, where the screen shows the
// error already.
void SayErrorLine(std::string_view file, std::string_view text, int number);

// Closes every file, shows the key prompt when an error is still current,
// restores the console and ends the process with `code` modulo 256.
[[noreturn]] void ExitProgram(int code);
