#include "support/console/console.h"
#include "support/console/console_testing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <string>

#include "support/base/clock.h"
#include "support/base/run_settings.h"
#include "support/base/scratch_dir_testing.h"
#include "support/base/testing.h"
#include "support/files/files_testing.h"
#include "support/files/print.h"
#include "support/host/standard_error.h"

namespace {

// The codes of a grid row (or of columns from..to) as a string.
std::string RowCodes(int row, int from = 1, int to = kScreenWidth) {
  std::string codes;
  for (int column = from; column <= to; ++column) codes += static_cast<char>(CellAt(row, column).code);
  return codes;
}

// "01" to "25": the mark FillRows puts at the start of each row.
std::string Mark(int row) { return (row < 10 ? "0" : "") + std::to_string(row); }

std::string Padded(std::string text) {
  text.resize(kScreenWidth, ' ');
  return text;
}

struct Place {
  int row;
  int column;
  bool operator==(const Place&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Place& place) {
  return out << "(" << place.row << ", " << place.column << ")";
}
Place Cursor() { return Place{ConsoleRow(), CursorColumn()}; }

// The grid on a terminal view whose bytes are thrown away.
class ConsoleGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    sink = open("/dev/null", O_WRONLY);
    ASSERT_GE(sink, 0);
    ResetConsole(sink, true);
  }
  void TearDown() override { close(sink); }

  // Rows 1-25 filled with distinct marks ("01", "02", ... at column 1).
  static void FillRows() {
    for (int row = 1; row <= kScreenHeight; ++row) {
      MoveCursor(row, 1);
      ScreenWrite(Mark(row));
    }
  }

  int sink = -1;
};

TEST_F(ConsoleGrid, StartsOnRow24InLightGreyOnBlack) {
  EXPECT_EQ(Cursor(), (Place{24, 1}));
  EXPECT_EQ(CurrentAttribute(), 0x07);
  EXPECT_FALSE(ConsoleRedirected());
}

TEST_F(ConsoleGrid, LastColumnLeavesWrapPendingAndOneLineEndFollows) {
  MoveCursor(5, 1);
  PrintItem(std::string(80, 'x'));
  EXPECT_EQ(Cursor(), (Place{5, 81}));
  EXPECT_EQ(ScreenPosition(), 80);
  EXPECT_EQ(CursorRow(), 6);  // the row the next character goes to
  EXPECT_EQ(Cursor(), (Place{5, 81}));
  PrintEnd();
  EXPECT_EQ(Cursor(), (Place{6, 1}));
  EXPECT_EQ(RowCodes(5), std::string(80, 'x'));
  EXPECT_EQ(RowCodes(6), std::string(80, ' '));
}

TEST_F(ConsoleGrid, WrapHappensAtTheNextCharacter) {
  MoveCursor(3, 79);
  ScreenWrite("ab");
  EXPECT_EQ(Cursor(), (Place{3, 81}));
  ScreenWrite("c");
  EXPECT_EQ(Cursor(), (Place{4, 2}));
  EXPECT_EQ(RowCodes(3, 79, 80), "ab");
  EXPECT_EQ(RowCodes(4, 1, 1), "c");
}

TEST_F(ConsoleGrid, CursorRowWhileWrapPending) {
  struct Case {
    int row;
    int expected;
  } cases[] = {{1, 2}, {23, 24}, {24, 24}, {25, 24}};
  for (const Case& c : cases) {
    MoveCursor(c.row, 80);
    ScreenWrite("z");
    EXPECT_EQ(CursorRow(), c.expected) << "row " << c.row;
    EXPECT_EQ(Cursor(), (Place{c.row, 81})) << "CursorRow must not move the cursor";
  }
}

TEST_F(ConsoleGrid, LongItemFromColumn1RunsOnThroughTheWrap) {
  MoveCursor(2, 1);
  PrintItem(std::string(100, 'L'));
  EXPECT_EQ(RowCodes(2), std::string(80, 'L'));
  EXPECT_EQ(RowCodes(3), Padded(std::string(20, 'L')));
  EXPECT_EQ(Cursor(), (Place{3, 21}));
}

TEST_F(ConsoleGrid, LineEndOnRow24ScrollsRows1To24AndLeavesRow25) {
  FillRows();
  SetColour(14, 1);
  MoveCursor(24, 10);
  PrintEnd();
  EXPECT_EQ(Cursor(), (Place{24, 1}));
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(RowCodes(row, 1, 2), Mark(row + 1)) << "row " << row;
    EXPECT_EQ(CellAt(row, 1).attribute, 0x07) << "scrolled cells keep their colours";
  }
  EXPECT_EQ(RowCodes(24), std::string(80, ' '));
  for (int column = 1; column <= 80; ++column) ASSERT_EQ(CellAt(24, column).attribute, 0x1E);
  EXPECT_EQ(RowCodes(25, 1, 2), "25");
  EXPECT_EQ(CellAt(25, 3).attribute, 0x07);
}

TEST_F(ConsoleGrid, PrintingOnRow25AfterAMove) {
  FillRows();
  MoveCursor(25, 10);
  PrintItem("bottom");
  EXPECT_EQ(RowCodes(25, 10, 15), "bottom");
  EXPECT_EQ(Cursor(), (Place{25, 16}));
  PrintEnd();
  EXPECT_EQ(Cursor(), (Place{24, 1}));
  EXPECT_EQ(RowCodes(25, 1, 15), "25       bottom");
  EXPECT_EQ(RowCodes(23, 1, 2), "24");
  EXPECT_EQ(RowCodes(1, 1, 2), "02");
}

TEST_F(ConsoleGrid, WrapFromRow25ScrollsTheAreaAbove) {
  FillRows();
  MoveCursor(25, 80);
  ScreenWrite("ab");
  EXPECT_EQ(CellAt(25, 80).code, 'a');
  EXPECT_EQ(RowCodes(24, 1, 2), "b ");
  EXPECT_EQ(RowCodes(23, 1, 2), "24");
  EXPECT_EQ(Cursor(), (Place{24, 2}));
}

