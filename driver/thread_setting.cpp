/*
 * Turns the text of one environment variable into a checked count. An empty value falls back to
 * UsableProcessors, and the range is tested once, after the digits are gathered.
 */
#include "driver/thread_setting.h"

#include <string>

#include "support/base/errors.h"
#include "support/base/text.h"
#include "support/host/standard_error.h"
#include "support/runtime/environment.h"
#include "support/threads/worker_pool.h"

int ThreadsSetting() {
  const Text value = EnvironmentValue("PARELINE_THREADS");
  if (value.empty()) return UsableProcessors();
  int threads = 0;
  // Four digits at most keep the sum within 9999, so it cannot overflow: 0007 gives 7, 00001 is
  // refused.
  bool number = value.size() <= 4;
  for (char c : value) {
    number = number && c >= '0' && c <= '9';
    if (number) threads = threads * 10 + (c - '0');
  }
  if (!number || threads < 1 || threads > kMostThreads) {
    SayOnStandardError("PARELINE_THREADS",
                       "\"" + value + "\" is not a number of threads (1 to " + std::to_string(kMostThreads) + ")");
    RaiseErrorAbout("PARELINE_THREADS", kIllegalFunctionCall);
  }
  return threads;
}
