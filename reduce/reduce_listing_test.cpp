/*
 * Runs a whole reduction in the test process and checks it from outside, through the totals left
 * in the run-wide state and the text shown on the console. The fixture gives each test fresh input
 * files and a console redirected to a file. The elapsed-time cases also replace the clock, so the
 * seconds shown follow from chosen times.
 */
#include "reduce/reduce_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "program/run_state.h"
#include "support/base/clock.h"
#include "support/base/scratch_dir_testing.h"
#include "support/base/testing.h"
#include "support/console/console.h"
#include "support/console/console_testing.h"
#include "support/files/files.h"

namespace {

// The clock of a run: the first reading is the start, every later one the end.
ClockReading startReading;
ClockReading endReading;
// Counts the readings of one run, so it has to be back at 0 before each run.
int readings = 0;
ClockReading ScriptedClock() { return readings++ == 0 ? startReading : endReading; }

// The date stays the same even for a run past midnight, as elapsed seconds come from times of day
// alone.
ClockReading At(int hour, int minute, int second, int hundredths = 0) {
  return ClockReading{2024, 3, 5, hour, minute, second, hundredths};
}

// A reduction run in-process: a scratch working directory holding JOB.CFG
// and IN.TXT, standard output captured in a file.
class ReductionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    Write("JOB.CFG", "IN.TXT\r\nOUT.TXT\r\nNONE\r\n1\r\n1\r\n2\r\n2\r\n#X\r\n");
    Write("IN.TXT", "A1\r\n----------\r\nB2\r\n");
    screen = open((dir / "screen.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(screen, 0);
    ResetConsole(screen, false);
    RunState& run = TheRunState();
    ClearTables(run);
    run.programName = "Pareline";
    run.versionText = "01/18/93 ";
    readings = 0;
  }
  void TearDown() override {
    CloseFiles();
    // The clock source outlives the fixture, so a scripted one would otherwise carry over into
    // later tests.
    SetClockSource(nullptr);
    close(screen);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream out(dir / name, std::ios::binary);
    out << bytes;
  }
  std::string Screen() {
    FinishConsole();
    std::ifstream in(dir / "screen.out", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  ScratchCurrentDir dir;
  int screen = -1;
};

TEST_F(ReductionRun, CountsLinesAndBytesReadAndWritten) {
  ASSERT_EQ(RaisedBy([] { ReduceListing("JOB.CFG"); }), 0);
  const RunState& run = TheRunState();
  // Line ends are not counted: 2 + 10 + 2 bytes read. The separator line is written but adds
  // nothing to the output counts, leaving two lines of 2 bytes.
  EXPECT_EQ(run.InLines, 3);
  EXPECT_EQ(run.InBytes, 14);
  EXPECT_EQ(run.OutLines, 2);
  EXPECT_EQ(run.OutBytes, 4);
}

TEST_F(ReductionRun, ElapsedSecondsSpanTheWholeTimeOfDay) {
  struct Case {
    ClockReading start, end;
    const char* shown;
  } cases[] = {
      {At(12, 0, 58), At(12, 1, 3), " 5 Seconds\r\n"},
      {At(10, 15, 30, 10), At(10, 15, 30, 40), " 0 Seconds\r\n"},  // within one second
      {At(12, 0, 30), At(12, 2, 10), " 100 Seconds\r\n"},          // past a minute
      {At(9, 0, 0), At(10, 30, 0, 49), " 5400 Seconds\r\n"},       // an hour and a half
      {At(23, 59, 58), At(0, 0, 3), " 5 Seconds\r\n"},             // past midnight
      {At(23, 59, 59, 50), At(0, 0, 1, 20), " 1 Seconds\r\n"},     // started at "24:00:00"
      {At(10, 0, 0, 49), At(10, 0, 0, 50), " 1 Seconds\r\n"},      // rounded half up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    startReading = c.start;
    endReading = c.end;
    readings = 0;
    SetClockSource(ScriptedClock);
    ASSERT_EQ(ftruncate(screen, 0), 0);
    // Truncating does not move the descriptor's offset; without the seek, the next output would
    // start behind a gap of zero bytes.
    lseek(screen, 0, SEEK_SET);
    ResetConsole(screen, false);
    ASSERT_EQ(RaisedBy([] { ReduceListing("JOB.CFG"); }), 0);
    std::string shown = Screen();
    // Also keeps the subtraction below from wrapping.
    ASSERT_GE(shown.size(), 16u);
    // Searching from size - 3 skips the final line end and finds the one before the last line.
    EXPECT_EQ(shown.substr(shown.rfind("\r\n", shown.size() - 3) + 2), c.shown);
  }
}

}  // namespace