TEST_F(ConsoleGrid, MoveCursorRangeErrorsLeaveTheCursor) {
  struct Case {
    std::optional<int> row;
    std::optional<int> column;
  } cases[] = {{0, 5}, {26, 5}, {5, 0}, {5, 81}, {-1, 5}, {5, -1}, {256, 5}, {0, std::nullopt}, {std::nullopt, 81}};
  MoveCursor(7, 9);
  for (const Case& c : cases) {
    EXPECT_EQ(RaisedBy([&] { MoveCursor(c.row, c.column); }), 5)
        << c.row.value_or(-99) << ", " << c.column.value_or(-99);
    EXPECT_EQ(Cursor(), (Place{7, 9}));
  }
  EXPECT_EQ(RaisedBy([] { MoveCursor(25, 80); }), 0);
  EXPECT_EQ(Cursor(), (Place{25, 80}));
  EXPECT_EQ(RaisedBy([] { MoveCursor(1, 1); }), 0);
  EXPECT_EQ(Cursor(), (Place{1, 1}));
}

TEST_F(ConsoleGrid, MoveCursorWithOneCoordinate) {
  MoveCursor(6, 80);
  ScreenWrite("w");
  MoveCursor(std::nullopt, 7);  // along the row, even while a wrap is pending
  EXPECT_EQ(Cursor(), (Place{6, 7}));
  MoveCursor(12, std::nullopt);
  EXPECT_EQ(Cursor(), (Place{12, 7}));
}

TEST_F(ConsoleGrid, SetColourRangeErrorsChangeNothing) {
  struct Case {
    std::optional<int> foreground;
    std::optional<int> background;
  } cases[] = {{32, 0}, {7, 16}, {-1, 0}, {0, -1}, {256, 0}, {7, 256}, {-1, std::nullopt}, {std::nullopt, 16}};
  SetColour(14, 1);
  for (const Case& c : cases) {
    EXPECT_EQ(RaisedBy([&] { SetColour(c.foreground, c.background); }), 5)
        << c.foreground.value_or(-99) << ", " << c.background.value_or(-99);
    EXPECT_EQ(CurrentAttribute(), 0x1E);
  }
  // Neither colour was changed by a failing call: each omitted one is still 14 or 1.
  SetColour(std::nullopt, 2);
  EXPECT_EQ(CurrentAttribute(), 0x2E);
  SetColour(15, std::nullopt);
  EXPECT_EQ(CurrentAttribute(), 0x2F);
}

TEST_F(ConsoleGrid, AttributeByte) {
  struct Case {
    int foreground;
    int background;
    uint8_t attribute;
  } cases[] = {
      {7, 0, 0x07},  {14, 0, 0x0E},  {15, 0, 0x0F}, {0, 7, 0x70},   {14, 1, 0x1E},
      {16, 0, 0x80}, {31, 15, 0xFF}, {7, 8, 0x07},  {23, 12, 0xC7}, {9, 15, 0x79},
  };
  for (const Case& c : cases) {
    SetColour(c.foreground, c.background);
    EXPECT_EQ(CurrentAttribute(), c.attribute) << c.foreground << " on " << c.background;
  }
}

TEST_F(ConsoleGrid, CellsKeepTheColoursTheyWereWrittenIn) {
  MoveCursor(4, 1);
  SetColour(14, 0);
  ScreenWrite("Y");
  SetColour(15, 0);
  ScreenWrite("W");
  SetColour(31, 15);
  ScreenWrite("\x01");
  EXPECT_EQ(CellAt(4, 1).attribute, 0x0E);
  EXPECT_EQ(CellAt(4, 2).attribute, 0x0F);
  EXPECT_EQ(CellAt(4, 3).attribute, 0xFF);
  EXPECT_EQ(CellAt(4, 3).code, 0x01);
}

// PrintTab through the print list, from a cursor at column `from` of row 10;
// the blanks it writes are told apart by their colours.
TEST_F(ConsoleGrid, PrintTab) {
  struct Case {
    int from;
    int n;
    Place expected;
  } cases[] = {
      {20, 16, {11, 16}},  // behind the target: line end, then 15 blanks
      {20, 20, {10, 20}},  // already there: nothing
      {1, 0, {10, 1}},    {1, 1, {10, 1}},    {1, 81, {10, 1}},
      {1, 161, {10, 1}},  {5, 1, {11, 1}},  // column 1 from column 5: a new row
      {10, 40, {10, 40}}, {46, 40, {11, 40}}, {40, 40, {10, 40}},
      {1, 80, {10, 80}},  {5, -3, {11, 1}},  // below 1 counts as 1
      {3, 84, {10, 4}},                      // 84 aims at column 4
  };
  for (const Case& c : cases) {
    ResetConsole(sink, true);
    ClearScreen();
    MoveCursor(10, c.from);
    SetColour(14, 1);
    PrintTab(c.n);
    std::string where = "from " + std::to_string(c.from) + " PrintTab(" + std::to_string(c.n) + ")";
    EXPECT_EQ(Cursor(), c.expected) << where;
    int firstBlank = c.expected.row == 10 ? c.from : 1;
    for (int column = 1; column <= 80; ++column) {
      bool written = column >= firstBlank && column < c.expected.column;
      EXPECT_EQ(CellAt(c.expected.row, column).attribute, written ? 0x1E : 0x07) << where << ", column " << column;
      EXPECT_EQ(CellAt(c.expected.row, column).code, ' ');
    }
    if (c.expected.row == 11) {
      for (int column = 1; column <= 80; ++column) EXPECT_EQ(CellAt(10, column).attribute, 0x07) << where;
    }
  }
}

