// Lines on standard error while standard error is the terminal the console
// draws on: none lands inside the drawn screen. They follow below it once
// the run has handed the terminal back (at its exit, or when a signal ends
// it), and a wait for a lock is shown on row 25 while it lasts. Where
// standard error is elsewhere, they go out at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/lock_holder.h"
#include "tests/tmux.h"

namespace {

namespace fs = std::filesystem;
using e2e::CrLf;
using e2e::Holder;
using e2e::ReadFile;
using e2e::ScratchDir;
using e2e::WaitUntil;
using e2e::WriteFile;

constexpr int kWidth = 80;
constexpr int kHeight = 25;

std::string Padded(std::string text) {
  text.resize(kWidth, ' ');
  return text;
}

// `line` as the terminal shows it from column 1: a row for each 80 bytes.
std::vector<std::string> Rows(const std::string& line) {
  std::vector<std::string> rows;
  for (size_t at = 0; at < line.size(); at += kWidth) rows.push_back(Padded(line.substr(at, kWidth)));
  return rows;
}

bool SameCell(const tmux::Cell& a, const tmux::Cell& b) {
  return a.glyph == b.glyph && a.foreground == b.foreground && a.background == b.background && a.blink == b.blink;
}

// A finished screen: its cells and text, the cursor and the exit status.
struct Screen {
  std::vector<std::vector<tmux::Cell>> cells;
  std::vector<std::string> text;
  tmux::CursorState cursor;
  int status = -1;
};

Screen Take(tmux::Session& session) {
  Screen screen;
  screen.cells = session.Cells();
  screen.text = session.Text();
  screen.cursor = session.Cursor();
  screen.status = session.ExitStatus();
  return screen;
}

// `withLines` is `alone` with `lines` (standard error's, each ended by LF)
// shown from the row of alone's cursor down (the row below it when the
// cursor is behind text), and nothing else changed: the drawn screen
// exactly, the lines below it.
void ExpectScreenThenLines(const Screen& alone, const Screen& withLines, const std::vector<std::string>& lines) {
  std::vector<std::string> below;
  for (const std::string& line : lines) {
    for (const std::string& row : Rows(line)) below.push_back(row);
  }
  int first = alone.cursor.row - 1 + (alone.cursor.column > 1 ? 1 : 0);
  ASSERT_LE(first + static_cast<int>(below.size()), kHeight) << "the lines would scroll the screen";
  for (int row = 0; row < kHeight; ++row) {
    int k = row - first;
    if (k >= 0 && k < static_cast<int>(below.size())) {
      EXPECT_EQ(alone.text[static_cast<size_t>(row)], std::string(kWidth, ' ')) << "row " << row + 1;
      EXPECT_EQ(withLines.text[static_cast<size_t>(row)], below[static_cast<size_t>(k)]) << "row " << row + 1;
      continue;
    }
    int column = 0;
    while (column < kWidth && SameCell(alone.cells[static_cast<size_t>(row)][static_cast<size_t>(column)],
                                       withLines.cells[static_cast<size_t>(row)][static_cast<size_t>(column)])) {
      ++column;
    }
    EXPECT_EQ(column, kWidth) << "row " << row + 1 << " differs from column " << column + 1 << ":\n"
                              << alone.text[static_cast<size_t>(row)] << "\n"
                              << withLines.text[static_cast<size_t>(row)];
  }
  EXPECT_EQ(withLines.cursor.row, first + 1 + static_cast<int>(below.size()));
  EXPECT_EQ(withLines.cursor.column, 1);
}

// The process the pane's shell runs as its command (the program), 0 when
// there is none.
pid_t CommandOf(tmux::Session& session) {
  std::string shell = session.Format("#{pane_pid}");
  std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
  pid_t pid = 0;
  children >> pid;
  return pid;
}

class TerminalNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  // A session running the program in `dir` with `arguments` (a /bin/sh
  // command line's rest: arguments and redirections) and `env`.
  static tmux::Options Options(const fs::path& dir, const std::string& arguments,
                               const std::map<std::string, std::string>& env = {}) {
    tmux::Options options;
    options.cwd = dir;
    options.env = env;
    options.command = tmux::Quote(PARELINE_BINARY) + " " + arguments;
    return options;
  }

