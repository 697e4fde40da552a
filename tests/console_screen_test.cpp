// The console on a real terminal: a program of console operations runs
// under tmux and the screen tmux shows is compared with the console's grid.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/base/cp437.h"
#include "tests/harness.h"
#include "tests/terminal_watch.h"
#include "tests/tmux.h"

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

// The grid as the program left it (grid.txt, written by console_screen).
struct Grid {
  int row = 0;
  int column = 0;
  uint8_t codes[kRows][kColumns] = {};
  uint8_t attributes[kRows][kColumns] = {};
};

bool LoadGrid(const std::filesystem::path& file, Grid& grid) {
  std::ifstream in(file);
  std::string word;
  if (!(in >> word >> grid.row >> grid.column) || word != "cursor") return false;
  for (int row = 0; row < kRows; ++row) {
    std::string codes, attributes;
    if (!(in >> codes >> attributes) || codes.size() != 2 * kColumns || attributes.size() != 2 * kColumns) {
      return false;
    }
    for (int column = 0; column < kColumns; ++column) {
      grid.codes[row][column] = static_cast<uint8_t>(std::stoi(codes.substr(2 * column, 2), nullptr, 16));
      grid.attributes[row][column] = static_cast<uint8_t>(std::stoi(attributes.substr(2 * column, 2), nullptr, 16));
    }
  }
  return true;
}

// The terminal colour of a PC colour number 0-15.
int TerminalColour(int pc) {
  static const int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (pc & 8) + order[pc & 7];
}

tmux::Cell Expected(uint8_t code, uint8_t attribute) {
  tmux::Cell cell;
  cell.glyph = std::string(Cp437Utf8(code));
  cell.foreground = TerminalColour(attribute & 15);
  cell.background = TerminalColour((attribute >> 4) & 7);
  cell.blink = (attribute & 0x80) != 0;
  return cell;
}

std::string Describe(const tmux::Cell& cell) {
  std::ostringstream text;
  text << "'" << cell.glyph << "' fg " << cell.foreground << " bg " << cell.background << (cell.blink ? " blink" : "");
  return text.str();
}

bool Same(const tmux::Cell& a, const tmux::Cell& b) {
  return a.glyph == b.glyph && a.foreground == b.foreground && a.background == b.background && a.blink == b.blink;
}

// Compares terminal rows first..last (1-based) with grid rows starting at
// `gridRow`, over columns from..to; returns the first differences.
std::string Differences(const std::vector<std::vector<tmux::Cell>>& screen, const Grid& grid, int first, int last,
                        int gridRow, int from, int to) {
  std::ostringstream text;
  int count = 0;
  for (int row = first; row <= last; ++row) {
    for (int column = from; column <= to; ++column) {
      int g = gridRow + (row - first);
      tmux::Cell want = Expected(grid.codes[g - 1][column - 1], grid.attributes[g - 1][column - 1]);
      const tmux::Cell& got = screen[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)];
      if (!Same(want, got) && count++ < 12) {
        text << "terminal " << row << "," << column << " (grid row " << g << "): want " << Describe(want) << ", got "
             << Describe(got) << "\n";
      }
    }
  }
  if (count > 12) text << "... " << count << " differences\n";
  return text.str();
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

std::string Program() { return tmux::Quote(CONSOLE_SCREEN_PROGRAM); }

#define REQUIRE_TMUX() \
  if (!tmux::Available()) GTEST_SKIP() << "tmux is not installed"

struct Size {
  int width;
  int height;
};

void PrintTo(const Size& size, std::ostream* out) { *out << size.width << "x" << size.height; }

class ConsoleScreen : public ::testing::TestWithParam<Size> {};

