// A pseudo-terminal that the test itself plays: a program runs with it as
// its controlling terminal and its standard input, output and error, in the
// terminal's foreground; the test reads everything the program writes,
// answers the cursor position query (ESC [ 6 n) as it chooses, types keys
// and reads the terminal's settings. For what tmux cannot do: a terminal
// that never answers, and a record of every byte the program sent.
//
//   pty::Terminal terminal;
//   ASSERT_TRUE(terminal.Start(dir.path(), {PARELINE_BINARY, "JOB.CFG"}));
//   int status = terminal.Wait();
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pty {

class Terminal {
 public:
  // `reply`: what the terminal answers to each cursor query, "" for none.
  explicit Terminal(std::string reply = "\x1b[5;1R", int rows = 25, int columns = 80);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Starts `argv` (argv[0] the executable) in `dir` with a minimal
  // environment (PATH, HOME, TZ=UTC, TERM) and `env`; false when it cannot.
  bool Start(const std::filesystem::path& dir, const std::vector<std::string>& argv,
             const std::map<std::string, std::string>& env = {});

  // Reads what the program writes until `done(output so far)` holds; false
  // when the program has closed the terminal first or on timeout.
  bool ReadUntil(const std::function<bool(const std::string&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The count of cursor queries the program has sent so far.
  int Queries() const { return queries_; }

  // Reads to the end and waits for the program: its exit code, or 128 + n
  // when signal n ended it; -1 on timeout.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // After Wait: the exit code (-1 when a signal ended the program) and the
  // signal (0 when it exited).
  int ExitCode() const { return exitCode_; }
  int Signal() const { return signal_; }

  void Type(const std::string& keys);
  pid_t Pid() const { return pid_; }
  const std::string& Output() const { return output_; }

  // The terminal's settings now (the terminal's side of them as the
  // program sees them).
  struct termios Settings() const;
  // The settings the terminal had before the program started.
  const struct termios& SettingsBefore() const { return before_; }

 private:
  bool ReadSome(int timeoutMilliseconds);  // false at the end of the program's output

  std::string reply_;
  int rows_;
  int columns_;
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  int exitCode_ = -1;
  int signal_ = 0;
  int queries_ = 0;
  size_t scanned_ = 0;  // the output is scanned for queries up to here
  bool closed_ = false;
  std::string output_;
  struct termios before_ {};
};

// True when two settings are the same in every flag and control character.
bool SameSettings(const struct termios& a, const struct termios& b);

}  // namespace pty
