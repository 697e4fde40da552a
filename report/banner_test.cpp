#include "report/banner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/console/console.h"
#include "support/console/console_testing.h"
#include "support/files/print.h"

namespace {

// A terminal-view console drawing to /dev/null, so the cell grid is the
// only record of what was drawn.
class BannerScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    sink = open("/dev/null", O_WRONLY);
    ASSERT_GE(sink, 0);
    ResetConsole(sink, true);
  }
  void TearDown() override { close(sink); }

  // The characters of `row` from column 1 on, `count` of them.
  static std::string RowText(int row, int count) {
    std::string text;
    for (int column = 1; column <= count; ++column) text += static_cast<char>(CellAt(row, column).code);
    return text;
  }
  // The attributes of the same cells: W bright white 0Fh, Y yellow 0Eh,
  // . light grey 07h, ? anything else.
  static std::string RowColours(int row, int count) {
    std::string text;
    for (int column = 1; column <= count; ++column) {
      switch (CellAt(row, column).attribute) {
        case 0x0F: text += 'W'; break;
        case 0x0E: text += 'Y'; break;
        case 0x07: text += '.'; break;
        default: text += '?'; break;
      }
    }
    return text;
  }

  int sink = -1;
};

TEST_F(BannerScreen, DrawsTheBoxLogoAndCaptionsInTheirColours) {
  // Leftovers on the screen must be cleared first.
  MoveCursor(5, 30);
  PrintItem("LEFTOVER TEXT");
  ShowBanner(2, 3, "Pareline", "01/18/93 ", "JOB.CFG");

  struct Row {
    int row;
    std::string text;
    std::string colours;
  } rows[] = {
      {1, std::string(40, ' '), std::string(40, '.')},
      {2, "  \xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB" + std::string(26, ' '),
       "..WWWWWWWWWWWW" + std::string(26, '.')},
      {3, "  \xBA \xF4        \xBA" + std::string(26, ' '), "..WWWWWWWWWWWW" + std::string(26, '.')},
      {4,
       "  \xBA \xB3"
       "arnholm \xBA   Pareline.EXE" +
           std::string(11, ' '),
       "..WWWYYYYYYYWW...YYYYYYYYYYYY" + std::string(11, '.')},
      {5, "  \xBA \xB3ridgeon \xBA   Version 01/18/93 " + std::string(6, ' '),
       "..WWWYYYYYYYWW...YYYYYYYYYYYYYYYYY" + std::string(6, '.')},
      {6, "  \xBA \xF5ollard  \xBA   JOB.CFG" + std::string(16, ' '),
       "..WWWYYYYYYWWW...YYYYYYY" + std::string(16, '.')},
      {7, "  \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC" + std::string(26, ' '),
       "..WWWWWWWWWWWW" + std::string(26, '.')},
      {8, std::string(40, ' '), std::string(40, '.')},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(r.text.size(), 40u) << r.row;
    EXPECT_EQ(RowText(r.row, 40), r.text) << "row " << r.row;
    EXPECT_EQ(RowColours(r.row, 40), r.colours) << "row " << r.row;
  }
  EXPECT_EQ(RowText(4, 80).substr(40), std::string(40, ' '));
  EXPECT_EQ(CursorRow(), 9);
  EXPECT_EQ(CursorColumn(), 7);
  EXPECT_EQ(CurrentAttribute(), 0x0E);
}

TEST_F(BannerScreen, PlacesTheBoxAtTheGivenCorner) {
  ShowBanner(10, 20, "P", "V", "A");
  EXPECT_EQ(RowText(10, 31).substr(19), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(RowText(12, 40).substr(19),
            "\xBA \xB3"
            "arnholm \xBA   P.EXE ");
  EXPECT_EQ(RowText(14, 40).substr(19), "\xBA \xF5ollard  \xBA   A" + std::string(5, ' '));
  EXPECT_EQ(RowText(15, 31).substr(19), "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
  EXPECT_EQ(CursorRow(), 17);
  EXPECT_EQ(CursorColumn(), 7);
}

TEST_F(BannerScreen, ArgumentTooLongForItsRowMovesToTheNextRow) {
  // From column 18, 64 characters no longer fit the 80 columns.
  std::string argument(64, 'X');
  ShowBanner(2, 3, "Pareline", "01/18/93 ", argument);
  EXPECT_EQ(RowText(6, 80), "  \xBA \xF5ollard  \xBA" + std::string(66, ' '));
  // It lands on the row of the box's bottom line, over its start.
  EXPECT_EQ(RowText(7, 80), argument + std::string(16, ' '));
  EXPECT_EQ(RowColours(7, 80), std::string(64, 'Y') + std::string(16, '.'));
  EXPECT_EQ(CursorRow(), 9);

  // 63 characters exactly fill the rest of the row and stay on it.
  ShowBanner(2, 3, "Pareline", "01/18/93 ", argument.substr(1));
  EXPECT_EQ(RowText(6, 80).substr(17), std::string(63, 'X'));
  EXPECT_EQ(RowText(7, 14), "  \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
}

}  // namespace