// The whole scene, after a clear: every cell as the grid says, on terminals
// of the console's size, smaller (clipped, never scrolled) and larger
// (nothing drawn outside the 80 x 25 grid).
TEST_P(ConsoleScreen, ShowsTheGrid) {
  REQUIRE_TMUX();
  Size size = GetParam();
  e2e::ScratchDir dir;
  tmux::Options options;
  options.width = size.width;
  options.height = size.height;
  options.cwd = dir.path();
  options.command = Program() + " screen";
  tmux::Session session(options);
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_EQ(session.ExitStatus(), 0);
  Grid grid;
  ASSERT_TRUE(LoadGrid(dir / "grid.txt", grid));
  std::vector<std::vector<tmux::Cell>> screen = session.Cells();
  int rows = std::min(size.height, kRows);
  int columns = std::min(size.width, kColumns);
  EXPECT_EQ(Differences(screen, grid, 1, rows, 1, 1, columns), "") << Join(session.Text());
  for (int row = 1; row <= size.height; ++row) {
    for (int column = 1; column <= size.width; ++column) {
      if (row <= kRows && column <= kColumns) continue;
      const tmux::Cell& cell = screen[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)];
      EXPECT_TRUE(Same(cell, tmux::Cell{})) << "outside the grid at " << row << "," << column << ": " << Describe(cell);
    }
  }
  // The cursor is shown again at the console position (clipped to the terminal).
  tmux::CursorState cursor = session.Cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, std::min(grid.row, size.height));
  EXPECT_EQ(cursor.column, std::min(grid.column, size.width));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConsoleScreen, ::testing::Values(Size{80, 25}, Size{60, 20}, Size{100, 30}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// Fixed points of the same scene, stated as a person sees them, so a fault
// shared by the grid and its view still shows. Three line ends on row 24
// have scrolled rows 1-24 up by three rows.
TEST(ConsoleScreenText, ShowsGlyphsScrollsAndRow25) {
  REQUIRE_TMUX();
  e2e::ScratchDir dir;
  tmux::Options options;
  options.cwd = dir.path();
  options.command = Program() + " screen";
  tmux::Session session(options);
  ASSERT_TRUE(session.WaitForExit());
  std::vector<std::string> text = session.Text();
  std::string all = Join(text);
  EXPECT_EQ(all.find("lost"), std::string::npos) << all;
  EXPECT_TRUE(StartsWith(text[0], " ☺☻♥♦♣♠◘♫☼►◄↕‼¶§▬↨↑↓→← !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHI ")) << all;
  EXPECT_TRUE(StartsWith(text[7], "  ╔══════════╗ ")) << all;
  EXPECT_TRUE(StartsWith(text[8], "  ║ ⌠        ║ ")) << all;
  EXPECT_TRUE(StartsWith(text[9], "  ║ │arnholm ║   Pareline.EXE ")) << all;
  EXPECT_TRUE(StartsWith(text[10], "  ║ ⌡        ║ ")) << all;
  EXPECT_TRUE(StartsWith(text[11], "  ╚══════════╝     esc←[31mX del⌂ nul ! ")) << all;
  EXPECT_EQ(text[13], std::string(70, '.') + "wrapping t") << all;
  EXPECT_TRUE(StartsWith(text[14], "ext ")) << all;
  EXPECT_TRUE(StartsWith(text[15], "  a     b B     c ")) << all;
  EXPECT_TRUE(StartsWith(text[16], "         A ")) << all;
  EXPECT_TRUE(StartsWith(text[17], "          DC  E ")) << all;
  EXPECT_TRUE(StartsWith(text[20], "scroll one ")) << all;
  EXPECT_TRUE(StartsWith(text[21], "scroll two ")) << all;
  EXPECT_TRUE(IsBlank(text[22])) << all;
  EXPECT_TRUE(StartsWith(text[23], "end ")) << all;
  EXPECT_TRUE(StartsWith(text[24], "         bottom row          more ")) << all;
}

// Before the first clear the console draws at the terminal's own cursor,
// right below the command, and the shell's prompt comes below its last line.
TEST(ConsoleScreenInline, DrawsBelowTheCommand) {
  REQUIRE_TMUX();
  e2e::ScratchDir dir;
  tmux::Options options;
  options.cwd = dir.path();
  options.command = "printf '%s\\n' 'prompt$ run'; " + Program() + " inline";
  tmux::Session session(options);
  ASSERT_TRUE(session.WaitForExit());
  std::vector<std::string> text = session.Text();
  EXPECT_EQ(text[0], "prompt$ run") << Join(text);
  EXPECT_TRUE(StartsWith(text[1], "first line"));
  EXPECT_TRUE(IsBlank(text[1].substr(10)));
  EXPECT_EQ(text[2].substr(0, 22), std::string(22, ' '));
  EXPECT_TRUE(StartsWith(text[2].substr(22), "Program Termination Error Code:  101 "));
  Grid grid;
  ASSERT_TRUE(LoadGrid(dir / "grid.txt", grid));
  // Two line ends from row 24: the lines are grid rows 22 and 23, and row 24
  // (blank in the last colours) is the terminal's fourth line. Only what the
  // program wrote is drawn; the rest of the lines stay as the terminal had them.
  std::vector<std::vector<tmux::Cell>> screen = session.Cells();
  EXPECT_EQ(Differences(screen, grid, 2, 2, 22, 1, 10), "") << Join(text);
  EXPECT_EQ(Differences(screen, grid, 3, 4, 23, 1, 80), "") << Join(text);  // blanked by the first scroll
  EXPECT_TRUE(Same(screen[1][10], tmux::Cell{})) << Describe(screen[1][10]);
  for (int row = 5; row <= kRows; ++row) EXPECT_TRUE(IsBlank(text[static_cast<size_t>(row - 1)])) << row;
  tmux::CursorState cursor = session.Cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, 4);
  EXPECT_EQ(cursor.column, 1);
}

