#include "report/panel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// The figures of a file row as the panel prints them.
std::string LineFigure(int64_t lines) { return " ( " + std::to_string(lines) + " Lines )"; }
std::string ByteFigure(int64_t bytes) { return "(  " + std::to_string(bytes) + " Bytes )"; }

// A row of the redirected screen text: `name` from its start, then the two
// figures from the 1-based columns they take on the grid.
std::string RedirectedRow(const std::string& name, int lineColumn, const std::string& lineFigure, int byteColumn,
                          const std::string& byteFigure) {
  std::string row = name;
  row.resize(static_cast<size_t>(lineColumn - 1), ' ');
  row += lineFigure;
  row.resize(static_cast<size_t>(byteColumn - 1), ' ');
  return row + byteFigure;
}

// The redirected screen text of a panel (standard output not a terminal):
// after the three labels, the lines the file rows and the percentages
// write, split at their line ends.
class RedirectedPanel : public PanelScreen {
 protected:
  std::vector<std::string> FileRows(TextView inName, TextView outName) {
    int stream = open((scratch / "REDIRECT.OUT").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(stream, 0);
    ResetConsole(stream, false);
    MoveCursor(9, 15);
    EXPECT_EQ(RaisedBy([&] { ShowStats(inName, outName, RunCounts()); }), 0);
    std::string written(4096, '\0');
    ssize_t count = pread(stream, written.data(), written.size(), 0);
    close(stream);
    ResetConsole(sink, true);
    written.resize(static_cast<size_t>(std::max<ssize_t>(count, 0)));
    const std::string labels = "\r\n      RawFile: \r\n     TrimFile: \r\n   Misc Stats:\r\n";
    EXPECT_EQ(written.substr(0, labels.size()), labels);
    std::vector<std::string> rows;
    for (size_t at = labels.size(); at < written.size();) {
      size_t end = written.find("\r\n", at);
      if (end == std::string::npos) end = written.size();
      rows.push_back(written.substr(at, end - at));
      at = end + 2;
    }
    return rows;
  }

  const ScratchDir scratch;
};

TEST_F(RedirectedPanel, LargeCountsMoveLeftAndEndWithinColumn80) {
  // The input row's figures and the columns they start in, as a person
  // reads them; the output row has small counts at the tab stops.
  struct Case {
    const char* name;
    int64_t lines, bytes;
    int lineColumn, byteColumn;
  } cases[] = {
      {"IN.TXT", 120, 480, 40, 56},                      // the worked example
      {"NIGHTRUN.LST", 12345, 480, 40, 56},              // the line figure ends at 55: no blank
      {"NIGHTRUN.LST", 1234, 99999999999999, 40, 56},    // both fit the tab stops, to column 80
      {"NIGHTRUN.LST", 123456, 4800000, 40, 58},         // one blank behind the line figure
      {"NIGHTRUN.LST", 1000000, 10000000000, 40, 59},    // 11 digits, to column 80 exactly
      {"NIGHTRUN.LST", 150000000, 10000000000, 38, 59},  // 10 GB: both move left
      {"NIGHTRUN.LST", 12, 123456789012345, 40, 55},     // only the byte figure moves
      {"NIGHTRUN.LST", 12345, 123456789012345, 38, 55},  // then the line figure too
      {"NIGHTRUN.LST", INT64_MAX, 99999999999, 28, 59},  // right behind the name
      {"A", INT64_MAX, INT64_MAX, 20, 51},               // the largest counts behind a short name
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    const std::string lineFigure = LineFigure(c.lines);
    const std::string byteFigure = ByteFigure(c.bytes);
    SCOPED_TRACE(name + ": " + lineFigure + byteFigure);
    ResetConsole(sink, true);
    MoveCursor(9, 15);
    SetCounts(c.lines, c.bytes, 3, 60);
    ASSERT_EQ(RaisedBy([&] { ShowStats(name, "OUT.LST", RunCounts()); }), 0);
    ASSERT_LE(c.byteColumn - 1 + byteFigure.size(), 80u);
    std::string inRow = Place(Blank(), 1, "      RawFile: " + name);
    inRow = Place(Place(inRow, c.lineColumn, lineFigure), c.byteColumn, byteFigure);
    EXPECT_EQ(RowText(10), inRow);
    // Nothing has run on into the next rows.
    std::string outRow = Place(Place(Place(Blank(), 1, "     TrimFile: OUT.LST"), 40, " ( 3 Lines )"), 56,
                               "(  60 Bytes )");
    EXPECT_EQ(RowText(11), outRow);
    EXPECT_EQ(RowText(12).substr(0, 20), "   Misc Stats:      ");
    EXPECT_EQ(RowText(13), Blank());
    EXPECT_EQ(CursorRow(), 12);
    EXPECT_EQ(CursorColumn(), 15);

    // Redirected, the figures in the same columns of one line each.
    std::vector<std::string> rows = FileRows(name, "OUT.LST");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], RedirectedRow(name, c.lineColumn, lineFigure, c.byteColumn, byteFigure));
    EXPECT_EQ(rows[1], RedirectedRow("OUT.LST", 40, " ( 3 Lines )", 56, "(  60 Bytes )"));
  }
}

