// The runtime: the start of the run and the handler side of the error trap
// (the untrapped-error report, the key prompt and process exit). The raise
// side is in support/base/errors.h.
#pragma once

// The start of the run, before the program's own logic: sets aside the
// reserve for running out of memory, records the command line, takes over
// the signals, sets up the console and honours NO87.
void StartRun(int argc, char** argv);

// The module named by the untrapped-error report ("... in module NAME at
// address ..."); the program registers its own before StartRun.
void SetReportModule(const char* name);

// Closes every file, shows the key prompt when an error is still current,
// restores the console and ends the process with `code` modulo 256.
[[noreturn]] void ExitProgram(int code);
