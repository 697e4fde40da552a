// tmux as a real terminal emulator for screen tests: a command runs in a
// detached session of a given size on a server of its own (so tests run in
// parallel), and the screen it leaves is read back as text, as cells with
// colours, and as the cursor's place.
//
//   tmux::Options options;
//   options.command = tmux::Quote(program) + " JOB.CFG";
//   options.cwd = dir.path();
//   tmux::Session session(options);
//   ASSERT_TRUE(session.WaitForExit());
//   std::vector<std::string> lines = session.Text();
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tmux {

// True when a tmux executable can be run.
bool Available();

// `text` quoted for /bin/sh.
std::string Quote(std::string_view text);

struct Options {
  int width = 80;
  int height = 25;
  std::filesystem::path cwd;               // working directory; the current one when empty
  std::map<std::string, std::string> env;  // added to PATH, HOME, TZ=UTC, LC_ALL=C.UTF-8, TERM
  std::string command;                     // a /bin/sh command line
};

// One screen cell as tmux shows it. Colours are terminal colour numbers
// 0-15 (8-15 the bright ones), -1 for the terminal's default.
struct Cell {
  std::string glyph = " ";  // the character, UTF-8
  int foreground = -1;
  int background = -1;
  bool blink = false;
};

struct CursorState {
  int row = 0;     // 1-based
  int column = 0;  // 1-based
  bool visible = false;
};

// A session running `options.command` in /bin/sh; the server goes with the
// object.
class Session {
 public:
  explicit Session(const Options& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // False when the session could not be started.
  bool Started() const { return started_; }

  // Waits until the command has ended and tmux has taken in all it wrote;
  // false on timeout. The pane lives on (its shell sleeps), so the cursor
  // still shows as the command left it.
  bool WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Waits until `text` shows anywhere on the screen; false on timeout.
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // The screen's rows as UTF-8 text, trailing blanks kept (one string a row).
  std::vector<std::string> Text();

  // The screen's rows with tmux's escape sequences for colours and attributes.
  std::vector<std::string> EscapedText();

  // The screen as cells: `height` rows of `width` cells.
  std::vector<std::vector<Cell>> Cells();

  CursorState Cursor();

  // The ended command's status as the shell tells it: the exit code, or
  // 128 + n when signal n ended it; -1 while it runs.
  int ExitStatus();

  // A tmux format evaluated for the pane, such as "#{pane_pid}".
  std::string Format(std::string_view format);

  // Types keys into the pane (tmux key names such as "C-c" or "Enter").
  void SendKeys(const std::vector<std::string>& keys);

  // Any other tmux command on this session's server; what it wrote.
  std::string Command(const std::vector<std::string>& args);

 private:
  std::string Tmux(const std::vector<std::string>& args, int* status = nullptr);

  std::string socket_;
  std::filesystem::path config_;
  std::filesystem::path socketPath_;
  int serverPid_ = 0;
  Options options_;
  bool started_ = false;
};

// Cells from lines of escaped text (as from EscapedText), `width` to a row.
std::vector<std::vector<Cell>> ParseEscaped(const std::vector<std::string>& lines, int width, int height);

}  // namespace tmux