  // The files of a reduction that appends to OUT.LST, readable by the user
  // nobody, in `dir`.
  static void LayOutReduction(const fs::path& dir) {
    WriteFile(dir / "J.CFG", CrLf({"IN.LST", "OUT.LST", "NONE", "1", "10", "11", "20", "#DROP"}));
    WriteFile(dir / "IN.LST", CrLf({"KEEP one line", "DROP this one", "KEEP another"}));
    WriteFile(dir / "OUT.LST", CrLf({"an earlier line"}));
    MakeReachable(dir);
  }

  static void LayOutPurge(const fs::path& dir) {
    WriteFile(dir / "NOTES.TXT", CrLf({"keep", "a VOID line", "keep too"}));
    MakeReachable(dir);
  }

  static void MakeReachable(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) fs::permissions(entry.path(), fs::perms(0644));
    fs::permissions(dir, fs::perms(0755));
  }
};

// The hint for a configuration with Unix line ends: with standard error on
// the terminal, the screen is exactly the one of the same run with standard
// error to a file, and the hint follows below it after the exit.
TEST_F(TerminalNotices, HintFollowsTheFinalScreen) {
  ScratchDir toFile, onTerminal;
  for (const ScratchDir* dir : {&toFile, &onTerminal}) {
    WriteFile(*dir / "JOB.CFG", "IN.LST\nOUT.LST\nNONE\n1\n10\n20\n30\n;\n");
  }
  tmux::Session alone(Options(toFile.path(), "job.cfg 2>ERR.TXT"));
  tmux::Session withHint(Options(onTerminal.path(), "job.cfg"));
  ASSERT_TRUE(alone.WaitForExit());
  ASSERT_TRUE(withHint.WaitForExit());
  const std::string hint = "pareline: JOB.CFG: Unix (LF) line ends, read as one line; PARELINE_EOL=LF reads them\n";
  EXPECT_EQ(ReadFile(toFile / "ERR.TXT"), hint + "pareline: JOB.CFG: Input past end of file (error 62)\n");
  Screen screen = Take(alone);
  Screen screenWithHint = Take(withHint);
  EXPECT_EQ(screen.status, 62);
  EXPECT_EQ(screenWithHint.status, 62);
  ExpectScreenThenLines(screen, screenWithHint, {hint.substr(0, hint.size() - 1)});
}

// A lock held by another process, PARELINE_WAIT=2: on the terminal row 25
// shows the wait while it lasts and nothing else of the screen changes;
// the run ends with 70 and the line follows the final screen, which is
// the one of the run with standard error to a file. That run has the line
// at once, while it waits, and its row 25 stays as drawn.
TEST_F(TerminalNotices, BoundedWaitShownOnRow25AndSaidAfterTheExit) {
  ScratchDir toFile, onTerminal;
  LayOutReduction(toFile.path());
  LayOutReduction(onTerminal.path());
  Holder holdsFile, holdsTerminal;
  ASSERT_TRUE(holdsFile.Hold("flock-exclusive", toFile / "OUT.LST"));
  ASSERT_TRUE(holdsTerminal.Hold("flock-exclusive", onTerminal / "OUT.LST"));
  auto waitLine = [](const Holder& holder) {
    return "pareline: OUT.LST: waiting for the lock held by process " + std::to_string(holder.Pid());
  };
  tmux::Session alone(Options(toFile.path(), "j.cfg 2>ERR.TXT", {{"PARELINE_WAIT", "2"}}));
  tmux::Session waiting(Options(onTerminal.path(), "j.cfg", {{"PARELINE_WAIT", "2"}}));

  ASSERT_TRUE(waiting.WaitForText(waitLine(holdsTerminal))) << "no wait shown";
  std::vector<std::string> during = waiting.Text();
  EXPECT_EQ(during[kHeight - 1], Padded(waitLine(holdsTerminal)));
  for (int row = 0; row < kHeight - 1; ++row) {
    EXPECT_EQ(during[static_cast<size_t>(row)].find("pareline:"), std::string::npos) << "row " << row + 1;
  }
  tmux::Cell first = waiting.Cells()[kHeight - 1][0];
  EXPECT_EQ(first.foreground, 7) << "in the console's colours";
  EXPECT_EQ(first.background, 0) << "in the console's colours";

  ASSERT_TRUE(WaitUntil([&] { return ReadFile(toFile / "ERR.TXT") == waitLine(holdsFile) + "\n"; }))
      << ReadFile(toFile / "ERR.TXT");
  EXPECT_EQ(alone.ExitStatus(), -1) << "said while the run waits";
  EXPECT_EQ(alone.Text()[kHeight - 1], std::string(kWidth, ' '));

  ASSERT_TRUE(alone.WaitForExit());
  ASSERT_TRUE(waiting.WaitForExit());
  EXPECT_EQ(ReadFile(toFile / "ERR.TXT"), waitLine(holdsFile) + "\npareline: OUT.LST: Permission denied (error 70)\n");
  Screen screen = Take(alone);
  Screen screenWithLine = Take(waiting);
  EXPECT_EQ(screen.status, 70);
  EXPECT_EQ(screenWithLine.status, 70);
  ExpectScreenThenLines(screen, screenWithLine, {waitLine(holdsTerminal)});
  EXPECT_EQ(ReadFile(onTerminal / "OUT.LST"), CrLf({"an earlier line"}));
}

