#include "report/panel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/run_state.h"
#include "support/console.h"
#include "support/print.h"
#include "support/testing.h"

namespace {

// A terminal-view console drawing to /dev/null: the cell grid is the record.
class PanelScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    sink = open("/dev/null", O_WRONLY);
    ASSERT_GE(sink, 0);
    ResetConsole(sink, true);
    CreateTables(::Run());
  }
  void TearDown() override { close(sink); }

  static std::string RowText(int row) {
    std::string text;
    for (int column = 1; column <= kScreenWidth; ++column) text += static_cast<char>(CellAt(row, column).code);
    return text;
  }
  // Y yellow 0Eh, . light grey 07h, ? anything else; `count` cells.
  static std::string RowColours(int row, int count) {
    std::string text;
    for (int column = 1; column <= count; ++column) {
      uint8_t attribute = CellAt(row, column).attribute;
      text += attribute == 0x0E ? 'Y' : attribute == 0x07 ? '.' : '?';
    }
    return text;
  }
  // An 80-column row of blanks with `text` placed from 1-based `column` on.
  static std::string Place(std::string row, int column, const std::string& text) {
    return row.replace(static_cast<size_t>(column - 1), text.size(), text);
  }
  static std::string Blank() { return std::string(kScreenWidth, ' '); }

  static void SetFilters(int count) {
    RunState& run = ::Run();
    for (int i = 0; i < count; ++i) run.filters[i] = std::string("F") + std::to_string(i + 1);
    run.filterCount = count;
  }
  static void SetCounts(int64_t inLines, int64_t inBytes, int64_t outLines, int64_t outBytes) {
    RunState& run = ::Run();
    run.InLines = inLines;
    run.InBytes = inBytes;
    run.OutLines = outLines;
    run.OutBytes = outBytes;
  }
  // What the reduction run prints at the cursor ShowStats leaves.
  static void PrintSeconds(int64_t seconds) {
    PrintItem(seconds);
    PrintItem("Seconds");
    PrintEnd();
  }

  int sink = -1;
};

TEST_F(PanelScreen, FilterListFillsFourColumnsAndUpToFiveRows) {
  const int columns[] = {16, 30, 44, 58};
  for (int count : {0, 1, 4, 5, 19}) {
    SCOPED_TRACE("filters: " + std::to_string(count));
    ResetConsole(sink, true);
    CreateTables(::Run());
    SetFilters(count);
    ShowFilters();
    for (int row = 9; row <= 14; ++row) {
      std::string expected = row == 9 ? Place(Blank(), 7, "Filters:") : Blank();
      for (int slot = 0; slot < 4; ++slot) {
        int index = (row - 9) * 4 + slot;
        if (index < count) expected = Place(expected, columns[slot], std::string("F") + std::to_string(index + 1));
      }
      EXPECT_EQ(RowText(row), expected) << "row " << row;
    }
    EXPECT_EQ(RowColours(9, 16), "......YYYYYYYY.."); // heading yellow, list grey
    int rows = (count + 3) / 4;
    EXPECT_EQ(CursorRow(), 9 + rows);
    EXPECT_EQ(CursorColumn(), count == 0 ? 15 : 1);
    EXPECT_EQ(CurrentAttribute(), 0x07);
  }
}

TEST_F(PanelScreen, StatisticsPanelReadsAsTheWorkedExample) {
  SetFilters(2);
  ShowFilters();  // ends on row 9
  SetCounts(120, 480, 30, 60);
  ShowStats("IN.TXT", "OUT.TXT");
  EXPECT_EQ(CursorRow(), 13);
  EXPECT_EQ(CursorColumn(), 15);
  PrintSeconds(3);
  EXPECT_EQ(RowText(10), Blank());
  EXPECT_EQ(RowText(11), Place(Blank(), 1, "      RawFile: IN.TXT                   ( 120 Lines )  (  480 Bytes )"));
  EXPECT_EQ(RowText(12), Place(Blank(), 1, "     TrimFile: OUT.TXT                  ( 30 Lines )   (  60 Bytes )"));
  EXPECT_EQ(RowText(13), Place(Blank(), 1, "   Misc Stats: 3 Seconds                     75 %            88 %"));
  // The labels, and the tab blanks in front of them, yellow; names and
  // figures grey.
  EXPECT_EQ(RowColours(11, 20), "YYYYYYYYYYYYYYY.....");
  EXPECT_EQ(RowColours(12, 80), std::string(15, 'Y') + std::string(65, '.'));
  EXPECT_EQ(RowColours(13, 20), "YYYYYYYYYYYYYY......");
}