TEST_F(ConsoleGrid, PrintTabBlanksAreWrittenInTheCurrentColours) {
  ClearScreen();
  MoveCursor(3, 20);
  SetColour(14, 1);
  PrintTab(16);
  for (int column = 1; column <= 15; ++column) EXPECT_EQ(CellAt(4, column).attribute, 0x1E) << column;
  EXPECT_EQ(CellAt(4, 16).attribute, 0x07);
  EXPECT_EQ(RowCodes(3, 20, 80), std::string(61, ' '));
  PrintTab(16);  // already in column 16: nothing written
  EXPECT_EQ(Cursor(), (Place{4, 16}));
}

TEST_F(ConsoleGrid, PrintTabWhileWrapPendingStartsANewRow) {
  MoveCursor(8, 80);
  ScreenWrite("q");
  PrintTab(4);
  EXPECT_EQ(Cursor(), (Place{9, 4}));
}

TEST_F(ConsoleGrid, FitRule) {
  struct Case {
    int fromColumn;
    int length;
    Place expectedStart;
  } cases[] = {
      {76, 5, {10, 76}},  // exactly fills the rest of the row
      {76, 6, {11, 1}},   // one too many: a new row first
      {1, 80, {10, 1}},  {2, 80, {11, 1}}, {50, 1, {10, 50}},
  };
  for (const Case& c : cases) {
    ResetConsole(sink, true);
    MoveCursor(10, c.fromColumn);
    PrintItem(std::string(static_cast<size_t>(c.length), 'f'));
    EXPECT_EQ(CellAt(c.expectedStart.row, c.expectedStart.column).code, 'f')
        << "from " << c.fromColumn << ", length " << c.length;
    if (c.expectedStart.column > 1) {
      EXPECT_EQ(CellAt(c.expectedStart.row, c.expectedStart.column - 1).code, ' ');
    }
  }
}

TEST_F(ConsoleGrid, ItemsAtAWrapPendingCursor) {
  MoveCursor(12, 80);
  ScreenWrite("e");
  PrintItem("");
  EXPECT_EQ(Cursor(), (Place{12, 81})) << "an empty item changes nothing";
  PrintItem("n");
  EXPECT_EQ(Cursor(), (Place{13, 2}));
  EXPECT_EQ(RowCodes(13, 1, 2), "n ");
}

TEST_F(ConsoleGrid, TabCharacterAdvancesToTheNextStopOfEight) {
  struct Case {
    int from;
    int to;
  } cases[] = {{3, 9}, {1, 9}, {8, 9}, {9, 17}, {16, 17}, {73, 81}, {80, 81}};
  for (const Case& c : cases) {
    ResetConsole(sink, true);
    MoveCursor(5, c.from);
    ScreenWrite("\t");
    EXPECT_EQ(Cursor(), (Place{5, c.to})) << "tab from column " << c.from;
    for (int column = c.from; column < c.to; ++column) EXPECT_EQ(CellAt(5, column).code, ' ');
  }
  // From a pending wrap: at least one blank, on the next row, up to column 9.
  ResetConsole(sink, true);
  MoveCursor(5, 80);
  ScreenWrite("x\ty");
  EXPECT_EQ(RowCodes(6, 1, 9), "        y");
}

TEST_F(ConsoleGrid, TabInsideATextFromColumn3) {
  MoveCursor(2, 3);
  SetColour(15, 0);
  ScreenWrite("a\tb");
  EXPECT_EQ(RowCodes(2, 1, 10), "  a     b ");
  EXPECT_EQ(CellAt(2, 5).attribute, 0x0F);
}

TEST_F(ConsoleGrid, LineFeedAndCarriageReturnAreTheNextRowStep) {
  for (const char* text : {"ab\ncd", "ab\rcd"}) {
    ResetConsole(sink, true);
    MoveCursor(3, 5);
    ScreenWrite(text);
    EXPECT_EQ(RowCodes(3, 5, 6), "ab");
    EXPECT_EQ(RowCodes(4, 1, 2), "cd");
    EXPECT_EQ(Cursor(), (Place{4, 3}));
  }
  // After a pending wrap, one row only.
  ResetConsole(sink, true);
  MoveCursor(3, 80);
  ScreenWrite("x\ny");
  EXPECT_EQ(RowCodes(4, 1, 1), "y");
  // On row 24 they scroll.
  ResetConsole(sink, true);
  FillRows();
  MoveCursor(24, 5);
  ScreenWrite("\r");
  EXPECT_EQ(RowCodes(23, 1, 2), "24");
  EXPECT_EQ(RowCodes(25, 1, 2), "25");
  EXPECT_EQ(Cursor(), (Place{24, 1}));
}

TEST_F(ConsoleGrid, HomeAndClearCodes) {
  FillRows();
  MoveCursor(20, 30);
  ScreenWrite("\x0B");
  EXPECT_EQ(Cursor(), (Place{1, 1}));
  EXPECT_EQ(RowCodes(20, 1, 2), "20") << "code 11 clears nothing";
  SetColour(7, 1);
  ScreenWrite("\x0C");
  EXPECT_EQ(Cursor(), (Place{1, 1}));
  for (int row = 1; row <= 25; ++row) {
    ASSERT_EQ(RowCodes(row), std::string(80, ' ')) << row;
    ASSERT_EQ(CellAt(row, 40).attribute, 0x17) << row;
  }
}

