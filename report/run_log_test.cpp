/*
 * Appends records to real files in a scratch directory and compares the bytes on disk with the
 * expected text. The fixture pins the clock and fills the shared run state before a case;
 * RunCounts reads that state when the append is called, so a case changes its counts by writing to
 * the state first. The appends run inside RaisedBy, so success is checked as 0 and a failure by
 * its error number.
 */
#include "report/run_log.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "program/run_state.h"
#include "support/base/clock.h"
#include "support/base/scratch_dir_testing.h"
#include "support/base/testing.h"
#include "support/files/files.h"

namespace {

// The counts the reduction run passes, taken from the run's record.
ListingCounts RunCounts() {
  // The values are matched by position: lines before bytes, input before output.
  const RunState& run = TheRunState();
  return {run.InLines, run.InBytes, run.OutLines, run.OutBytes};
}

// The 51 hundredths round 09:07:02 up, so the expected record shows 09:07:03.
ClockReading FixedClock() { return ClockReading{2024, 3, 5, 9, 7, 2, 51}; }

// Runs each case in a scratch working directory with a fixed clock.
class RunLogRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockSource(FixedClock);
    // The run state outlives a case, so all four counts are set again here; otherwise the large
    // counts of one case would reach the next.
    RunState& run = TheRunState();
    run.InLines = 120;
    run.InBytes = 480;
    run.OutLines = 30;
    run.OutBytes = 60;
  }
  void TearDown() override {
    CloseFiles();
    SetClockSource(nullptr);
  }
  // The bytes of the file whose name matches `name` without regard to case
  // (the file service picks the host spelling of a file it creates).
  std::string Contents(const std::string& name) {
    std::filesystem::path file = dir / name;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (strcasecmp(entry.path().filename().c_str(), name.c_str()) == 0) file = entry.path();
    }
    // With no matching entry the open fails and the result is "", the same as for an empty file.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  ScratchCurrentDir dir;
};

// A number prints with a blank on both sides, which with the blanks in "Lines " and " Bytes" makes
// the double spaces around 480.
const char kRecord[] =
    "===03-05-2024 @ 09:07:03\r\n"
    " InFile: IN.TXT 120 Lines  480  Bytes\r\n"
    "OutFile: OUT.TXT 30 Lines  60  Bytes\r\n";

TEST_F(RunLogRecord, CreatesTheLogAndAppendsOneRecordPerRun) {
  ASSERT_EQ(RaisedBy([] { AppendRunLog("IN.TXT", "OUT.TXT", "RUN.LOG", RunCounts()); }), 0);
  EXPECT_EQ(Contents("RUN.LOG"), kRecord);
  ASSERT_EQ(RaisedBy([] { AppendRunLog("IN.TXT", "OUT.TXT", "run.log", RunCounts()); }), 0);
  EXPECT_EQ(Contents("RUN.LOG"), std::string(kRecord) + kRecord);
}

TEST_F(RunLogRecord, KeepsEarlierContentsAndShowsCountsPastThirtyTwoBits) {
  {
    // The inner scope closes the stream, so its bytes are on disk before the append opens the
    // file.
    std::ofstream out(dir / "RUN.LOG", std::ios::binary);
    out << "older record\r\n";
  }
  RunState& run = TheRunState();
  run.InLines = 40000000000;
  run.InBytes = 2500000000000;
  run.OutLines = 0;
  run.OutBytes = 0;
  ASSERT_EQ(RaisedBy([] { AppendRunLog("BIG.LST", "NONE.LST", "RUN.LOG", RunCounts()); }), 0);
  EXPECT_EQ(Contents("RUN.LOG"),
            "older record\r\n"
            "===03-05-2024 @ 09:07:03\r\n"
            " InFile: BIG.LST 40000000000 Lines  2500000000000  Bytes\r\n"
            "OutFile: NONE.LST 0 Lines  0  Bytes\r\n");
}

TEST_F(RunLogRecord, OpenFailuresRaiseTheirNumbers) {
  EXPECT_EQ(RaisedBy([] { AppendRunLog("IN.TXT", "OUT.TXT", "NODIR\\RUN.LOG", RunCounts()); }), 76);
  EXPECT_EQ(RaisedBy([] { AppendRunLog("IN.TXT", "OUT.TXT", "", RunCounts()); }), 52);
  // Neither failed open may leave a file behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
