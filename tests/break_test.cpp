// A break (Ctrl-C) during a reduction in a real terminal: the process ends
// by SIGINT at once, without the termination routine (no error record, no
// panel), and leaves the terminal usable: cursor shown, colours reset.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/tmux.h"

namespace {

namespace fs = std::filesystem;

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(BreakDuringReduction, EndsAtOnceAndLeavesTheTerminalUsable) {
  if (!tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  e2e::ScratchDir dir;
  // The listing is a FIFO that the test keeps open and never ends: the run
  // reads the lines written so far and then waits for more, for as long as
  // it takes, however fast it is.
  ASSERT_EQ(mkfifo((dir / "BIG.LST").c_str(), 0600), 0);
  int feed = open((dir / "BIG.LST").c_str(), O_RDWR);
  ASSERT_GE(feed, 0);
  std::string listing;
  for (int i = 0; i < 1000; ++i) listing += "x\r";
  ASSERT_EQ(write(feed, listing.data(), listing.size()), static_cast<ssize_t>(listing.size()));
  std::vector<std::string> config = {"big.lst", "out.lst", "run.log", "1", "1", "1", "1"};
  for (char c = 'A'; c < 'A' + 19; ++c) config.push_back(std::string("#") + c);
  for (const char* strip : {"y", "z", "1", "2", "3", "4", "5", "6", "7", "8", "9", "x"}) {
    config.push_back(std::string("@") + strip);
  }
  e2e::WriteFile(dir / "JOB.CFG", e2e::CrLf(config));

  tmux::Options options;
  options.cwd = dir.path();
  // The shell traps INT with a handler (not ignored), so the program gets the
  // default disposition and the shell lives on to report the status; then a
  // line of its own shows the colours the terminal is left in.
  options.command = "trap : INT; " + tmux::Quote(PARELINE_BINARY) +
                    " JOB.CFG; echo \"after $?\"; printf 'plain text\\n'";
  tmux::Session session(options);
  ASSERT_TRUE(session.Started());
  // The filter list stands on the screen: the listing is being read.
  ASSERT_TRUE(session.WaitForText("Filters:")) << Join(session.Text());
  ASSERT_EQ(session.ExitStatus(), -1) << "the run ended before the break";
  EXPECT_FALSE(session.Cursor().visible) << "the cursor is hidden while the program draws";

  // The lines written so far have been read: the run now waits in the
  // middle of its listing.
  ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::BytesWaitingIn(feed) == 0; })) << "the run reads nothing";
  session.SendKeys({"C-c"});
  ASSERT_TRUE(session.WaitForExit(std::chrono::seconds(30))) << Join(session.Text());
  close(feed);

  std::vector<std::string> text = session.Text();
  std::string all = Join(text);
  // Ended by SIGINT (the shell reports 128 + 2), in the middle of the run.
  EXPECT_NE(all.find("after 130"), std::string::npos) << all;
  ASSERT_TRUE(fs::exists(dir / "OUT.LST"));
  // No termination routine: no error record, no termination line; and the
  // run never reached its panel or its run log.
  EXPECT_FALSE(fs::exists(dir / "PARELINE.ERR"));
  EXPECT_EQ(all.find("Program Termination"), std::string::npos) << all;
  EXPECT_EQ(all.find("Misc Stats:"), std::string::npos) << all;
  EXPECT_FALSE(fs::exists(dir / "RUN.LOG"));

  // The terminal is usable: the cursor is shown, and what the shell writes
  // afterwards is in the terminal's default colours.
  EXPECT_TRUE(session.Cursor().visible);
  std::vector<std::vector<tmux::Cell>> cells = session.Cells();
  int checked = 0;
  for (size_t row = 0; row < text.size(); ++row) {
    for (const char* mark : {"after 130", "plain text"}) {
      size_t at = text[row].find(mark);
      if (at == std::string::npos) continue;
      for (size_t i = 0; i < std::string(mark).size(); ++i) {
        const tmux::Cell& cell = cells[row][at + i];
        EXPECT_EQ(cell.foreground, -1) << mark << " at row " << row + 1;
        EXPECT_EQ(cell.background, -1) << mark << " at row " << row + 1;
        EXPECT_FALSE(cell.blink);
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 2) << all;
}

}  // namespace
