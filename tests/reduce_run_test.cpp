// Reduction mode end to end: the output listing, the run log, the whole
// standard output of a run, and the failures of a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/jobs.h"
#include "tests/termination_line.h"

namespace {

using e2e::ConfigText;
using e2e::CrLf;
using e2e::Job;
using e2e::kFourFilters;
using e2e::kListing;
using e2e::kReducedLines;
using e2e::ReadFile;
using e2e::RunResult;
using e2e::ScratchDir;
using e2e::WriteFile;

const std::vector<std::string> kNineteenFilters = {"ERR",   "WARN",  "TOTAL", "ABEND",  "CANCEL", "RETRY", "SKIP",
                                                   "DUMP",  "TRACE", "DEBUG", "HOLD",   "PURGE",  "QUEUE", "SPOOL",
                                                   "ALERT", "FAIL",  "EOJ",   "SYSOUT", "IEF"};

// The file in `dir` whose name matches without regard to letter case.
std::filesystem::path Find(const ScratchDir& dir, const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (strcasecmp(entry.path().filename().c_str(), name.c_str()) == 0) return entry.path();
  }
  return dir / name;
}
bool Exists(const ScratchDir& dir, const std::string& name) { return std::filesystem::exists(Find(dir, name)); }
std::string Contents(const ScratchDir& dir, const std::string& name) { return ReadFile(Find(dir, name)); }

// A run with its wall-clock bounds, for checking the dates and times it wrote.
struct TimedRun {
  RunResult result;
  time_t before = 0;
  time_t after = 0;
};

TimedRun RunJob(const ScratchDir& dir, const std::string& tail = "JOB.CFG", const e2e::RunOptions& extra = {}) {
  e2e::RunOptions options = extra;
  options.args = {tail};
  TimedRun run;
  run.before = time(nullptr);
  run.result = e2e::RunPareline(dir.path(), options);
  run.after = time(nullptr);
  return run;
}

// Every text `format` gives (strftime, UTC as the harness sets TZ) for the
// seconds of the run, one more for the half-up rounding of the clock.
std::set<std::string> Readings(const TimedRun& run, const char* format) {
  std::set<std::string> texts;
  for (time_t t = run.before; t <= run.after + 1; ++t) {
    tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    strftime(text, sizeof text, format, &utc);
    texts.insert(text);
  }
  return texts;
}

// The header line a run appends to the output listing, checked by its form
// and against the run's start and end.
void ExpectHeader(const std::string& line, const TimedRun& run) {
  const std::string front = "  *-* Appended: ";
  ASSERT_EQ(line.size(), front.size() + 5 + 4 + 10 + 4) << line;
  EXPECT_EQ(line.substr(0, front.size()), front);
  std::string time = line.substr(front.size(), 5);
  EXPECT_TRUE(e2e::IsTimeText(time + ":00")) << line;
  EXPECT_EQ(line.substr(front.size() + 5, 4), " On ");
  std::string date = line.substr(front.size() + 9, 10);
  EXPECT_TRUE(e2e::IsDateText(date)) << line;
  EXPECT_EQ(line.substr(front.size() + 19), " *-*");
  EXPECT_TRUE(Readings(run, "%H:%M").count(time)) << line;
  EXPECT_TRUE(Readings(run, "%m-%d-%Y").count(date)) << line;
}

// The first line of a run-log record: "===" date " @ " time.
void ExpectRecordStart(const std::string& line, const TimedRun& run) {
  ASSERT_EQ(line.size(), 3u + 10 + 3 + 8) << line;
  EXPECT_EQ(line.substr(0, 3), "===");
  EXPECT_TRUE(Readings(run, "%m-%d-%Y").count(line.substr(3, 10))) << line;
  EXPECT_EQ(line.substr(13, 3), " @ ");
  EXPECT_TRUE(Readings(run, "%H:%M:%S").count(line.substr(16))) << line;
}

// Splits bytes at CR LF; the last element holds what follows the last one.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(bytes.substr(at, end - at));
  }
  lines.push_back(bytes.substr(at));
  return lines;
}

