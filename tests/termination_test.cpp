// The ending of a failed run: the termination line on standard output, the
// bell, the error-log record and the exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/termination_line.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::RunPareline;
using e2e::RunResult;
using e2e::ScratchDir;

std::string TerminationLine(int code) { return termination::Line(code); }

struct Timed {
  RunResult result;
  time_t before = 0;
  time_t after = 0;
};

Timed TimedRun(const fs::path& dir, const RunOptions& options) {
  Timed timed;
  timed.before = time(nullptr);
  timed.result = RunPareline(dir, options);
  timed.after = time(nullptr);
  return timed;
}

// Seconds since the epoch of a logged "MM-DD-YYYY" and "HH:MM:SS" (UTC, as
// the harness runs the program; hour 24 allowed).
time_t StampSeconds(const std::string& date, const std::string& timeText) {
  tm day{};
  day.tm_mon = std::stoi(date.substr(0, 2)) - 1;
  day.tm_mday = std::stoi(date.substr(3, 2));
  day.tm_year = std::stoi(date.substr(6, 4)) - 1900;
  return timegm(&day) + std::stoi(timeText.substr(0, 2)) * 3600 + std::stoi(timeText.substr(3, 2)) * 60 +
         std::stoi(timeText.substr(6, 2));
}

// Checks one two-line record of the error log, starting at `at`, and
// returns the offset behind it.
size_t ExpectRecord(const std::string& log, size_t at, int code, const Timed& run) {
  const std::string head = "=== On ";
  const std::string second = "Pareline Terminated w/ Error Code of " + std::to_string(code) + " \r\n";
  const size_t length = head.size() + 10 + 3 + 8 + 2 + second.size();
  EXPECT_GE(log.size(), at + length) << log;
  if (log.size() < at + length) return log.size();
  std::string record = log.substr(at, length);
  EXPECT_EQ(record.substr(0, head.size()), head) << record;
  std::string date = record.substr(head.size(), 10);
  EXPECT_EQ(record.substr(head.size() + 10, 3), " @ ") << record;
  std::string timeText = record.substr(head.size() + 13, 8);
  EXPECT_EQ(record.substr(head.size() + 21, 2), "\r\n") << record;
  EXPECT_EQ(record.substr(head.size() + 23), second) << record;
  EXPECT_TRUE(e2e::IsDateText(date)) << date;
  EXPECT_TRUE(e2e::IsTimeText(timeText)) << timeText;
  if (e2e::IsDateText(date) && e2e::IsTimeText(timeText)) {
    // The time is rounded to whole seconds, half up; the date is read just
    // before the time, so a run across midnight may log the day before.
    time_t stamp = StampSeconds(date, timeText);
    bool within = (stamp >= run.before && stamp <= run.after + 1) ||
                  (stamp + 86400 >= run.before && stamp + 86400 <= run.after + 1);
    EXPECT_TRUE(within) << date << " " << timeText << " outside the run's " << run.before << ".." << run.after;
  }
  return at + length;
}

// The names in `dir` and below it, relative.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(entry.path(), dir));
  return names;
}

TEST(Termination, EmptyTailShowsTheLineAndLogsTheRecord) {
  ScratchDir dir;
  Timed run = TimedRun(dir.path(), RunOptions{});
  EXPECT_EQ(run.result.exitCode, 101);
  EXPECT_EQ(run.result.output, TerminationLine(101));
  // The error log is created upper case, in the current directory.
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"PARELINE.ERR"});
  std::string log = e2e::ReadFile(dir / "PARELINE.ERR");
  EXPECT_EQ(ExpectRecord(log, 0, 101, run), log.size());
}

TEST(Termination, TwoFailedRunsLeaveTwoRecordsOldestFirst) {
  ScratchDir dir;
  Timed first = TimedRun(dir.path(), RunOptions{});
  RunOptions missing;
  missing.args = {"NOSUCH.CFG"};
  Timed second = TimedRun(dir.path(), missing);
  ASSERT_EQ(first.result.exitCode, 101);
  ASSERT_NE(second.result.exitCode, 101);
  ASSERT_NE(second.result.exitCode, 0);
  std::string log = e2e::ReadFile(dir / "PARELINE.ERR");
  size_t behind = ExpectRecord(log, 0, 101, first);
  EXPECT_EQ(ExpectRecord(log, behind, second.result.exitCode, second), log.size());
}

TEST(Termination, MissingConfigurationEndsWith53) {
  ScratchDir dir;
  RunOptions options;
  options.args = {"job.cfg"};
  Timed run = TimedRun(dir.path(), options);
  EXPECT_EQ(run.result.exitCode, 53);
  // The banner comes first; the run ends with the termination line.
  const std::string line = TerminationLine(53);
  ASSERT_GE(run.result.output.size(), line.size());
  EXPECT_EQ(run.result.output.substr(run.result.output.size() - line.size()), line);
  std::string log = e2e::ReadFile(dir / "PARELINE.ERR");
  EXPECT_EQ(ExpectRecord(log, 0, 53, run), log.size());
}

TEST(Termination, PrefixIsJoinedInFrontOfTheErrorLogName) {
  ScratchDir dir;
  fs::create_directory(dir / "logs");
  RunOptions options;
  options.env = {{"PLN", "LOGS\\"}};
  Timed run = TimedRun(dir.path(), options);
  EXPECT_EQ(run.result.exitCode, 101);
  EXPECT_EQ(run.result.output, TerminationLine(101));
  EXPECT_FALSE(fs::exists(dir / "PARELINE.ERR"));
  std::string log = e2e::ReadFile(dir / "logs" / "PARELINE.ERR");
  EXPECT_EQ(ExpectRecord(log, 0, 101, run), log.size());
}

// When the error log cannot be opened or written, the ending starts over once
// with the new number, then ends with it and no record.
TEST(Termination, FailingErrorLogEndsWithItsNumberAndNoRecord) {
  struct Case {
    const char* what;
    int code;
  } cases[] = {{"prefix names a missing directory", 76}, {"read-only error log", 75}, {"disk full", 61}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    RunOptions options;
    std::string oldLog;
    fs::path logFile = dir / "PARELINE.ERR";
    if (c.code == 76) {
      options.env = {{"PLN", "NODIR\\"}};
    } else {
      oldLog = e2e::CrLf({"=== On 01-02-2003 @ 04:05:06", "Pareline Terminated w/ Error Code of 53 "});
      oldLog.resize(4096, 'x');
      e2e::WriteFile(logFile, oldLog);
      if (c.code == 75) fs::permissions(logFile, fs::perms::owner_read | fs::perms::group_read);
      if (c.code == 61) options.fileSizeLimit = static_cast<long>(oldLog.size());
    }
    RunResult result = RunPareline(dir.path(), options);
    EXPECT_EQ(result.exitCode, c.code);
    EXPECT_EQ(result.output, TerminationLine(101) + TerminationLine(c.code));
    if (c.code == 76) {
      EXPECT_TRUE(Listing(dir.path()).empty());
    } else {
      EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"PARELINE.ERR"});
      EXPECT_EQ(e2e::ReadFile(logFile), oldLog);
    }
  }
}

}  // namespace