TEST_F(ConsoleGrid, CursorMovementCodes) {
  struct Case {
    const char* code;
    Place from;
    Place to;
  } cases[] = {
      {"\x1C", {5, 10}, {5, 11}},   {"\x1C", {5, 80}, {6, 1}},    {"\x1C", {23, 80}, {24, 1}},
      {"\x1C", {24, 80}, {24, 80}}, {"\x1C", {25, 80}, {25, 80}}, {"\x1C", {25, 3}, {25, 4}},
      {"\x1D", {5, 10}, {5, 9}},    {"\x1D", {5, 1}, {4, 80}},    {"\x1D", {1, 1}, {1, 1}},
      {"\x1D", {25, 1}, {25, 1}},   {"\x1D", {24, 1}, {23, 80}},  {"\x1E", {5, 10}, {4, 10}},
      {"\x1E", {1, 10}, {1, 10}},   {"\x1E", {25, 10}, {25, 10}}, {"\x1E", {24, 10}, {23, 10}},
      {"\x1F", {5, 10}, {6, 10}},   {"\x1F", {23, 10}, {24, 10}}, {"\x1F", {24, 10}, {24, 10}},
      {"\x1F", {25, 10}, {25, 10}},
  };
  for (const Case& c : cases) {
    ResetConsole(sink, true);
    FillRows();
    MoveCursor(c.from.row, c.from.column);
    ScreenWrite(c.code);
    EXPECT_EQ(Cursor(), c.to) << "code " << int(c.code[0]) << " from " << c.from;
    EXPECT_EQ(RowCodes(24, 1, 2), "24") << "never scrolls";
    EXPECT_EQ(RowCodes(c.from.row, 3, 80), std::string(78, ' ')) << "nothing stored";
  }
  // From a pending wrap: right goes on to the next row, left back to column 80.
  ResetConsole(sink, true);
  MoveCursor(5, 80);
  ScreenWrite("x\x1C");
  EXPECT_EQ(Cursor(), (Place{6, 1}));
  ResetConsole(sink, true);
  MoveCursor(5, 80);
  ScreenWrite("x\x1D");
  EXPECT_EQ(Cursor(), (Place{5, 80}));
}

TEST_F(ConsoleGrid, OtherLowCodesAreGlyphs) {
  MoveCursor(7, 10);
  std::string codes;
  for (int code = 0; code < 32; ++code) {
    if (code == 7 || (code >= 9 && code <= 13) || code >= 28) continue;
    codes += static_cast<char>(code);
  }
  codes += "\x7F";
  ScreenWrite(codes);
  EXPECT_EQ(RowCodes(7, 10, 9 + static_cast<int>(codes.size())), codes);
  EXPECT_EQ(Cursor(), (Place{7, 10 + static_cast<int>(codes.size())}));
}

TEST_F(ConsoleGrid, Byte8IsAGlyphNotABackspace) {
  MoveCursor(9, 5);
  ScreenWrite(
      "ab\x08"
      "c");
  EXPECT_EQ(RowCodes(9, 5, 8),
            "ab\x08"
            "c");
  EXPECT_EQ(Cursor(), (Place{9, 9}));
}

TEST_F(ConsoleGrid, HighCodesAreStoredAsTheyAre) {
  MoveCursor(2, 3);
  const std::string box = "\xC9\xCD\xCD\xBB\xBA\xC8\xBC\xB3\xF4\xF5\xFF\x80";
  PrintItem(box);
  EXPECT_EQ(RowCodes(2, 3, 2 + static_cast<int>(box.size())), box);
}

TEST_F(ConsoleGrid, ClearScreenInTheCurrentColours) {
  FillRows();
  MoveCursor(17, 33);
  SetColour(14, 1);
  ClearScreen();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ScreenCell cell = CellAt(row, column);
      ASSERT_EQ(cell.code, ' ') << row << "," << column;
      ASSERT_EQ(cell.attribute, 0x1E) << row << "," << column;
    }
  }
  EXPECT_EQ(Cursor(), (Place{1, 1}));
}

TEST_F(ConsoleGrid, ClearScreenEndsAPendingWrap) {
  MoveCursor(25, 80);
  ScreenWrite("x");
  ClearScreen();
  EXPECT_EQ(Cursor(), (Place{1, 1}));
  EXPECT_EQ(CursorRow(), 1);
}

TEST_F(ConsoleGrid, ControlCodesInsideAFittingItem) {
  // A short item holding a control code takes the code's action, not a cell.
  MoveCursor(6, 1);
  ScreenWrite(
      "a\x1E"
      "b");
  EXPECT_EQ(RowCodes(6, 1, 2), "a ");
  EXPECT_EQ(RowCodes(5, 2, 2), "b");
}

// The bytes a console writes to a file: the redirected stream, or the bell
// in either mode.
class ConsoleBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    file = fopen((scratch / "SCREEN.OUT").c_str(), "w+b");
    ASSERT_NE(file, nullptr);
  }
  void TearDown() override {
    SetRunSettings(RunSettings{});
    fclose(file);
  }

  std::string Written() {
    std::string bytes;
    off_t size = lseek(fileno(file), 0, SEEK_END);
    bytes.resize(static_cast<size_t>(size));
    if (size > 0) {
      EXPECT_EQ(pread(fileno(file), bytes.data(), bytes.size(), 0), size);
    }
    return bytes;
  }

  ScratchDir scratch;
  FILE* file = nullptr;
};

TEST_F(ConsoleBytes, RedirectedStreamOfMovesColoursItemsTabsAndLineEnds) {
  ResetConsole(fileno(file), false);
  EXPECT_TRUE(ConsoleRedirected());
  ClearScreen();
  SetColour(15, 0);
  MoveCursor(2, 3);
  PrintItem("\xC9\xCD\xBB");
  PrintEnd();
  MoveCursor(std::nullopt, 18);
  SetColour(14, 0);
  PrintItem("Pareline");
  PrintItem(".EXE");
  PrintEnd();
  PrintItem("JOB.CFG");  // a banner fragment and a file name run together
  MoveCursor(4, 6);
  PrintItem("arnholm");
  PrintTab(23);  // position 14: 8 blanks
  PrintItem("x");
  PrintTab(4);  // position 23 > 3: line end and 3 blanks
  PrintItem("y");
  PrintEnd();
  Beep();
  EXPECT_EQ(Written(), std::string("\xC9\xCD\xBB\r\n"
                                   "Pareline.EXE\r\n"
                                   "JOB.CFGarnholm        x\r\n"
                                   "   y\r\n"
                                   "\x07"));
  // Printing moved nothing on the display: the grid holds no text and the
  // row is the last one set by MoveCursor.
  EXPECT_EQ(CursorRow(), 4);
  EXPECT_EQ(CursorColumn(), 6);
  EXPECT_EQ(RowCodes(4), std::string(80, ' '));
  EXPECT_EQ(CurrentAttribute(), 0x0E);
}

