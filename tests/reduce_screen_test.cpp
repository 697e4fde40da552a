// A reduction run on a real terminal (tmux, 80 x 25): the banner picture on
// rows 2-7, the filter list on row 9 and the statistics panel on rows 11-13,
// in their colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/tmux.h"

namespace {

using e2e::CrLf;
using e2e::WriteFile;

// The terminal colour number of a PC colour 0-15 (the two orders differ in
// the red and blue bits).
int TerminalColour(int pc) {
  static const int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (pc & 8) + order[pc & 7];
}

std::string WithoutTrailingBlanks(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// The PC colours of row `row`, columns from..to: one letter a cell, W bright
// white, Y yellow, G light grey on black; ? anything else.
std::string Colours(const std::vector<std::vector<tmux::Cell>>& cells, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    const tmux::Cell& cell = cells[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)];
    char letter = '?';
    if (cell.background == TerminalColour(0) && !cell.blink) {
      if (cell.foreground == TerminalColour(15)) letter = 'W';
      if (cell.foreground == TerminalColour(14)) letter = 'Y';
      if (cell.foreground == TerminalColour(7)) letter = 'G';
    }
    text += letter;
  }
  return text;
}

TEST(ReduceScreen, BannerAndPanelInTheirPlacesAndColours) {
  if (!tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  e2e::ScratchDir dir;
  WriteFile(dir / "JOB.CFG", CrLf({"NIGHT.LST", "SHORT.LST", "NONE", "1", "4", "12", "26", "#ERR", "#WARN", "@**"}));
  WriteFile(dir / "NIGHT.LST",
            CrLf({"---------- PAGE 1", "0001 LOAD  ALPHA    OK  **", "", "0002 SORT  BETA     ERR 17",
                  "0003 MERGE GAMMA    OK  **", "0004 PRINT DELTA    WARN 3"}));
  tmux::Options options;
  options.cwd = dir.path();
  options.command = tmux::Quote(PARELINE_BINARY) + " job.cfg";
  tmux::Session session(options);
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_EQ(session.ExitStatus(), 0);

  std::vector<std::string> text = session.Text();
  ASSERT_EQ(text.size(), 25u);
  const std::vector<std::string> expected = {
      "",
      "  ╔══════════╗",
      "  ║ ⌠        ║",
      "  ║ │arnholm ║   Pareline.EXE",
      "  ║ │ridgeon ║   Version 01/18/93",
      "  ║ ⌡ollard  ║   JOB.CFG",
      "  ╚══════════╝",
      "",
      "      Filters: ERR           WARN",
      "",
      "      RawFile: NIGHT.LST                ( 6 Lines )    (  121 Bytes )",
      "     TrimFile: SHORT.LST                ( 2 Lines )    (  34 Bytes )",
  };
  for (size_t row = 0; row < expected.size(); ++row) {
    EXPECT_EQ(WithoutTrailingBlanks(text[row]), expected[row]) << "row " << row + 1 << "\n" << Join(text);
  }
  // The seconds stand in column 15 of the "Misc Stats:" row, the per cents
  // from column 45 and 61.
  const std::string misc = text[12];
  ASSERT_EQ(misc.size(), 80u) << misc;
  EXPECT_EQ(misc.substr(0, 15), "   Misc Stats: ");
  size_t seconds = misc.find(" Seconds");
  ASSERT_NE(seconds, std::string::npos) << misc;
  EXPECT_EQ(misc.find_first_not_of("0123456789", 15), seconds) << misc;
  EXPECT_EQ(WithoutTrailingBlanks(misc.substr(44)), " 67 %            72 %");
  for (size_t row = 13; row < 25; ++row) EXPECT_EQ(WithoutTrailingBlanks(text[row]), "") << "row " << row + 1;

  // Box and glyph bright white, logo words and captions yellow, the filter
  // texts and figures light grey, labels yellow.
  std::vector<std::vector<tmux::Cell>> cells = session.Cells();
  EXPECT_EQ(Colours(cells, 2, 3, 14), "WWWWWWWWWWWW");
  EXPECT_EQ(Colours(cells, 4, 3, 29), "WWWYYYYYYYWWGGGYYYYYYYYYYYY");
  EXPECT_EQ(Colours(cells, 6, 3, 24), "WWWYYYYYYWWWGGGYYYYYYY");
  EXPECT_EQ(Colours(cells, 7, 3, 14), "WWWWWWWWWWWW");
  EXPECT_EQ(Colours(cells, 9, 7, 33), "YYYYYYYYGGGGGGGGGGGGGGGGGGG");
  EXPECT_EQ(Colours(cells, 11, 1, 24), "YYYYYYYYYYYYYYYGGGGGGGGG");
  EXPECT_EQ(Colours(cells, 12, 1, 24), "YYYYYYYYYYYYYYYGGGGGGGGG");
  EXPECT_EQ(Colours(cells, 13, 1, 14), "YYYYYYYYYYYYYY");
  EXPECT_EQ(Colours(cells, 11, 40, 69), std::string(30, 'G'));
  EXPECT_EQ(Colours(cells, 13, 45, 65), std::string(21, 'G'));

  // The cursor is shown again below the seconds.
  tmux::CursorState cursor = session.Cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, 14);
  EXPECT_EQ(cursor.column, 1);
}

}  // namespace