TEST(ConsoleScreenInline, AtTheBottomTheTerminalScrollsItsOwnLines) {
  REQUIRE_TMUX();
  e2e::ScratchDir dir;
  tmux::Options options;
  options.cwd = dir.path();
  options.command = "i=1; while [ $i -le 30 ]; do echo \"line $i\"; i=$((i+1)); done; " + Program() + " inline";
  tmux::Session session(options);
  ASSERT_TRUE(session.WaitForExit());
  std::vector<std::string> text = session.Text();
  EXPECT_EQ(text[0], "line 9") << Join(text);
  EXPECT_EQ(text[21], "line 30");
  EXPECT_TRUE(StartsWith(text[22], "first line"));
  EXPECT_TRUE(IsBlank(text[22].substr(10)));
  EXPECT_EQ(text[23].substr(22, 31), "Program Termination Error Code:");
  EXPECT_TRUE(IsBlank(text[24])) << text[24];
  tmux::CursorState cursor = session.Cursor();
  EXPECT_EQ(cursor.row, 25);
  EXPECT_EQ(cursor.column, 1);
}

// The start position: the console starts where the terminal's cursor
// stands. An empty tail's termination line is the first thing drawn, so
// that is where it lands.
std::string Pareline() { return tmux::Quote(PARELINE_BINARY); }

// A pane of `size` in `dir` running `command`.
tmux::Options PaneIn(const e2e::ScratchDir& dir, const std::string& command, Size size = Size{kColumns, kRows}) {
  tmux::Options options;
  options.cwd = dir.path();
  options.width = size.width;
  options.height = size.height;
  options.command = command;
  return options;
}