// A wait that ends with the lock had: row 25 is drawn from the grid again
// and the purge completes; its final screen is that of the same purge that
// never waited, with the line below it.
TEST_F(TerminalNotices, WaitThatEndsLeavesTheScreenOfARunWithoutIt) {
  ScratchDir free, held;
  LayOutPurge(free.path());
  LayOutPurge(held.path());
  tmux::Session unheld(Options(free.path(), "notes.txt void"));
  ASSERT_TRUE(unheld.WaitForExit());
  Holder holder;
  ASSERT_TRUE(holder.Hold("flock-exclusive", held / "NOTES.TXT"));
  const std::string line = "pareline: NOTES.TXT: waiting for the lock held by process " + std::to_string(holder.Pid());
  tmux::Session waiting(Options(held.path(), "notes.txt void"));
  ASSERT_TRUE(waiting.WaitForText(line));
  EXPECT_EQ(waiting.Text()[kHeight - 1], Padded(line));
  holder.LetGo();
  ASSERT_TRUE(waiting.WaitForExit());
  Screen screen = Take(unheld);
  Screen screenWithLine = Take(waiting);
  EXPECT_EQ(screen.status, 0);
  EXPECT_EQ(screenWithLine.status, 0);
  ExpectScreenThenLines(screen, screenWithLine, {line});
  EXPECT_EQ(ReadFile(held / "NOTES.TXT"), CrLf({"keep", "keep too"}));
}

// A signal that ends the run while it waits: the terminal is handed back
// with row 25 drawn from the grid again, and the kept line follows on a
// line of its own below the console position.
TEST_F(TerminalNotices, SignalDuringTheWaitHandsBackThenSaysTheLine) {
  ScratchDir dir;
  LayOutReduction(dir.path());
  Holder holder;
  ASSERT_TRUE(holder.Hold("flock-exclusive", dir / "OUT.LST"));
  const std::string line = "pareline: OUT.LST: waiting for the lock held by process " + std::to_string(holder.Pid());
  tmux::Session waiting(Options(dir.path(), "j.cfg"));
  ASSERT_TRUE(waiting.WaitForText(line));
  std::vector<std::string> during = waiting.Text();
  pid_t run = CommandOf(waiting);
  ASSERT_GT(run, 0);
  ASSERT_EQ(kill(run, SIGINT), 0);
  ASSERT_TRUE(waiting.WaitForExit());
  Screen after = Take(waiting);
  EXPECT_EQ(after.status, 128 + SIGINT);
  // The drawn rows as they were, row 25 blank again; the line on the row
  // below the last one written to.
  int last = kHeight - 1;
  while (last > 0 && during[static_cast<size_t>(last - 1)] == std::string(kWidth, ' ')) --last;
  ASSERT_GT(last, 0);
  for (int row = 0; row < last; ++row) {
    EXPECT_EQ(after.text[static_cast<size_t>(row)], during[static_cast<size_t>(row)]) << "row " << row + 1;
  }
  EXPECT_EQ(after.text[static_cast<size_t>(last)], Padded(line));
  EXPECT_EQ(after.text[kHeight - 1], std::string(kWidth, ' '));
  EXPECT_EQ(after.cursor.row, last + 2);
  EXPECT_EQ(ReadFile(dir / "OUT.LST"), CrLf({"an earlier line"}));
}

}  // namespace