class ReduceRun : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir / "NIGHT.LST", CrLf(kListing)); }
  void WriteJob(const Job& job) { WriteFile(dir / "JOB.CFG", ConfigText(job)); }
  // A run of the usual job on the input listing `name` holding `bytes`.
  TimedRun RunOnListing(const std::string& name, const std::string& bytes);
  ScratchDir dir;
};

TEST_F(ReduceRun, AppendsHeaderKeptLinesAndChangedSeparators) {
  WriteFile(dir / "SHORT.LST", "earlier run\r\n");
  WriteJob(Job{});
  TimedRun run = RunJob(dir);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.output;

  std::vector<std::string> lines = Lines(Contents(dir, "SHORT.LST"));
  ASSERT_EQ(lines.size(), 2 + kReducedLines.size() + 1);
  EXPECT_EQ(lines[0], "earlier run");
  ExpectHeader(lines[1], run);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end() - 1), kReducedLines);
  EXPECT_EQ(lines.back(), "");  // every line ends with CR LF, nothing after
  EXPECT_EQ(Contents(dir, "NIGHT.LST"), CrLf(kListing));
}

TEST_F(ReduceRun, RunLogRecordsTheCounts) {
  WriteJob(Job{});
  TimedRun run = RunJob(dir);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
  std::vector<std::string> lines = Lines(Contents(dir, "RUN.LOG"));
  ASSERT_EQ(lines.size(), 4u);
  ExpectRecordStart(lines[0], run);
  EXPECT_EQ(lines[1], " InFile: NIGHT.LST 10 Lines  176  Bytes");
  EXPECT_EQ(lines[2], "OutFile: SHORT.LST 3 Lines  38  Bytes");
  EXPECT_EQ(lines[3], "");
}

TEST_F(ReduceRun, TwoRunsAppendTwice) {
  WriteJob(Job{});
  TimedRun first = RunJob(dir);
  TimedRun second = RunJob(dir);
  ASSERT_EQ(first.result.exitCode, 0) << first.result.output;
  ASSERT_EQ(second.result.exitCode, 0) << second.result.output;

  std::vector<std::string> out = Lines(Contents(dir, "SHORT.LST"));
  ASSERT_EQ(out.size(), 2 * (1 + kReducedLines.size()) + 1);
  ExpectHeader(out[0], first);
  ExpectHeader(out[6], second);
  for (size_t i = 0; i < kReducedLines.size(); ++i) {
    EXPECT_EQ(out[1 + i], kReducedLines[i]);
    EXPECT_EQ(out[7 + i], kReducedLines[i]);
  }

  std::vector<std::string> log = Lines(Contents(dir, "RUN.LOG"));
  ASSERT_EQ(log.size(), 7u);
  ExpectRecordStart(log[0], first);
  ExpectRecordStart(log[3], second);
  EXPECT_EQ(log[1], log[4]);
  EXPECT_EQ(log[2], log[5]);
}

TEST_F(ReduceRun, NoneInAnyCaseWritesNoRunLog) {
  Job job;
  job.log = "None";
  WriteJob(job);
  TimedRun run = RunJob(dir);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  EXPECT_FALSE(Exists(dir, "NONE"));
  EXPECT_FALSE(Exists(dir, "RUN.LOG"));
  EXPECT_TRUE(Exists(dir, "SHORT.LST"));
}

// Standard output of a whole run, redirected: the banner's rows, the filter
// rows with their tab blanks and the panel rows, every line ended by CR LF.

// `text` followed by blanks up to just before 1-based `column`.
std::string PadTo(std::string text, size_t column) {
  if (text.size() < column - 1) text.append(column - 1 - text.size(), ' ');
  return text;
}

std::string BannerOutput(const std::string& argument) {
  return CrLf({
      "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
      "\xBA \xF4        \xBA",
      "\xBA \xB3        \xBA",
      "\xBA \xB3        \xBA",
      "\xBA \xF5        \xBA",
      "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC",
      "arnholmPareline.EXE",
      "ridgeonVersion 01/18/93 ",
      "ollard" + argument,
  });
}

std::string PanelOutput(const std::string& inRow, const std::string& outRow, const std::string& percents) {
  return "\r\n" + CrLf({"      RawFile: ", "     TrimFile: ", "   Misc Stats:", inRow, outRow, percents});
}

