#include "report/panel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "program/run_state.h"
#include "support/base/scratch_dir_testing.h"
#include "support/base/testing.h"
#include "support/console/console.h"
#include "support/console/console_testing.h"
#include "support/files/print.h"

namespace {

// The counts the reduction run passes, taken from the run's record.
ListingCounts RunCounts() {
  const RunState& run = TheRunState();
  return {run.InLines, run.InBytes, run.OutLines, run.OutBytes};
}

// A terminal-view console drawing to /dev/null: the cell grid is the record.
class PanelScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    sink = open("/dev/null", O_WRONLY);
    ASSERT_GE(sink, 0);
    ResetConsole(sink, true);
    ClearTables(TheRunState());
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
    RunState& run = TheRunState();
    for (int i = 0; i < count; ++i) run.filters[i] = std::string("F") + std::to_string(i + 1);
    run.filterCount = count;
  }
  static void SetCounts(int64_t inLines, int64_t inBytes, int64_t outLines, int64_t outBytes) {
    RunState& run = TheRunState();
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
    ClearTables(TheRunState());
    SetFilters(count);
    ShowFilters(TheRunState().filters, TheRunState().filterCount);
    for (int row = 9; row <= 14; ++row) {
      std::string expected = row == 9 ? Place(Blank(), 7, "Filters:") : Blank();
      for (int slot = 0; slot < 4; ++slot) {
        int index = (row - 9) * 4 + slot;
        if (index < count) expected = Place(expected, columns[slot], std::string("F") + std::to_string(index + 1));
      }
      EXPECT_EQ(RowText(row), expected) << "row " << row;
    }
    EXPECT_EQ(RowColours(9, 16), "......YYYYYYYY..");  // heading yellow, list grey
    int rows = (count + 3) / 4;
    EXPECT_EQ(CursorRow(), 9 + rows);
    EXPECT_EQ(CursorColumn(), count == 0 ? 15 : 1);
    EXPECT_EQ(CurrentAttribute(), 0x07);
  }
}

TEST_F(PanelScreen, StatisticsPanelReadsAsTheWorkedExample) {
  SetFilters(2);
  ShowFilters(TheRunState().filters, TheRunState().filterCount);  // ends on row 9
  SetCounts(120, 480, 30, 60);
  ShowStats("IN.TXT", "OUT.TXT", RunCounts());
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
      {8, 8, 8, 8, " 0 %  ", " 0 %  "},                     // nothing dropped
      {8, 16, 3, 2, " 62 %  ", " 88 %  "},                  // 62.5 and 87.5: halves to even
      {4, 8, 4, 11, " 0 %  ", "-38 %  "},                   // overlapping spans write more: -37.5
      {3, 0, 0, 0, " 100 %  ", " 0 %  "},                   // empty lines only: no bytes to reduce
      {3, 3000000000, 1, 750000000, " 67 %  ", " 75 %  "},  // counts past 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineCut + std::string("/") + c.byteCut);
    ResetConsole(sink, true);
    MoveCursor(9, 15);
    SetCounts(c.inLines, c.inBytes, c.outLines, c.outBytes);
    ASSERT_EQ(RaisedBy([] { ShowStats("IN", "OUT", RunCounts()); }), 0);
    std::string misc = RowText(12);
    EXPECT_EQ(misc.substr(44, 16), (c.lineCut + std::string(16, ' ')).substr(0, 16));
    EXPECT_EQ(misc.substr(60), (c.byteCut + std::string(20, ' ')).substr(0, 20));
    EXPECT_EQ(CursorRow(), 12);
    EXPECT_EQ(CursorColumn(), 15);
  }
}

// What a file row shows from column 40 on: the figures at columns 40 and 56
// where they fit the row, else the byte figure one blank behind the line
// figure, and the row cut at column 80 when even that passes it.
std::string FiguresFrom40(const std::string& lines, const std::string& bytes) {
  std::string lineFigure = " ( " + lines + " Lines )";
  std::string byteFigure = "(  " + bytes + " Bytes )";
  if (lineFigure.size() <= 16 && 55 + byteFigure.size() <= 80) {
    return lineFigure + std::string(16 - lineFigure.size(), ' ') + byteFigure;
  }
  return (lineFigure + " " + byteFigure).substr(0, 41);
}

