// The run-wide settings: choices made once at the start of the run (from the
// environment, by the driver) and read by every layer below it. The driver
// fills one record and hands it down with SetRunSettings before any file is
// opened; after that nothing changes it. A layer that needs a setting reads
// it here instead of keeping a copy, so a test sets it in-process with one
// call and puts it back after.
#pragma once

// How text files end their lines, in reading and in writing.
enum class LineEnds {
  CrLf,  // CR (and CR LF) ends a line; lines are written with CR LF
  Lf,    // LF (and CR LF) ends a line; lines are written with LF
};

// No bound on a wait for a file another process holds.
constexpr int kWaitAsLongAsItTakes = -1;

struct RunSettings {
  LineEnds lineEnds = LineEnds::CrLf;
  // The longest wait, in seconds, for a file another process holds
  // (PARELINE_WAIT); past it the open fails with
  // kPermissionDenied.
  int lockWaitSeconds = kWaitAsLongAsItTakes;
  // The threads a large input listing or purge target is worked on; 1 reads
  // and works it line by line on the main thread alone.
  int threads = 1;
};

const RunSettings& CurrentRunSettings();
void SetRunSettings(const RunSettings& settings);
