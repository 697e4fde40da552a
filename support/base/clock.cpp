/*
 * Supplies the date and time of day as text, and a steady millisecond count, from sources that can
 * be replaced. DateText and TimeText each take their own reading through ReadClock, which prefers
 * the source held in file-level state to the host clock.
 */
#include "support/base/clock.h"

#include <cstdio>
#include <ctime>

namespace {

ClockReading HostClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm counts years from 1900 and months from 0; nanoseconds divided by 10,000,000 give hundredths
  // from 0 to 99.
  return ClockReading{local.tm_year + 1900,
                      local.tm_mon + 1,
                      local.tm_mday,
                      local.tm_hour,
                      local.tm_min,
                      local.tm_sec,
                      static_cast<int>(now.tv_nsec / 10000000)};
}

ClockSource clockSource = nullptr;
SteadySource steadySource = nullptr;

Text TwoDigits(int value) {
  char text[16];
  snprintf(text, sizeof text, "%02d", value);
  return Text(text);
}

}  // namespace

void SetClockSource(ClockSource source) { clockSource = source; }

ClockReading ReadClock() { return clockSource != nullptr ? clockSource() : HostClock(); }

void SetSteadySource(SteadySource source) { steadySource = source; }

int64_t SteadyMilliseconds() {
  if (steadySource != nullptr) return steadySource();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

Text DateText() {
  ClockReading now = ReadClock();
  char text[32];
  snprintf(text, sizeof text, "%02d-%02d-%04d", now.month, now.day, now.year);
  return Text(text);
}

Text TimeText() {
  ClockReading now = ReadClock();
  int second = now.second, minute = now.minute, hour = now.hour;
  // Carries run from seconds up: 10:59:59.50 becomes second 60, then minute 60, then 11:00:00.
  if (now.hundredths >= 50) ++second;
  if (second >= 60) {
    second = 0;
    ++minute;
  }
  if (minute >= 60) {
    minute = 0;
    ++hour;
  }
  return TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

// The text must have TimeText's form, since digits are read at offsets 0, 3 and 6.
long SecondsOfDay(TextView timeText) {
  auto field = [&](size_t at) { return (timeText[at] - '0') * 10 + (timeText[at + 1] - '0'); };
  return field(0) * 3600L + field(3) * 60L + field(6);
}