// The last line, the elapsed seconds, checked against the run's duration.
void ExpectSeconds(const std::string& line, const TimedRun& run) {
  ASSERT_GE(line.size(), 10u) << line;
  EXPECT_EQ(line.substr(line.size() - 8), " Seconds");
  long seconds = std::stol(line.substr(0, line.size() - 8));
  EXPECT_EQ(line, " " + std::to_string(seconds) + " Seconds");
  EXPECT_GE(seconds, 0);
  EXPECT_LE(seconds, static_cast<long>(run.after - run.before) + 1);
}

TEST_F(ReduceRun, StandardOutputOfWholeRuns) {
  const std::string inRow = PadTo("NIGHT.LST", 40) + " ( 10 Lines )   (  176 Bytes )";
  struct Case {
    std::vector<std::string> filters;
    std::string filterText;
    std::string outRow;
    std::string percents;
  } cases[] = {
      // Without filters every non-empty line that is no separator is kept.
      {{},
       "Filters:",
       PadTo("SHORT.LST", 40) + " ( 6 Lines )    (  81 Bytes )",
       " 40 %  " + std::string(53, ' ') + " 54 %  "},
      {kFourFilters, "Filters:       ERR           WARN          PAGE          TOTAL\r\n",
       PadTo("SHORT.LST", 40) + " ( 3 Lines )    (  38 Bytes )", " 70 %  " + std::string(53, ' ') + " 78 %  "},
      {kNineteenFilters,
       "Filters:       ERR           WARN          TOTAL         ABEND\r\n"
       "               CANCEL        RETRY         SKIP          DUMP\r\n"
       "               TRACE         DEBUG         HOLD          PURGE\r\n"
       "               QUEUE         SPOOL         ALERT         FAIL\r\n"
       "               EOJ           SYSOUT        IEF" +
           std::string(11, ' ') + "\r\n",
       PadTo("SHORT.LST", 40) + " ( 3 Lines )    (  38 Bytes )", " 70 %  " + std::string(53, ' ') + " 78 %  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.filters.size()) + " filters");
    Job job;
    job.filters = c.filters;
    job.log = "NONE";
    WriteJob(job);
    TimedRun run = RunJob(dir);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    std::string expected = BannerOutput("JOB.CFG") + c.filterText + PanelOutput(inRow, c.outRow, c.percents);
    const std::string& output = run.result.output;
    ASSERT_GT(output.size(), expected.size());
    EXPECT_EQ(output.substr(0, expected.size()), expected);
    std::vector<std::string> tail = Lines(output.substr(expected.size()));
    ASSERT_EQ(tail.size(), 2u) << output;
    ExpectSeconds(tail[0], run);
    EXPECT_EQ(tail[1], "");
  }
}

TEST_F(ReduceRun, BannerShowsTheTailWithoutThePrefix) {
  std::filesystem::create_directory(dir / "JOBS");
  Job job;
  job.log = "NONE";
  WriteFile(dir / "JOBS" / "JOB.CFG", ConfigText(job));
  e2e::RunOptions options;
  options.env = {{"PLN", "JOBS\\"}};
  TimedRun run = RunJob(dir, "job.cfg", options);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
  EXPECT_EQ(run.result.output.substr(0, BannerOutput("JOB.CFG").size()), BannerOutput("JOB.CFG"));
  EXPECT_TRUE(Exists(dir, "SHORT.LST"));
}

TimedRun ReduceRun::RunOnListing(const std::string& name, const std::string& bytes) {
  WriteFile(dir / name, bytes);
  Job job;
  job.in = name;
  WriteJob(job);
  return RunJob(dir);
}

// A completed run: the three panel rows (the file rows as standard output
// has them, then the percentages), the seconds, and the run log's record of
// the two files.
void ExpectPanelAndRecord(const ScratchDir& dir, const TimedRun& run, const std::vector<std::string>& panel,
                          const std::vector<std::string>& record) {
  ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
  std::vector<std::string> out = Lines(run.result.output);
  ASSERT_GE(out.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(out.end() - 5, out.end() - 2), panel);
  ExpectSeconds(out[out.size() - 2], run);
  std::vector<std::string> log = Lines(Contents(dir, "RUN.LOG"));
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.begin() + 3), record);
}

