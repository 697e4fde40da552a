/*
 * Runs ThreadsSetting against real environment values while standard error is redirected into a
 * temporary file, so the result, the raised number and the message are checked together. WithValue
 * changes process-wide state, the variable and descriptor 2, and puts the descriptor back and
 * unsets the variable before it returns.
 */
#include "driver/thread_setting.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/base/testing.h"
#include "support/threads/worker_pool.h"

namespace {

// ThreadsSetting with PARELINE_THREADS set to `value` (unset for nullptr):
// the count, or 0 when it raised (`raised` then holds the number), and what
// it said on standard error.
struct Outcome {
  int threads = 0;
  uint16_t raised = 0;
  std::string said;
};

Outcome WithValue(const char* value) {
  if (value == nullptr) {
    unsetenv("PARELINE_THREADS");
  } else {
    setenv("PARELINE_THREADS", value, 1);
  }
  char name[] = "/tmp/threads-stderr-XXXXXX";
  int said = mkstemp(name);
  int saved = dup(STDERR_FILENO);
  dup2(said, STDERR_FILENO);
  Outcome outcome;
  // When ThreadsSetting raises, the assignment is never reached and threads keeps its 0.
  outcome.raised = RaisedBy([&] { outcome.threads = ThreadsSetting(); });
  dup2(saved, STDERR_FILENO);
  close(saved);
  char bytes[256];
  // The duplicated descriptor shares its file position with this one, so a plain read would start
  // behind the message; pread starts at offset 0.
  ssize_t count = pread(said, bytes, sizeof bytes, 0);
  outcome.said.assign(bytes, count > 0 ? static_cast<size_t>(count) : 0);
  close(said);
  unlink(name);
  unsetenv("PARELINE_THREADS");
  return outcome;
}

TEST(ThreadsSetting, ANumberOrTheProcessors) {
  const struct {
    const char* value;
    int threads;
  } cases[] = {{"1", 1}, {"2", 2}, {"15", 15}, {"0007", 7}, {"1024", kMostThreads}};
  for (const auto& c : cases) {
    Outcome outcome = WithValue(c.value);
    EXPECT_EQ(outcome.raised, 0) << c.value;
    EXPECT_EQ(outcome.threads, c.threads) << c.value;
    EXPECT_EQ(outcome.said, "") << c.value;
  }
  // The cast gives both list elements one type, without which the loop's list could not be
  // deduced.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    Outcome outcome = WithValue(unset);
    EXPECT_EQ(outcome.threads, UsableProcessors());
    EXPECT_EQ(outcome.said, "");
  }
}

TEST(ThreadsSetting, AnyOtherValueIsSaidAndRaises5) {
  // Both edges of the range are here, and 00001, refused for its length although its value is 1.
  for (const char* value : {"0", "1025", "-2", "+2", " 2", "2 ", "two", "2.5", "00001", "99999999999"}) {
    Outcome outcome = WithValue(value);
    EXPECT_EQ(outcome.raised, 5) << value;
    EXPECT_EQ(outcome.said,
              "pareline: PARELINE_THREADS: \"" + std::string(value) + "\" is not a number of threads (1 to 1024)\n")
        << value;
  }
}

}  // namespace
