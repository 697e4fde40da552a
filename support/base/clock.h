// The date and the time of day, as DateText and TimeText give them, and a
// steady clock for measuring how long something takes.
#pragma once

#include <cstdint>

#include "support/base/text.h"

// One reading of the local clock, in hundredths of a second.
struct ClockReading {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
  int hundredths;
};

// Where readings come from: the host's local clock unless a test sets its own.
using ClockSource = ClockReading (*)();
void SetClockSource(ClockSource source);  // nullptr restores the host clock
ClockReading ReadClock();

// "MM-DD-YYYY" of the current local date.
Text DateText();

// "HH:MM:SS" of the current local time, rounded half up to whole seconds;
// the hour is not wrapped, so the last half second before midnight is 24:00:00.
Text TimeText();

// The whole seconds since midnight that TimeText shows (hour 24 counts as 86400).
long SecondsOfDay(TextView timeText);

// Milliseconds on a steady clock (one that no change of the date or time
// moves), from an unspecified start: the host's monotonic clock unless a
// test sets its own.
using SteadySource = int64_t (*)();
void SetSteadySource(SteadySource source);  // nullptr restores the host clock
int64_t SteadyMilliseconds();