// Behind text on the terminal's last row, the rows above move up by one as
// the run starts and the program writes on the row above the last, which
// keeps its text; the termination line's own line end then moves the rows
// above the last once more.
TEST_P(ConsoleScreen, StartOnTheLastRowBehindTextKeepsThatRow) {
  REQUIRE_TMUX();
  Size size = GetParam();
  int lines = size.height + 5;
  e2e::ScratchDir dir;
  tmux::Session session(PaneIn(dir,
                               "i=1; while [ $i -le " + std::to_string(lines) +
                                   " ]; do echo \"line $i\"; i=$((i+1)); done; printf 'partial'; " + Pareline(),
                               size));
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_EQ(session.ExitStatus(), 101);
  std::vector<std::string> text = session.Text();
  std::string all = Join(text);
  size_t last = static_cast<size_t>(size.height - 1);
  // Before the run rows 1 to height - 1 held the last lines and the last
  // row "partial"; two scrolls of the rows above it have taken two lines off.
  EXPECT_EQ(text[0], "line " + std::to_string(lines - size.height + 4)) << all;
  EXPECT_EQ(text[last - 3], "line " + std::to_string(lines)) << all;
  std::string termination = "Program Termination Error Code:  101 ";
  EXPECT_EQ(text[last - 2].substr(0, 22 + termination.size()), std::string(22, ' ') + termination) << all;
  EXPECT_TRUE(IsBlank(text[last - 1])) << all;
  EXPECT_TRUE(StartsWith(text[last], "partial")) << all;
  EXPECT_TRUE(IsBlank(text[last].substr(7))) << all;
  std::vector<std::vector<tmux::Cell>> screen = session.Cells();
  EXPECT_EQ(screen[last - 2][22].foreground, TerminalColour(14));
  EXPECT_TRUE(Same(screen[last][0], (tmux::Cell{"p", -1, -1, false}))) << Describe(screen[last][0]);
  tmux::CursorState cursor = session.Cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, size.height - 1);
  EXPECT_EQ(cursor.column, 1);
}

// Behind text on any other row the console starts in the cursor's column:
// the text in front stays, and the tab to column 23 goes to the next row
// only when the text reaches past column 22.
// Standard output may also be the terminal opened by its name for writing
// only (`> $(tty)`): the question goes to the terminal device itself.
TEST(ConsoleScreenStart, BehindTextOnAnotherRowKeepsTheText) {
  REQUIRE_TMUX();
  const std::string termination = "Program Termination Error Code:  101 ";
  for (std::string redirect : {"", " > $(tty)"})
    for (std::string before : {std::string("prompt$ "), std::string(30, '>')}) {
      SCOPED_TRACE(before + redirect);
      e2e::ScratchDir dir;
      tmux::Session session(PaneIn(dir, "echo first; printf '%s' '" + before + "'; " + Pareline() + redirect));
      ASSERT_TRUE(session.WaitForExit());
      std::vector<std::string> text = session.Text();
      std::string all = Join(text);
      EXPECT_EQ(text[0], "first") << all;
      if (before.size() <= 22) {
        EXPECT_EQ(text[1].substr(0, 22 + termination.size()),
                  before + std::string(22 - before.size(), ' ') + termination)
            << all;
        EXPECT_EQ(session.Cursor().row, 3);
      } else {
        EXPECT_EQ(text[1], before) << all;
        EXPECT_EQ(text[2].substr(0, 22 + termination.size()), std::string(22, ' ') + termination) << all;
        EXPECT_EQ(session.Cursor().row, 4);
      }
      EXPECT_EQ(session.Cursor().column, 1);
    }
}

// Keys typed ahead of the run are waiting when it starts: the terminal is
// not asked for its cursor (its reply would come behind them, or a typed
// "R" would end the wait for it), so the keys stay for the shell, and the
// console starts at column 1 of a new line.
TEST(ConsoleScreenStart, KeysTypedAheadStayForTheShell) {
  REQUIRE_TMUX();
  for (std::string keys : {"xyz", "R", "a;1R"}) {
    SCOPED_TRACE(keys);
    e2e::ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "GO").c_str(), 0644), 0);
    tmux::Session session(PaneIn(dir, "cat GO > /dev/null; " + Pareline() + "; read line; echo \"got:$line\""));
    // Typed while the command before the run waits: the terminal echoes them.
    session.SendKeys({"-l", keys});
    ASSERT_TRUE(session.WaitForText(keys)) << Join(session.Text());
    int go = open((dir / "GO").c_str(), O_WRONLY);
    ASSERT_GE(go, 0);
    close(go);
    ASSERT_TRUE(session.WaitForText("Program Termination")) << Join(session.Text());
    session.SendKeys({"Enter"});
    ASSERT_TRUE(session.WaitForText("got:")) << Join(session.Text());
    std::vector<std::string> text = session.Text();
    std::string all = Join(text);
    auto trimmed = [](std::string row) { return row.erase(row.find_last_not_of(' ') + 1); };
    EXPECT_EQ(trimmed(text[0]), keys) << all;
    EXPECT_EQ(trimmed(text[1]), std::string(22, ' ') + "Program Termination Error Code:  101") << all;
    EXPECT_EQ(trimmed(text[2]), "") << all;  // where Enter was typed and echoed
    EXPECT_EQ(trimmed(text[3]), "got:" + keys) << all;
    EXPECT_EQ(all.find("not found"), std::string::npos) << all;
  }
}