TEST_F(PanelScreen, PercentagesOnTheMiscRow) {
  struct Case {
    int64_t inLines, inBytes, outLines, outBytes;
    const char* lineCut;  // from column 45
    const char* byteCut;  // from column 61
  } cases[] = {
      {8, 8, 8, 8, " 0 %  ", " 0 %  "},            // nothing dropped
      {8, 16, 3, 2, " 62 %  ", " 88 %  "},         // 62.5 and 87.5: halves to even
      {4, 8, 4, 11, " 0 %  ", "-38 %  "},          // overlapping spans write more: -37.5
      {3, 0, 0, 0, " 100 %  ", " 0 %  "},          // empty lines only: no bytes to reduce
      {3, 3000000000, 1, 750000000, " 67 %  ", " 75 %  "},  // counts past 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineCut + std::string("/") + c.byteCut);
    ResetConsole(sink, true);
    MoveCursor(9, 15);
    SetCounts(c.inLines, c.inBytes, c.outLines, c.outBytes);
    ASSERT_EQ(RaisedBy([] { ShowStats("IN", "OUT"); }), 0);
    std::string misc = RowText(12);
    EXPECT_EQ(misc.substr(44, 16), (c.lineCut + std::string(16, ' ')).substr(0, 16));
    EXPECT_EQ(misc.substr(60), (c.byteCut + std::string(20, ' ')).substr(0, 20));
    EXPECT_EQ(CursorRow(), 12);
    EXPECT_EQ(CursorColumn(), 15);
  }
}

TEST_F(PanelScreen, LargeCountsKeepBothFiguresOnTheirRow) {
  // From column 40: up to five digits the byte figure starts at column 56;
  // longer line figures run past it and the byte figure follows after a blank.
  struct Case {
    int64_t lines, bytes;
    std::string figures;
  } cases[] = {
      {12345, 480, " ( 12345 Lines )(  480 Bytes )"},
      {1234, 480, " ( 1234 Lines ) (  480 Bytes )"},
      {123456, 4800000, " ( 123456 Lines ) (  4800000 Bytes )"},
      {15000000, 3000000000, " ( 15000000 Lines ) (  3000000000 Bytes )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.figures);
    ResetConsole(sink, true);
    MoveCursor(9, 15);
    SetCounts(c.lines, c.bytes, c.lines / 4, c.bytes / 4);
    ShowStats("BIG.LST", "SMALL.LST");
    EXPECT_EQ(RowText(10), Place(Place(Blank(), 1, "      RawFile: BIG.LST"), 40, c.figures));
    EXPECT_EQ(RowText(11).substr(0, 24), "     TrimFile: SMALL.LST");
    EXPECT_EQ(RowText(12).substr(0, 14), "   Misc Stats:");
    EXPECT_EQ(RowText(12).substr(44, 7), " 75 %  ");
  }
  // Counts past 32 bits are shown whole.
  EXPECT_EQ(RowText(11).substr(39), " ( 3750000 Lines ) (  750000000 Bytes )  ");
}

TEST_F(PanelScreen, LongInputNameShiftsItsFiguresDownOneRow) {
  MoveCursor(9, 15);
  SetCounts(120, 480, 30, 60);
  std::string name(30, 'N');
  ShowStats(name, "OUT.TXT");
  // The name runs past column 40, so its figures start on the next row,
  // where the output row then draws its own over them.
  EXPECT_EQ(RowText(10), Place(Blank(), 1, "      RawFile: " + name));
  // The tab's blanks have covered the output row's label.
  EXPECT_EQ(RowText(11).substr(0, 52), "               OUT.TXT                  ( 30 Lines )");
  EXPECT_EQ(RowText(11).substr(55, 14), "(  60 Bytes ))");
}

TEST(PanelPercent, ReductionPercentRoundsHalvesToEvenAndChecksTheDivision) {
  struct Case {
    int64_t before, after;
    int expected;
  } cases[] = {
      {120, 30, 75}, {480, 60, 88}, {8, 3, 62}, {8, 1, 88}, {16, 7, 56}, {4, 6, -50}, {8, 11, -38},
      {5, 5, 0},     {1, 0, 100},   {3, 1, 67}, {3000000000, 1000000000, 67},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReductionPercent(c.before, c.after), c.expected) << c.before << " " << c.after;
  }
  EXPECT_EQ(RaisedBy([] { ReductionPercent(0, 0); }), 6);
  EXPECT_EQ(RaisedBy([] { ReductionPercent(0, -3); }), 11);
}

}  // namespace