TEST_F(ConsoleBytes, RedirectedBytesAndPositions) {
  struct Case {
    std::string text;
    std::string bytes;
    int position;
  } cases[] = {
      {std::string("a\0b", 3), "ab", 3},  // NUL dropped (it still counts as a byte of the line)
      {"ab\ncd", "ab\r\ncd", 2},
      {"ab\rcd", "ab\r\ncd", 2},
      {"ab\r\ncd", "ab\r\n\r\ncd", 2},
      {"abc\td", "abc\td", 9},
      {"abcdefgh\t", "abcdefgh\t", 16},
      {"ab\x0B"
       "c",
       "ab\x0B"
       "c",
       1},
      {"ab\x0C"
       "cd",
       "ab\x0C"
       "cd",
       2},
      {"\x07\x08\x1B\x1C\x1D\x1E\x1F", "\x07\x08\x1B\x1C\x1D\x1E\x1F", 7},
      {"\xC9\xFF", "\xC9\xFF", 2},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ftruncate(fileno(file), 0), 0);
    ASSERT_EQ(lseek(fileno(file), 0, SEEK_SET), 0);
    ResetConsole(fileno(file), false);
    ScreenWrite(c.text);
    EXPECT_EQ(Written(), c.bytes) << "text " << testing::PrintToString(c.text);
    EXPECT_EQ(ScreenPosition(), c.position) << "text " << testing::PrintToString(c.text);
  }
}

// With the run's text files ending their lines with LF, so does the
// redirected screen output: every CR, LF and line end is one LF; nothing
// else changes, and the terminal view is drawn as before.
TEST_F(ConsoleBytes, RedirectedLineEndsAreLfWhenTheRunsAre) {
  struct Case {
    std::string text;
    std::string bytes;
    int position;
  } cases[] = {
      {"ab\ncd", "ab\ncd", 2},
      {"ab\rcd", "ab\ncd", 2},
      {"ab\r\ncd", "ab\n\ncd", 2},
      {std::string("a\0\tb\x0C", 5), "a\tb\x0C", 0},
  };
  RunSettings settings;
  settings.lineEnds = LineEnds::Lf;
  SetRunSettings(settings);
  for (const Case& c : cases) {
    ASSERT_EQ(ftruncate(fileno(file), 0), 0);
    ASSERT_EQ(lseek(fileno(file), 0, SEEK_SET), 0);
    ResetConsole(fileno(file), false);
    ScreenWrite(c.text);
    EXPECT_EQ(Written(), c.bytes) << "text " << testing::PrintToString(c.text);
    EXPECT_EQ(ScreenPosition(), c.position) << "text " << testing::PrintToString(c.text);
  }
  ASSERT_EQ(ftruncate(fileno(file), 0), 0);
  ASSERT_EQ(lseek(fileno(file), 0, SEEK_SET), 0);
  ResetConsole(fileno(file), false);
  PrintItem("Pareline.EXE");
  PrintEnd();
  PrintTab(23);
  PrintItem("Program Termination Error Code: ");
  PrintItem(int16_t{101});
  PrintEnd();
  Beep();
  EXPECT_EQ(Written(), "Pareline.EXE\n" + std::string(22, ' ') + "Program Termination Error Code:  101 \n\x07");
  // The terminal view: the same bytes in both settings.
  auto drawn = [&] {
    EXPECT_EQ(ftruncate(fileno(file), 0), 0);
    EXPECT_EQ(lseek(fileno(file), 0, SEEK_SET), 0);
    ResetConsole(fileno(file), true);
    ScreenWrite("ab\r\ncd");
    PrintEnd();
    ClearScreen();
    ScreenWrite("ef\ngh");
    PrintEnd();
    FinishConsole();
    return Written();
  };
  std::string lf = drawn();
  SetRunSettings(RunSettings{});
  EXPECT_EQ(drawn(), lf);
}

TEST_F(ConsoleBytes, RedirectedFitRuleCountsFromTheLastLineEnd) {
  ResetConsole(fileno(file), false);
  PrintItem(std::string(75, 'a'));
  PrintItem("bbbbb");                // fills exactly to 80
  PrintItem("c");                    // no room: a line end first
  PrintItem(std::string(100, 'd'));  // at position 1, does not fit: line end, then whole
  EXPECT_EQ(Written(), std::string(75, 'a') + "bbbbb\r\nc\r\n" + std::string(100, 'd'));
  EXPECT_EQ(ScreenPosition(), 100);
  PrintItem("e");  // position past the width
  EXPECT_EQ(ScreenPosition(), 1);
}

TEST_F(ConsoleBytes, RedirectedWriteFailuresAreIgnored) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  signal(SIGPIPE, SIG_IGN);  // as at the start of a run
  ResetConsole(ends[1], false);
  EXPECT_EQ(RaisedBy([] {
              PrintItem("lost");
              PrintEnd();
              Beep();
            }),
            0);
  EXPECT_EQ(ScreenPosition(), 0);
  close(ends[1]);
}

