// The program's own numbers: the file numbers each file is opened under,
// the exit codes of its refusals, the colours it shows, and the name the
// untrapped-error report gives the program. The runtime's error numbers are in support/base/errors.h.
#pragma once

#include <cstdint>

// File numbers, one for each file the program opens.
constexpr int kConfigFile = 1;    // the configuration, JOB.CFG (reduction)
constexpr int kInputFile = 2;     // the listing read (reduction)
constexpr int kOutputFile = 3;    // the reduced listing written (reduction)
constexpr int kRunLogFile = 4;    // the run log appended to (reduction)
constexpr int kErrorLogFile = 9;  // the error log, prefix + program name + ".ERR"
// The purge: closing every file (the way out of a failed run) closes the
// lower number first, so an unfinished rewrite is removed before the old
// file's hold goes.
constexpr int kNewFile = 11;  // the target written anew (purge)
constexpr int kOldFile = 12;  // its old contents, the backup to be (purge)

// The program's refusals, raised through the error trap and ended by
// Terminate with their code like any error.
enum ProgramError : uint16_t {
  kNoCommandTail = 101,        // the command tail is empty
  kBadSpans = 102,             // a column span of the configuration is impossible
  kTooManyEntries = 103,       // a twentieth filter or strip string
  kConfigurationTarget = 104,  // the purge's target is a configuration file (.CFG)
  kBackupTarget = 105,         // the purge's target is a backup, or its backup is itself (.BAK)
};

// The console colours the program shows (foreground on background).
enum Colour : int {
  kBlack = 0,         // every background
  kWhite = 7,         // plain text: the filters and the figures of the panel
  kYellow = 14,       // labels, the banner's texts, the termination line
  kBrightWhite = 15,  // the banner's frame, the termination code
};

// The module the untrapped-error report names.
constexpr const char* kReportModule = "PARELINE";