// The mend for a listing of empty lines only: a byte reduction of 0 per
// cent, a complete run with its run-log record.
TEST_F(ReduceRun, ListingOfEmptyLinesOnlyCompletes) {
  TimedRun run = RunOnListing("EMPTY.LST", "\r\n\r\n\r\n");
  ExpectPanelAndRecord(dir, run,
                       {PadTo("EMPTY.LST", 40) + " ( 3 Lines )    (  0 Bytes )",
                        PadTo("SHORT.LST", 40) + " ( 0 Lines )    (  0 Bytes )",
                        " 100 %  " + std::string(52, ' ') + " 0 %  "},
                       {" InFile: EMPTY.LST 3 Lines  0  Bytes", "OutFile: SHORT.LST 0 Lines  0  Bytes"});
  std::vector<std::string> listing = Lines(Contents(dir, "SHORT.LST"));
  ASSERT_EQ(listing.size(), 2u);
  ExpectHeader(listing[0], run);
}

// A listing of six-digit line counts: the byte figures follow the line
// figures after one blank on the same rows, and the run log has them all.
TEST_F(ReduceRun, SixDigitCountsKeepTheirRows) {
  std::string listing;
  for (int i = 0; i < 123456; ++i) listing += "ABCDEFGHIJ\r\n";
  TimedRun run = RunOnListing("BIG.LST", listing);
  ExpectPanelAndRecord(dir, run,
                       {PadTo("BIG.LST", 40) + " ( 123456 Lines ) (  1234560 Bytes )",
                        PadTo("SHORT.LST", 40) + " ( 123456 Lines ) (  493824 Bytes )",
                        " 0 %  " + std::string(54, ' ') + " 60 %  "},
                       {" InFile: BIG.LST 123456 Lines  1234560  Bytes",
                        "OutFile: SHORT.LST 123456 Lines  493824  Bytes"});
}

// Failures: each ends with its number, and what was written before it stays.

TEST_F(ReduceRun, MissingInputEndsWith53AndLeavesTheOutputAlone) {
  WriteFile(dir / "SHORT.LST", "earlier run\r\n");
  Job job;
  job.in = "absent.lst";
  WriteJob(job);
  EXPECT_EQ(RunJob(dir).result.exitCode, 53);
  EXPECT_EQ(Contents(dir, "SHORT.LST"), "earlier run\r\n");
  EXPECT_FALSE(Exists(dir, "RUN.LOG"));

  std::filesystem::remove(Find(dir, "SHORT.LST"));
  EXPECT_EQ(RunJob(dir).result.exitCode, 53);
  EXPECT_FALSE(Exists(dir, "SHORT.LST"));
}

TEST_F(ReduceRun, EmptyInputEndsWith62AfterTheHeader) {
  WriteFile(dir / "SHORT.LST", "earlier run\r\n");
  WriteFile(dir / "VOID.LST", "");
  Job job;
  job.in = "void.lst";
  WriteJob(job);
  TimedRun run = RunJob(dir);
  EXPECT_EQ(run.result.exitCode, 62);
  std::vector<std::string> out = Lines(Contents(dir, "SHORT.LST"));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "earlier run");
  ExpectHeader(out[1], run);
  EXPECT_EQ(out[2], "");
  EXPECT_FALSE(Exists(dir, "RUN.LOG"));
}

TEST_F(ReduceRun, InputAndOutputTheSameFileEndsWith55AndChangesNeither) {
  for (const char* out : {"night.lst", ".\\NIGHT.LST", "./Night.Lst"}) {
    SCOPED_TRACE(out);
    Job job;
    job.out = out;
    WriteJob(job);
    EXPECT_EQ(RunJob(dir).result.exitCode, 55);
    EXPECT_EQ(Contents(dir, "NIGHT.LST"), CrLf(kListing));
    EXPECT_FALSE(Exists(dir, "RUN.LOG"));
  }
}

