// Holding a file for this run alone: the locks a run takes of a file it
// appends to or replaces, so that runs that overlap take turns with it.
// Internal to the file service (support/files/files*.cpp, file_replace.cpp).
//
// A hold is two advisory locks of the open file: flock's exclusive lock, and
// a record lock over the whole file (fcntl), to write when the file is open
// for writing, to read otherwise. Any process that can open the file can
// take either kind and make a run wait; a wait past a second is said on
// standard error, and the run's bound (RunSettings::lockWaitSeconds) ends it.
// A run never waits for a hold while it holds another file: two runs that
// each held the file the other wants would wait for ever. The second hold is
// only tried, and when it is refused the run lets go of the first and starts
// over after a short pause.
#pragma once

#include "support/base/text.h"

// Takes the hold of the disk file open on `handle`, named `name` on standard
// error. `forWriting`: the handle is open for writing. With `mayWait` false
// the hold is only tried. Returns 0 when it is held (until the handle is
// closed); EWOULDBLOCK when another process holds the file and the run may
// not wait, or has waited as long as its bound allows; the errno of a
// failure otherwise. Nothing of the file is held on a failure.
int HoldFile(int handle, TextView name, bool forWriting, bool mayWait);

// True when a record of the file service holds its file.
bool RunHoldsAFile();

// The pauses of PauseBeforeHoldingAgain (support/files/files.h) go for the
// file last refused to a run that held another: random, so that two runs
// that want each other's files do not meet again at once; said on standard
// error, naming the process that holds the file where /proc/locks shows
// one, once they pass a second. EndHoldPauses ends them: the hold was had.
void EndHoldPauses();