TEST_F(ConsoleBytes, BeepOnTheTerminalViewIsTheBellAndMovesNothing) {
  ResetConsole(fileno(file), true);
  Beep();
  EXPECT_EQ(Written(), "\x07");
  EXPECT_EQ(Cursor(), (Place{24, 1}));
  EXPECT_EQ(RowCodes(24), std::string(80, ' '));
}

// On a terminal only the console's own sequences are control codes: every
// byte of program text arrives as a glyph, and after the first clear no line
// feed is sent (the terminal never scrolls).
TEST_F(ConsoleBytes, TerminalViewSendsProgramTextOnlyAsGlyphs) {
  ResetConsole(fileno(file), true);
  std::string every;
  for (int code = 0; code < 256; ++code) every += static_cast<char>(code);
  ScreenWrite(every);  // code 12 clears the screen part way through
  MoveCursor(24, 70);
  ScreenWrite(every);
  PrintEnd();
  FinishConsole();
  std::string bytes = Written();
  size_t clear = bytes.find("\x1b[2J");
  ASSERT_NE(clear, std::string::npos);
  int bells = 0;
  for (size_t i = 0; i < bytes.size();) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1B) {
      ASSERT_LT(i + 2, bytes.size());
      ASSERT_EQ(bytes[i + 1], '[') << "at " << i;
      size_t end = i + 2;
      while (end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x3F) ++end;
      ASSERT_LT(end, bytes.size());
      ASSERT_NE(std::string("HABGJmlh").find(bytes[end]), std::string::npos) << "sequence at " << i;
      i = end + 1;
    } else if (byte == '\r' || byte == '\n') {
      EXPECT_TRUE(byte == '\r' || i < clear) << "line feed after the first clear, at " << i;
      ++i;
    } else if (byte == 0x07) {
      ++bells;
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      FAIL() << "control code " << int(byte) << " at " << i;
    } else if (byte < 0x80) {
      ++i;
    } else {
      // UTF-8 of a character that is not a C1 control.
      size_t length = byte >= 0xE0 ? 3 : 2;
      ASSERT_TRUE(byte >= 0xC2 && byte <= 0xEF) << "at " << i;
      ASSERT_LE(i + length, bytes.size());
      uint32_t point = byte & (length == 3 ? 0x0F : 0x1F);
      for (size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(bytes[i + k]);
        ASSERT_EQ(next & 0xC0, 0x80) << "at " << i + k;
        point = (point << 6) | (next & 0x3F);
      }
      EXPECT_GE(point, 0xA0u) << "at " << i;
      i += length;
    }
  }
  EXPECT_EQ(bells, 2);
  EXPECT_NE(bytes.find("\xE2\x86\x90", clear), std::string::npos) << "ESC shows as its glyph";
}

TEST_F(ConsoleBytes, Code7InTextRingsTheBellAndStoresNothing) {
  ResetConsole(fileno(file), true);
  MoveCursor(3, 3);
  ScreenWrite(
      "a\x07"
      "b");
  EXPECT_EQ(RowCodes(3, 3, 4), "ab");
  EXPECT_NE(Written().find('\x07'), std::string::npos);
}

// ---- The progress row -------------------------------------------------------

// The steady clock the progress reads, set by the test.
int64_t steadyNow = 0;
int64_t SteadyNow() { return steadyNow; }

// Row `row` of a terminal that has been sent `bytes` (the console's own
// sequences: moves, colours, text), after a clear.
std::string TerminalRow(const std::string& bytes, int row) {
  std::string shown(kScreenWidth, ' ');
  int at = 1, column = 1;
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
      if (end < bytes.size() && bytes[end] == 'H') sscanf(bytes.c_str() + i + 2, "%d;%d", &at, &column);
      i = end;
    } else if (byte == '\r') {
      column = 1;
    } else if (byte == '\n') {
      ++at;
    } else if (byte >= 0x20 && (byte < 0x80 || byte >= 0xC0)) {
      if (at == row && column >= 1 && column <= kScreenWidth)
        shown[static_cast<size_t>(column - 1)] = static_cast<char>(byte);
      ++column;
    }
  }
  return shown;
}

class ConsoleProgress : public ConsoleBytes {
 protected:
  void SetUp() override {
    ConsoleBytes::SetUp();
    steadyNow = 5000;
    SetSteadySource(SteadyNow);
  }
  void TearDown() override {
    EndProgress();
    SetSteadySource(nullptr);
    ConsoleBytes::TearDown();
  }
};

TEST_F(ConsoleProgress, ShowsOnRow25AfterASecondAtMostFourTimesASecond) {
  ResetConsole(fileno(file), true);
  ClearScreen();
  SetColour(14, 0);
  MoveCursor(25, 1);
  PrintItem("bottom row");
  SetColour(15, 0);
  MoveCursor(10, 5);
  StartProgress();
  struct Step {
    int64_t at;  // milliseconds since the start
    bool due;
  } steps[] = {{0, false}, {999, false}, {1000, false}, {1001, true}};
  for (const Step& step : steps) {
    steadyNow = 5000 + step.at;
    EXPECT_EQ(ProgressDue(), step.due) << step.at;
  }
  size_t before = Written().size();
  ShowProgress(12, 3456, 6912);
  std::string drawn = Written().substr(before);
  EXPECT_EQ(TerminalRow(Written(), 25), Padded("   Reading: 12 Lines   3456 Bytes   50 %"));
  EXPECT_EQ(drawn.rfind("\x1b[25;1H\x1b[0;97;40m   Reading", 0), 0u) << "in the current colours: " << drawn;
  // The grid keeps its own row 25, and the cursor where it was.
  EXPECT_EQ(RowCodes(25), Padded("bottom row"));
  EXPECT_EQ(Cursor(), (Place{10, 5}));
  for (const Step& step : {Step{1250, false}, Step{1251, true}}) {
    steadyNow = 5000 + step.at;
    EXPECT_EQ(ProgressDue(), step.due) << step.at;
  }
  // Only what changed is drawn again; a size of none shows no per cent.
  before = Written().size();
  ShowProgress(13, 4000, -1);
  EXPECT_EQ(Written().substr(before), "\x1b[25;14H3\x1b[25;24H4000\x1b[25;37H  \x1b[25;40H ");
  EXPECT_EQ(TerminalRow(Written(), 25), Padded("   Reading: 13 Lines   4000 Bytes"));
  // When the reading ends, row 25 is the grid's again.
  EndProgress();
  EXPECT_EQ(TerminalRow(Written(), 25), Padded("bottom row"));
  EXPECT_FALSE(ProgressDue());
  // Every other row is as the grid has it.
  EXPECT_EQ(TerminalRow(Written(), 10), std::string(80, ' '));
}