// A signal that ends the run restores the terminal (cursor shown at the
// console position, colours reset) and the process still dies by it.
struct EndingSignal {
  const char* name;
  int number;
  bool fromKeyboard;
};

void PrintTo(const EndingSignal& ending, std::ostream* out) { *out << ending.name; }

class ConsoleScreenSignal : public ::testing::TestWithParam<EndingSignal> {};

TEST_P(ConsoleScreenSignal, RestoresTheTerminalAndDiesByIt) {
  REQUIRE_TMUX();
  EndingSignal ending = GetParam();
  e2e::ScratchDir dir;
  tmux::Options options;
  options.cwd = dir.path();
  // The shell traps INT with a handler (not ignored), so the program gets
  // the default disposition and the shell lives on to report the status.
  options.command = "trap : INT; " + Program() + " wait; echo \"after $?\"";
  tmux::Session session(options);
  ASSERT_TRUE(session.WaitForText("waiting")) << Join(session.Text());
  e2e::WaitUntil([&] { return std::filesystem::exists(dir / "pid"); });
  EXPECT_FALSE(session.Cursor().visible) << "the cursor is hidden while the program draws";
  if (ending.fromKeyboard) {
    session.SendKeys({"C-c"});
  } else {
    std::ifstream in(dir / "pid");
    int pid = 0;
    ASSERT_TRUE(in >> pid);
    ASSERT_EQ(kill(pid, ending.number), 0);
  }
  ASSERT_TRUE(session.WaitForExit());
  std::vector<std::string> text = session.Text();
  // A break is echoed by the terminal where its cursor stood, before the
  // program hears of it.
  std::string behind = text[2].substr(11, 3);
  EXPECT_EQ(text[2].substr(0, 11), "    waiting") << Join(text);
  EXPECT_EQ(behind, ending.fromKeyboard ? "^C " : "   ") << Join(text);
  // What follows the run starts at the console position, row 10, column 20:
  // the shell's report of the signal and the status, or, for a break, the
  // terminal's echo of it first.
  std::string after = "after " + std::to_string(128 + ending.number);
  std::string all = Join(text);
  size_t at = all.find(after);
  ASSERT_NE(at, std::string::npos) << all;
  EXPECT_EQ(text[9].substr(0, 19), std::string(19, ' ')) << all;
  EXPECT_NE(text[9][19], ' ') << all;
  // The shell's text is in the terminal's default colours.
  int row = static_cast<int>(std::count(all.begin(), all.begin() + static_cast<long>(at), '\n'));
  int column = static_cast<int>(at - (all.rfind('\n', at) == std::string::npos ? 0 : all.rfind('\n', at) + 1));
  std::vector<std::vector<tmux::Cell>> screen = session.Cells();
  EXPECT_TRUE(Same(screen[static_cast<size_t>(row)][static_cast<size_t>(column)], (tmux::Cell{"a", -1, -1, false})))
      << Describe(screen[static_cast<size_t>(row)][static_cast<size_t>(column)]);
  EXPECT_EQ(screen[2][4].background, TerminalColour(1));
  EXPECT_EQ(screen[2][4].foreground, TerminalColour(14));
  EXPECT_TRUE(session.Cursor().visible);
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleScreenSignal,
                         ::testing::Values(EndingSignal{"Interrupt", SIGINT, true},
                                           EndingSignal{"Term", SIGTERM, false}, EndingSignal{"Hangup", SIGHUP, false}),
                         [](const ::testing::TestParamInfo<EndingSignal>& info) {
                           return std::string(info.param.name);
                         });

// A terminal opened by name as a file: hostile texts printed to it are
// drawn in the grid as glyphs, and the screen equals the grid; NO87's value
// goes the same way. Nothing of the texts reaches the terminal as control.
class ConsoleScreenDevice : public ::testing::TestWithParam<const char*> {};