// Where the name leaves too little room for the figures, or passes column
// 40, the tab to the line figure goes a row down and the figures stand
// there whole, where the output row then draws its own over them.
TEST_F(RedirectedPanel, FiguresWithoutRoomBehindTheNameGoARowDownWhole) {
  struct Case {
    std::string name;
    int64_t lines, bytes;
    int lineColumn, byteColumn;
    bool downWhenRedirected;  // there the name starts its line
  } cases[] = {
      {"NIGHTRUN.LST", INT64_MAX, INT64_MAX, 20, 51, false},
      {std::string(20, 'N'), INT64_MAX, INT64_MAX, 20, 51, true},
      {std::string(30, 'N'), 120, 480, 40, 56, false},  // past column 40
      {std::string(30, 'N'), INT64_MAX, 10000000000, 28, 59, true},
  };
  for (const Case& c : cases) {
    const std::string lineFigure = LineFigure(c.lines);
    const std::string byteFigure = ByteFigure(c.bytes);
    SCOPED_TRACE(c.name + ": " + lineFigure + byteFigure);
    ResetConsole(sink, true);
    MoveCursor(9, 15);
    SetCounts(c.lines, c.bytes, 3, 60);
    ASSERT_EQ(RaisedBy([&] { ShowStats(c.name, "OUT", RunCounts()); }), 0);
    EXPECT_EQ(RowText(10), Place(Blank(), 1, "      RawFile: " + c.name));
    // The tab's blanks cover the output row's label, and the figures show
    // where the output row does not draw over them.
    std::string figures = Place(Place(Blank(), c.lineColumn, lineFigure), c.byteColumn, byteFigure);
    // The output row from column 16: its name, then its figures at 40 and 56.
    std::string outCells = RedirectedRow("OUT", 25, " ( 3 Lines )", 41, "(  60 Bytes )");
    EXPECT_EQ(RowText(11), Place(figures, 16, outCells));
    EXPECT_EQ(RowText(12).substr(0, 14), "   Misc Stats:");
    EXPECT_EQ(CursorRow(), 12);

    std::vector<std::string> rows = FileRows(c.name, "OUT");
    if (c.downWhenRedirected) {
      ASSERT_EQ(rows.size(), 4u);
      EXPECT_EQ(rows[0], c.name);
      EXPECT_EQ(rows[1], RedirectedRow("", c.lineColumn, lineFigure, c.byteColumn, byteFigure));
    } else {
      ASSERT_EQ(rows.size(), 3u);
      EXPECT_EQ(rows[0], RedirectedRow(c.name, c.lineColumn, lineFigure, c.byteColumn, byteFigure));
    }
    EXPECT_EQ(rows[rows.size() - 2], RedirectedRow("OUT", 40, " ( 3 Lines )", 56, "(  60 Bytes )"));
  }
}