TEST_F(ConsoleProgress, NothingReachesARedirectedOutput) {
  ResetConsole(fileno(file), false);
  ClearScreen();
  StartProgress();
  steadyNow += 5000;
  EXPECT_FALSE(ProgressDue());
  ShowProgress(1, 2, 3);
  EndProgress();
  EXPECT_EQ(Written(), "");
}

// The file service reports a watched reading at each piece it reads: the
// lines handed out before it and the bytes read with it, and the per cent
// of a disk file.
FILE* watchedScreen = nullptr;
std::vector<std::string> progressRows;

// Every look at the clock finds a second gone, and notes row 25 as the
// terminal shows it then.
int64_t SecondPerLook() {
  std::string bytes(static_cast<size_t>(lseek(fileno(watchedScreen), 0, SEEK_END)), '\0');
  if (pread(fileno(watchedScreen), bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())) {
    std::string row = TerminalRow(bytes, 25);
    if (progressRows.empty() || progressRows.back() != row) progressRows.push_back(row);
  }
  return steadyNow += 1000;
}

class WatchedReading : public files_testing::FilesTest {
 protected:
  void TearDown() override {
    SetSteadySource(nullptr);
    if (watchedScreen != nullptr) fclose(watchedScreen);
    watchedScreen = nullptr;
    FilesTest::TearDown();
  }
};

TEST_F(WatchedReading, ReportsLinesBytesAndPerCentAtEachPiece) {
  const std::string line = "line of the listing, 31 bytes\r\n";
  ASSERT_EQ(line.size(), 31u);
  std::string listing;
  for (int n = 0; n < 2000; ++n) listing += line;
  files_testing::WriteBytes("BIG.LST", listing);
  watchedScreen = fopen("SCREEN.OUT", "w+b");  // in the test's directory
  ASSERT_NE(watchedScreen, nullptr);
  ResetConsole(fileno(watchedScreen), true);
  ClearScreen();
  SetFileBufferSize(4096);
  progressRows.clear();
  SetSteadySource(SecondPerLook);
  OpenFile("BIG.LST", 2, FileMode::Input);
  WatchReading(2);
  int lines = 0;
  while (!AtEndOfFile(2)) {
    ReadLine(2);
    ++lines;
  }
  EXPECT_EQ(lines, 2000);
  CloseFiles({2});
  SecondPerLook();  // the row as the reading leaves it
  std::regex figures(" *Reading: ([0-9]+) Lines   ([0-9]+) Bytes   ([0-9]+) % *");
  long lastBytes = 0;
  size_t reports = 0;
  for (const std::string& row : progressRows) {
    std::smatch match;
    if (!std::regex_match(row, match, figures)) continue;
    ++reports;
    long shownLines = std::stol(match[1]);
    long shownBytes = std::stol(match[2]);
    EXPECT_GT(shownBytes, lastBytes);
    EXPECT_EQ(shownBytes % 4096, 0) << "whole pieces: " << row;
    // The lines handed out are those wholly in the pieces before this one.
    EXPECT_EQ(shownLines, (shownBytes - 4096) / 31) << row;
    EXPECT_EQ(std::stol(match[3]), shownBytes * 100 / static_cast<long>(listing.size())) << row;
    lastBytes = shownBytes;
  }
  // One drawing for each piece from the second on (each look at the clock
  // finds a second gone), then the grid's blank row once the reading ends.
  EXPECT_EQ(reports, listing.size() / 4096 - 1);
  EXPECT_EQ(progressRows.back(), std::string(80, ' '));
}

// ---- Lines of standard error on the console's terminal ---------------------

// A pseudo-terminal that is both the console's screen and standard error,
// with output processing off so that its bytes arrive as written. What
// arrived is read up to a mark the test writes to the terminal itself,
// which comes behind everything written before it.
class ConsoleStandardError : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    screen = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(screen, 0);
    struct termios settings;
    ASSERT_EQ(tcgetattr(screen, &settings), 0);
    settings.c_oflag &= static_cast<tcflag_t>(~OPOST);
    ASSERT_EQ(tcsetattr(screen, TCSANOW, &settings), 0);
    savedError = dup(STDERR_FILENO);
    ASSERT_GE(savedError, 0);
    ASSERT_EQ(dup2(screen, STDERR_FILENO), STDERR_FILENO);
    ResetConsole(screen, true);
  }
  void TearDown() override {
    FinishConsole();
    dup2(savedError, STDERR_FILENO);
    close(savedError);
    close(screen);
    close(master);
  }

  // The bytes the terminal has been sent since the last call.
  std::string Arrived() {
    const std::string mark = "\x1b[0#mark#";
    EXPECT_EQ(write(screen, mark.data(), mark.size()), static_cast<ssize_t>(mark.size()));
    std::string got;
    while (got.size() < mark.size() || got.compare(got.size() - mark.size(), mark.size(), mark) != 0) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 10000) != 1) {
        ADD_FAILURE() << "the mark did not arrive; got " << got;
        break;
      }
      char piece[4096];
      ssize_t n = read(master, piece, sizeof piece);
      if (n <= 0) break;
      got.append(piece, static_cast<size_t>(n));
    }
    if (got.size() >= mark.size()) got.resize(got.size() - mark.size());
    all += got;
    return got;
  }

  // Row `row` of the terminal as it has been sent so far.
  std::string Shown(int row) {
    Arrived();
    return TerminalRow(all, row);
  }

  int master = -1;
  int screen = -1;
  int savedError = -1;
  std::string all;
};