TEST_P(ConsoleScreenDevice, ShowsHostileTextsAsTheGridHoldsThem) {
  REQUIRE_TMUX();
  e2e::ScratchDir dir;
  std::string lines;
  for (const watch::Hostile& text : watch::HostileTexts()) lines += text.bytes + "\n";
  e2e::WriteFile(dir / "lines.txt", lines);
  watch::GuardedRun run(dir.path(), Program() + " device " + GetParam(), {{"NO87", "\x1b]0;NOCOPRO\a"}});
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForEnd()) << Join(run.session().Text());
  Grid grid;
  ASSERT_TRUE(LoadGrid(dir / "grid.txt", grid));
  // The scene clears the screen first; the shell's marker comes at the
  // console position below the seven texts, on row 8.
  EXPECT_EQ(Differences(run.session().Cells(), grid, 1, 7, 1, 1, kColumns), "") << Join(run.session().Text());
  std::vector<std::string> text = run.session().Text();
  EXPECT_TRUE(StartsWith(text[0], watch::Glyphs("\x1b]0;PWNED") + " ")) << Join(text);
  EXPECT_TRUE(StartsWith(text[7], "run-ended")) << Join(text);
  EXPECT_EQ(run.session().Format("#{pane_title}"), run.TitleBefore());
  EXPECT_EQ(watch::Foreign(run.Raw()), "");
  EXPECT_EQ(run.Settings("after.txt"), run.Settings("before.txt"));
  EXPECT_EQ(run.Finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, ConsoleScreenDevice, ::testing::Values("/DEV/TTY", "/dev/stdout", "/DEV/FD/1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// Ctrl-Z and fg: while stopped the terminal is the shell's again (its
// settings as before, the cursor shown, the shell's text in the default
// colours); after fg the whole screen is drawn anew from the grid.
TEST(ConsoleScreenStop, GivesTheTerminalBackAndRedrawsAfterFg) {
  REQUIRE_TMUX();
  e2e::ScratchDir dir;
  std::string command = "set -m; " + Program() + " wait; stty -a > stopped.txt; printf 'stopped-mark\\n'; read x; fg";
  watch::GuardedRun run(dir.path(), command);
  ASSERT_TRUE(run.Start());
  tmux::Session& session = run.session();
  ASSERT_TRUE(e2e::WaitUntil([&] { return std::filesystem::exists(dir / "pid"); }));
  ASSERT_TRUE(session.WaitForText("waiting"));
  session.SendKeys({"C-z"});
  ASSERT_TRUE(session.WaitForText("stopped-mark")) << Join(session.Text());
  EXPECT_EQ(e2e::ReadFile(dir / "stopped.txt"), run.Settings("before.txt"));
  EXPECT_TRUE(session.Cursor().visible);
  std::vector<std::string> text = session.Text();
  std::vector<std::vector<tmux::Cell>> cells = session.Cells();
  for (size_t row = 0; row < text.size(); ++row) {
    if (text[row].rfind("stopped-mark", 0) != 0) continue;
    EXPECT_TRUE(Same(cells[row][0], (tmux::Cell{"s", -1, -1, false}))) << Describe(cells[row][0]);
  }

  session.SendKeys({"Enter"});  // on to fg
  Grid grid;
  ASSERT_TRUE(LoadGrid(dir / "grid.txt", grid));
  EXPECT_TRUE(e2e::WaitUntil([&] { return Differences(session.Cells(), grid, 1, kRows, 1, 1, kColumns).empty(); }))
      << Differences(session.Cells(), grid, 1, kRows, 1, 1, kColumns) << Join(session.Text());
  EXPECT_FALSE(session.Cursor().visible);

  std::ifstream in(dir / "pid");
  int pid = 0;
  ASSERT_TRUE(in >> pid);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(run.WaitForEnd()) << Join(session.Text());
  EXPECT_EQ(run.Settings("after.txt"), run.Settings("before.txt"));
  EXPECT_TRUE(session.Cursor().visible);
  EXPECT_EQ(run.Finish(), 128 + SIGTERM);
}

// ---- Progress -------------------------------------------------------------------

// The screen as text with the run's elapsed seconds masked (they differ
// between a slow run and a quick one), and its cells.
struct Screen {
  std::vector<std::string> text;
  std::vector<std::vector<tmux::Cell>> cells;
};

Screen ScreenOf(tmux::Session& session) {
  Screen screen{session.Text(), session.Cells()};
  std::regex seconds("Misc Stats: [0-9]+ Seconds");
  for (size_t row = 0; row < screen.text.size(); ++row) {
    std::smatch match;
    if (!std::regex_search(screen.text[row], match, seconds)) continue;
    screen.text[row] = std::regex_replace(screen.text[row], std::regex("[0-9]+ Seconds"), "N Seconds");
    screen.cells[row].clear();  // the seconds move the cells behind them
  }
  return screen;
}

// A reduction reading a FIFO that is fed slowly: once the reading has taken
// a second, row 25 shows the lines and bytes read so far, and the counts
// grow as lines come; at the end the screen is exactly that of the same run
// fed at once.
TEST(ConsoleScreenProgress, RowTwentyFiveShowsAReadingThatTakesLong) {
  REQUIRE_TMUX();
  signal(SIGPIPE, SIG_IGN);
  std::string listing;
  for (int n = 0; n < 100000; ++n) listing += "line " + std::to_string(100000 + n) + " of the slow listing\r\n";
  auto run = [&](bool slowly, std::vector<long>* counts) {
    e2e::ScratchDir dir;
    EXPECT_EQ(mkfifo((dir / "FIFO.LST").c_str(), 0644), 0);
    e2e::WriteFile(dir / "JOB.CFG", e2e::CrLf({"FIFO.LST", "OUT.LST", "NONE", "1", "40", "1", "0", "#NOMATCH"}));
    tmux::Session session(PaneIn(dir, Pareline() + " JOB.CFG"));
    int writer = open((dir / "FIFO.LST").c_str(), O_WRONLY);  // once the program opens it
    EXPECT_GE(writer, 0);
    size_t sent = 0;
    auto send = [&](size_t count) {
      count = std::min(count, listing.size() - sent);
      EXPECT_EQ(write(writer, listing.data() + sent, count), static_cast<ssize_t>(count));
      sent += count;
    };
    if (slowly) {
      // A few lines at a time, each time looking at row 25, until it has
      // shown two different counts of lines.
      std::regex progress("Reading: ([0-9]+) Lines +([0-9]+) Bytes");
      while (sent < listing.size() && counts->size() < 2) {
        send(300);
        std::string row = session.Text()[24];
        std::smatch match;
        if (!std::regex_search(row, match, progress)) continue;
        long lines = std::stol(match[1]);
        if (counts->empty() || lines != counts->back()) counts->push_back(lines);
      }
    }
    send(listing.size());
    close(writer);
    EXPECT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitStatus(), 0);
    return ScreenOf(session);
  };
  std::vector<long> counts;
  Screen slow = run(true, &counts);
  ASSERT_EQ(counts.size(), 2u) << "row 25 never showed the progress twice";
  EXPECT_LT(counts[0], counts[1]);
  Screen quick = run(false, nullptr);
  EXPECT_EQ(Join(slow.text), Join(quick.text));
  ASSERT_EQ(slow.cells.size(), quick.cells.size());
  for (size_t row = 0; row < slow.cells.size(); ++row) {
    ASSERT_EQ(slow.cells[row].size(), quick.cells[row].size()) << row;
    for (size_t column = 0; column < slow.cells[row].size(); ++column) {
      EXPECT_TRUE(Same(slow.cells[row][column], quick.cells[row][column]))
          << row + 1 << "," << column + 1 << ": " << Describe(slow.cells[row][column]) << " against "
          << Describe(quick.cells[row][column]);
    }
  }
  EXPECT_NE(Join(slow.text).find("RawFile: FIFO.LST"), std::string::npos) << Join(slow.text);
}

}  // namespace