// Every width of either count from 1 to 19 digits behind short names, on
// the screen and on redirected output: each row holds its label, its name
// and its two figures whole within column 80, at the tab stops where they
// fit them and otherwise moved left only as far as they must; the "Misc
// Stats:" row and the cursor stay where they belong.
TEST_F(RedirectedPanel, EveryCountWidthStaysOnItsRow) {
  const std::string digits = "1234567890123456789";
  for (size_t lineWidth = 1; lineWidth <= 19; ++lineWidth) {
    for (size_t byteWidth = 1; byteWidth <= 19; ++byteWidth) {
      const int64_t lines = std::stoll(digits.substr(0, lineWidth));
      const int64_t bytes = std::stoll(digits.substr(0, byteWidth));
      const int64_t outLines = std::stoll(std::string(lineWidth, '8'));
      SCOPED_TRACE(std::to_string(lines) + " lines, " + std::to_string(bytes) + " bytes");
      ResetConsole(sink, true);
      MoveCursor(9, 15);
      SetCounts(lines, bytes, outLines, bytes);
      ASSERT_EQ(RaisedBy([] { ShowStats("IN", "OUT", RunCounts()); }), 0);
      const struct {
        int row;
        std::string label, name, lineFigure, byteFigure;
      } fileRows[] = {{10, "      RawFile: ", "IN", LineFigure(lines), ByteFigure(bytes)},
                      {11, "     TrimFile: ", "OUT", LineFigure(outLines), ByteFigure(bytes)}};
      std::string rowText[2] = {RowText(10), RowText(11)};
      EXPECT_EQ(RowText(12).substr(0, 15), "   Misc Stats: ");
      EXPECT_EQ(RowText(13), Blank());
      EXPECT_EQ(CursorRow(), 12);
      EXPECT_EQ(CursorColumn(), 15);
      std::vector<std::string> redirected = FileRows("IN", "OUT");
      ASSERT_EQ(redirected.size(), 3u);

      for (const auto& f : fileRows) {
        const std::string& row = rowText[f.row - 10];
        ASSERT_EQ(row.substr(0, 15 + f.name.size()), f.label + f.name);
        size_t lineAt = row.find(f.lineFigure);
        ASSERT_NE(lineAt, std::string::npos) << row;
        size_t lineEnd = lineAt + f.lineFigure.size();
        size_t byteAt = row.find(f.byteFigure, lineEnd);
        ASSERT_NE(byteAt, std::string::npos) << row;
        size_t byteEnd = byteAt + f.byteFigure.size();
        // Blanks only between and behind the figures (the line figure's own
        // first).
        EXPECT_EQ(row.find_first_not_of(' ', 15 + f.name.size()), lineAt + 1) << row;
        EXPECT_EQ(row.find_first_not_of(' ', lineEnd), byteAt) << row;
        EXPECT_EQ(row.find_first_not_of(' ', byteEnd), std::string::npos) << row;
        int lineColumn = static_cast<int>(lineAt) + 1;
        int byteColumn = static_cast<int>(byteAt) + 1;
        int gap = static_cast<int>(byteAt - lineEnd);
        bool endsAt80 = byteEnd == 80;
        // A blank between them, but behind a line figure that ends at 55.
        EXPECT_TRUE(gap >= 1 || (byteColumn == 56 && lineEnd == 55)) << row;
        // Counts that fit the tab stops stay at them.
        if (f.lineFigure.size() <= 16 && f.byteFigure.size() <= 25) {
          EXPECT_EQ(lineColumn, 40) << row;
          EXPECT_EQ(byteColumn, 56) << row;
        }
        // Moved left only as far as they must, never right.
        EXPECT_LE(lineColumn, 40) << row;
        EXPECT_TRUE(lineColumn == 40 || (endsAt80 && gap == 1)) << row;
        EXPECT_TRUE(byteColumn == 56 || gap == 1 || endsAt80) << row;
        EXPECT_TRUE(byteColumn <= 56 || gap == 1) << row;
        // Redirected, the same figures in the same columns.
        EXPECT_EQ(redirected[static_cast<size_t>(f.row - 10)],
                  RedirectedRow(f.name, lineColumn, f.lineFigure, byteColumn, f.byteFigure));
      }
    }
  }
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