// A line said while the console draws is kept off the screen; once the
// terminal is handed back it follows on a line of its own (the console
// position was behind text), and only once. Lines said after the hand-back
// go out at once.
TEST_F(ConsoleStandardError, KeptUntilTheHandBackThenOnALineOfTheirOwn) {
  ClearScreen();
  MoveCursor(3, 1);
  PrintItem("text");
  Arrived();
  SayOnStandardError("IN.LST", "a first line");
  SayOnStandardError("", "a second line");
  EXPECT_EQ(Arrived(), "");
  EXPECT_EQ(RowCodes(3), Padded("text"));
  FinishConsole();
  std::string handBack = Arrived();
  // The terminal's cursor shown again first, behind "text".
  const std::string lines = "\x1b[?25h\npareline: IN.LST: a first line\npareline: a second line\n";
  ASSERT_GE(handBack.size(), lines.size());
  EXPECT_EQ(handBack.substr(handBack.size() - lines.size()), lines) << handBack;
  FinishConsole();
  EXPECT_EQ(Arrived(), "");
  SayOnStandardError("", "after the hand-back");
  EXPECT_EQ(Arrived(), "pareline: after the hand-back\n");
}

// At the start of a line the kept lines follow at once, with no empty line.
TEST_F(ConsoleStandardError, AtTheStartOfALineNoEmptyLineComesFirst) {
  ClearScreen();
  MoveCursor(3, 1);
  PrintItem("text");
  PrintEnd();
  SayOnStandardError("", "kept");
  FinishConsole();
  std::string handBack = Arrived();
  const std::string end = "\x1b[4;1H\x1b[?25hpareline: kept\n";
  ASSERT_GE(handBack.size(), end.size());
  EXPECT_EQ(handBack.substr(handBack.size() - end.size()), end) << handBack;
}

// A wait is shown on row 25 in the current colours, not in the grid, and
// kept like any line; row 25 is the grid's again when the wait is over or
// when the program draws next, and at the hand-back.
TEST_F(ConsoleStandardError, WaitShownOnRow25WhileItLasts) {
  ClearScreen();
  SetColour(14, 0);
  MoveCursor(25, 1);
  PrintItem("bottom row");
  SetColour(15, 0);
  MoveCursor(10, 5);
  Arrived();
  const std::string wait = "pareline: OUT.LST: waiting for the lock held by process 42";
  SayWaitOnStandardError("OUT.LST", "waiting for the lock held by process 42");
  std::string drawn = Arrived();
  EXPECT_EQ(drawn.rfind("\x1b[25;1H\x1b[0;97;40mpareline", 0), 0u) << "in the current colours: " << drawn;
  EXPECT_EQ(TerminalRow(all, 25), Padded(wait));
  EXPECT_EQ(RowCodes(25), Padded("bottom row"));
  EXPECT_EQ(Cursor(), (Place{10, 5}));
  EndWaitOnStandardError();
  EXPECT_EQ(Shown(25), Padded("bottom row"));
  EndWaitOnStandardError();  // over already: nothing more
  EXPECT_EQ(Arrived(), "");

  // A line longer than the row is cut to it there; the program's next
  // drawing ends the showing.
  const std::string longer(100, 'w');
  SayWaitOnStandardError("", longer);
  EXPECT_EQ(Shown(25), ("pareline: " + longer).substr(0, 80));
  PrintItem("x");
  EXPECT_EQ(Shown(25), Padded("bottom row"));
  EXPECT_EQ(Shown(10), Padded("    x"));

  SayWaitOnStandardError("", "a last wait");
  EXPECT_EQ(Shown(25), Padded("pareline: a last wait"));
  FinishConsole();
  std::string handBack = Arrived();
  EXPECT_EQ(Shown(25), Padded("bottom row"));
  EXPECT_NE(handBack.find("\n" + wait + "\npareline: " + longer + "\npareline: a last wait\n"), std::string::npos)
      << handBack;
}

// Before the first clear the grid's row 25 has no fixed terminal row: a wait
// is only kept.
TEST_F(ConsoleStandardError, WaitBeforeTheFirstClearIsOnlyKept) {
  SayWaitOnStandardError("", "waiting");
  EXPECT_EQ(Arrived(), "");
  EndWaitOnStandardError();
  FinishConsole();
  EXPECT_EQ(Arrived(), "pareline: waiting\n");
}

// Standard error elsewhere (a file here): every line goes out at once, a
// wait is not drawn, and nothing follows the hand-back.
TEST_F(ConsoleStandardError, ElsewhereEveryLineGoesOutAtOnce) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(dup2(fileno(file), STDERR_FILENO), STDERR_FILENO);
  ClearScreen();
  Arrived();
  SayOnStandardError("IN.LST", "said");
  SayWaitOnStandardError("OUT.LST", "waiting");
  EXPECT_EQ(Arrived(), "");
  EndWaitOnStandardError();
  FinishConsole();
  std::string handBack = Arrived();
  EXPECT_EQ(handBack.find("pareline"), std::string::npos) << handBack;
  std::string said(64, '\0');
  ssize_t n = pread(fileno(file), said.data(), said.size(), 0);
  ASSERT_GE(n, 0);
  said.resize(static_cast<size_t>(n));
  EXPECT_EQ(said, "pareline: IN.LST: said\npareline: OUT.LST: waiting\n");
  fclose(file);
}

}  // namespace
