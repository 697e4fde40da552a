// The print list's fit rule and tab rule on the 80-column screen and on a
// file channel, and the channel it leaves selected.
#include "support/files/print.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/base/testing.h"
#include "support/console/console.h"
#include "support/console/console_testing.h"
#include "support/files/files.h"
#include "support/files/files_testing.h"

namespace {

struct Place {
  int row;
  int column;
  bool operator==(const Place&) const = default;
};

class PrintOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    sink = open("/dev/null", O_WRONLY);
    ResetConsole(sink, true);
    ClearScreen();
  }
  void TearDown() override { close(sink); }
  // Puts the cursor on row 5 with `position` characters before it.
  void At(int position) {
    MoveCursor(5, 1);
    if (position > 0) ScreenWrite(Text(static_cast<size_t>(position), '.'));
  }
  Place Cursor() { return Place{ConsoleRow(), CursorColumn()}; }
  int sink = -1;
};

TEST_F(PrintOnScreen, FitRuleMovesOnlyWhatDoesNotFit) {
  struct Case {
    int position;
    int length;
    Place after;
  } cases[] = {
      {75, 5, {5, 81}},   // exactly fills the row: stays, wrap pending
      {75, 6, {6, 7}},    // one too many: a line end first
      {0, 100, {6, 21}},  // longer than a row, from column 1: written through the wrap
      {80, 1, {6, 2}},    // wrap pending: a new row first
      {79, 0, {5, 80}},   // an empty item changes nothing
  };
  for (const Case& c : cases) {
    At(c.position);
    PrintItem(Text(static_cast<size_t>(c.length), 'x'));
    EXPECT_EQ(Cursor(), c.after) << "position " << c.position << ", length " << c.length;
  }
}

TEST_F(PrintOnScreen, NumberCountsWithSignAndTrailingBlank) {
  At(76);
  PrintItem(int16_t{12});  // " 12 " fills the last four columns
  EXPECT_EQ(Cursor(), (Place{5, 81}));
  At(76);
  PrintItem(int32_t{-123});  // "-123 " does not fit
  EXPECT_EQ(Cursor(), (Place{6, 6}));
  EXPECT_EQ(CellAt(6, 1).code, '-');
}

TEST_F(PrintOnScreen, TabRule) {
  struct Case {
    int position;
    int tab;
    Place after;
  } cases[] = {
      {45, 40, {6, 40}},  // behind the target: line end, then 39 blanks
      {39, 40, {5, 40}},  // at the target: nothing written
      {10, 40, {5, 40}}, {19, 16, {6, 16}},
      {19, 20, {5, 20}}, {5, 0, {6, 1}},  // 0 counts as 1: behind it, so a new row
      {0, 81, {5, 1}},                    // 81 wraps to column 1
  };
  for (const Case& c : cases) {
    At(c.position);
    PrintTab(c.tab);
    EXPECT_EQ(Cursor(), c.after) << "position " << c.position << ", tab " << c.tab;
  }
}

using PrintToFile = files_testing::FilesTest;

TEST_F(PrintToFile, FileLinesHaveNoWidthLimit) {
  OpenFile("OUT.TXT", 3, FileMode::Output);
  PrintTo(3);
  PrintItem(Text(300, 'a'));
  PrintEnd();
  PrintTo(3);
  PrintItem("ab");
  PrintTab(300);  // (300 - 1) mod 255: column 45
  PrintItem("c");
  PrintItem(int16_t{7});
  PrintEnd();
  CloseFiles({3});
  EXPECT_EQ(files_testing::ReadBytes("OUT.TXT"), Text(300, 'a') + "\r\n" + "ab" + Text(42, ' ') + "c 7 \r\n");
}

TEST_F(PrintToFile, PrintEndGivesTheScreenBack) {
  int sink = open("/dev/null", O_WRONLY);
  ResetConsole(sink, true);
  ClearScreen();
  OpenFile("OUT.TXT", 3, FileMode::Output);
  PrintTo(3);
  PrintItem("file");
  PrintEnd();
  PrintItem("screen");
  CloseFiles({3});
  EXPECT_EQ(files_testing::ReadBytes("OUT.TXT"), "file\r\n");
  EXPECT_EQ(CellAt(1, 1).code, 's');
  close(sink);
}

TEST_F(PrintToFile, ErrorAbandonsTheListsFileSelection) {
  int sink = open("/dev/null", O_WRONLY);
  ResetConsole(sink, true);
  ClearScreen();
  OpenFile("OUT.TXT", 3, FileMode::Output);
  EXPECT_EQ(RaisedBy([] {
              PrintTo(3);
              PrintItem("half");
              RaiseError(6);
            }),
            6);
  PrintItem("next");  // goes to the screen, not the file
  CloseFiles({3});
  EXPECT_EQ(files_testing::ReadBytes("OUT.TXT"), "half");
  EXPECT_EQ(CellAt(1, 1).code, 'n');
  close(sink);
}

TEST_F(PrintToFile, PrintToRefusesWhatIsNotAnOutputFile) {
  files_testing::WriteBytes("IN.TXT", "x\r\n");
  OpenFile("IN.TXT", 2, FileMode::Input);
  EXPECT_EQ(RaisedBy([] { PrintTo(2); }), 54);
  EXPECT_EQ(RaisedBy([] { PrintTo(4); }), 52);
  EXPECT_EQ(RaisedBy([] { PrintTo(0); }), 52);
  EXPECT_EQ(RaisedBy([] { PrintTo(256); }), 52);
}

}  // namespace
