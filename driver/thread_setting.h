// The number of threads the run may use: PARELINE_THREADS, or the
// processors the run may run on.
#pragma once

// The largest number of threads PARELINE_THREADS may ask for.
constexpr int kMostThreads = 1024;

// PARELINE_THREADS when it is set (a decimal number from 1 to kMostThreads),
// else the processors this run may use. Any other value is said on standard
// error and raises 5.
int ThreadsSetting();