TEST_F(PanelScreen, LargeCountsKeepBothFiguresOnTheirRow) {
  // Fixed points, as a person reads them.
  struct Case {
    int64_t lines, bytes;
    std::string figures;
  } cases[] = {
      {12345, 480, " ( 12345 Lines )(  480 Bytes )"},
      {1234, 480, " ( 1234 Lines ) (  480 Bytes )"},
      {123456, 4800000, " ( 123456 Lines ) (  4800000 Bytes )"},
      {15000000, 3000000000, " ( 15000000 Lines ) (  3000000000 Bytes )"},
      {12345678, 1000000000, " ( 12345678 Lines ) (  1000000000 Bytes )"},   // to column 80 exactly
      {100000000, 1000000000, " ( 100000000 Lines ) (  1000000000 Bytes "},  // cut at column 80
      {12, 123456789012345, " ( 12 Lines ) (  123456789012345 Bytes )"},     // too long for column 56
      {1234567890, 1000000000, " ( 1234567890 Lines ) (  1000000000 Bytes"},
      {INT64_MAX, INT64_MAX, " ( 9223372036854775807 Lines ) (  9223372"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.figures);
    ResetConsole(sink, true);
    MoveCursor(9, 15);
    SetCounts(c.lines, c.bytes, c.lines / 4, c.bytes / 4);
    ShowStats("BIG.LST", "SMALL.LST", RunCounts());
    EXPECT_EQ(RowText(10), Place(Place(Blank(), 1, "      RawFile: BIG.LST"), 40, c.figures));
    EXPECT_EQ(RowText(11).substr(0, 24), "     TrimFile: SMALL.LST");
    EXPECT_EQ(RowText(12).substr(0, 14), "   Misc Stats:");
    EXPECT_EQ(RowText(12).substr(44, 7), " 75 %  ");
  }
}

// Every width of either count from 1 to 19 digits, on the screen and on
// redirected output: each row keeps its label and its own figures, and the
// "Misc Stats:" row and the cursor stay where they belong.
TEST_F(PanelScreen, EveryCountWidthStaysOnItsRow) {
  const std::string digits = "1234567890123456789";
  const ScratchDir scratch;
  int stream = open((scratch / "REDIRECT.OUT").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(stream, 0);
  for (size_t lineWidth = 1; lineWidth <= 19; ++lineWidth) {
    for (size_t byteWidth = 1; byteWidth <= 19; ++byteWidth) {
      std::string lines = digits.substr(0, lineWidth);
      std::string bytes = digits.substr(0, byteWidth);
      std::string outLines = std::string(lineWidth, '8');
      SCOPED_TRACE(lines + " lines, " + bytes + " bytes");
      std::string inRow = Place(Place(Blank(), 1, "      RawFile: IN.LST"), 40, FiguresFrom40(lines, bytes));
      std::string outRow = Place(Place(Blank(), 1, "     TrimFile: OUT.LST"), 40, FiguresFrom40(outLines, bytes));

      ResetConsole(sink, true);
      MoveCursor(9, 15);
      SetCounts(std::stoll(lines), std::stoll(bytes), std::stoll(outLines), std::stoll(bytes));
      ASSERT_EQ(RaisedBy([] { ShowStats("IN.LST", "OUT.LST", RunCounts()); }), 0);
      EXPECT_EQ(RowText(10), inRow);
      EXPECT_EQ(RowText(11), outRow);
      EXPECT_EQ(RowText(12).substr(0, 15), "   Misc Stats: ");
      EXPECT_EQ(RowText(13), Blank());
      EXPECT_EQ(CursorRow(), 12);
      EXPECT_EQ(CursorColumn(), 15);

      // Redirected, the same rows as lines, none of them broken.
      ASSERT_EQ(ftruncate(stream, 0), 0);
      ASSERT_EQ(lseek(stream, 0, SEEK_SET), 0);
      ResetConsole(stream, false);
      MoveCursor(9, 15);
      ASSERT_EQ(RaisedBy([] { ShowStats("IN.LST", "OUT.LST", RunCounts()); }), 0);
      std::string written(4096, '\0');
      ssize_t count = pread(stream, written.data(), written.size(), 0);
      ASSERT_GT(count, 0);
      written.resize(static_cast<size_t>(count));
      // Moves write nothing there, so each name starts its line and the tab
      // puts the figures at position 39.
      std::string expected = "\r\n      RawFile: \r\n     TrimFile: \r\n   Misc Stats:\r\n" + std::string("IN.LST") +
                             std::string(33, ' ') + FiguresFrom40(lines, bytes) + "\r\nOUT.LST" + std::string(32, ' ') +
                             FiguresFrom40(outLines, bytes) + "\r\n";
      EXPECT_EQ(written.substr(0, expected.size()), expected);
    }
  }
  close(stream);
}

TEST_F(PanelScreen, LongInputNameShiftsItsFiguresDownOneRow) {
  MoveCursor(9, 15);
  SetCounts(120, 480, 30, 60);
  std::string name(30, 'N');
  ShowStats(name, "OUT.TXT", RunCounts());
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
      {120, 30, 75},
      {480, 60, 88},
      {8, 3, 62},
      {8, 1, 88},
      {16, 7, 56},
      {4, 6, -50},
      {8, 11, -38},
      {5, 5, 0},
      {1, 0, 100},
      {3, 1, 67},
      {3000000000, 1000000000, 67},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReductionPercent(c.before, c.after), c.expected) << c.before << " " << c.after;
  }
  EXPECT_EQ(RaisedBy([] { ReductionPercent(0, 0); }), 6);
  EXPECT_EQ(RaisedBy([] { ReductionPercent(0, -3); }), 11);
}

}  // namespace