// The same FIFO as input and output would have the run read back what it
// writes, for ever; the append open refuses it and nothing is read.
TEST_F(ReduceRun, InputAndOutputTheSameFifoEndsWith55) {
  ASSERT_EQ(mkfifo((dir / "fifo.lst").c_str(), 0644), 0);
  // Held open both ways, so the program's open for input does not wait.
  int fifo = open((dir / "fifo.lst").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  const std::string listing = CrLf(kListing);
  ASSERT_EQ(write(fifo, listing.data(), listing.size()), static_cast<ssize_t>(listing.size()));
  Job job;
  job.in = "fifo.lst";
  job.out = "FIFO.LST";
  WriteJob(job);
  EXPECT_EQ(RunJob(dir).result.exitCode, 55);
  std::string left(4096, '\0');
  ssize_t count = read(fifo, left.data(), left.size());
  close(fifo);
  ASSERT_GE(count, 0);
  left.resize(static_cast<size_t>(count));
  EXPECT_EQ(left, listing);  // no header written, no line taken
  EXPECT_FALSE(Exists(dir, "RUN.LOG"));
}

TEST_F(ReduceRun, SpanStartBelowOneEndsWith5AtTheFirstKeptLine) {
  Job job;
  job.spans[0] = "-2";  // accepted by the configuration: length 6, start not 0
  job.spans[1] = "3";
  WriteJob(job);
  TimedRun run = RunJob(dir);
  EXPECT_EQ(run.result.exitCode, 5);
  // The header and the separator before the first kept line stay written.
  std::vector<std::string> out = Lines(Contents(dir, "SHORT.LST"));
  ASSERT_EQ(out.size(), 3u);
  ExpectHeader(out[0], run);
  EXPECT_EQ(out[1], "---------- PAGE 1");
  EXPECT_EQ(out[2], "");
}

TEST_F(ReduceRun, RunLogInAMissingDirectoryEndsWith76AfterTheOutput) {
  Job job;
  job.log = "nodir\\run.log";
  WriteJob(job);
  TimedRun run = RunJob(dir);
  EXPECT_EQ(run.result.exitCode, 76);
  std::vector<std::string> out = Lines(Contents(dir, "SHORT.LST"));
  ASSERT_EQ(out.size(), 2 + kReducedLines.size());
  ExpectHeader(out[0], run);
  EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.end() - 1), kReducedLines);
  // The panel was shown; the seconds were not.
  EXPECT_NE(run.result.output.find(" 70 %  " + std::string(53, ' ') + " 78 %  \r\n"), std::string::npos);
  EXPECT_EQ(run.result.output.find("Seconds"), std::string::npos);
  EXPECT_FALSE(Exists(dir, "NODIR"));
}

// A configuration the reduction refuses ends the run through the trap with
// its code: the termination line, the error log's record, the exit code,
// and no output listing.
TEST_F(ReduceRun, RefusedConfigurationEndsWithItsCode) {
  Job impossible;
  impossible.spans[0] = "0";
  Job crowded;
  crowded.filters = kNineteenFilters;
  crowded.filters.push_back("ONE MORE");
  struct Case {
    const char* what;
    Job job;
    int code;
  };
  const std::vector<Case> cases = {{"a span that starts at 0", impossible, 102}, {"a twentieth filter", crowded, 103}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Find(dir, "PARELINE.ERR"));
    WriteJob(c.job);
    TimedRun run = RunJob(dir);
    EXPECT_EQ(run.result.exitCode, c.code);
    const std::string line = termination::Line(c.code);
    ASSERT_GE(run.result.output.size(), line.size());
    EXPECT_EQ(run.result.output.substr(run.result.output.size() - line.size()), line);
    std::vector<std::string> log = Lines(Contents(dir, "PARELINE.ERR"));
    ASSERT_EQ(log.size(), 3u);
    ExpectRecordStart("===" + log[0].substr(7, 10) + " @ " + log[0].substr(20), run);
    EXPECT_EQ(log[0].substr(0, 7), "=== On ");
    EXPECT_EQ(log[1], "Pareline Terminated w/ Error Code of " + std::to_string(c.code) + " ");
    EXPECT_FALSE(Exists(dir, "SHORT.LST"));
  }
}

}  // namespace
