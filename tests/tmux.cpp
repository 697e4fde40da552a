/*
 * Runs a shell command in a private tmux server and reads back what a user would see: the text,
 * the colours, the cursor and the exit status. A Session writes its own configuration file, starts
 * the server under its own socket name, and from then on every query or key press is one short
 * tmux client process, started through Run and answered on its standard output. The command's exit
 * status travels in the pane title, which the waiting and status methods look for. Captured lines
 * with escapes go through ParseEscaped to become a grid of cells. The destructor ends the server
 * and removes its files.
 */
#include "tests/tmux.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tmux {

namespace {

// An empty result means no tmux was found, which Available and the Session constructor test for.
// An unset or empty PATH falls back to the two system directories.
std::string FindTmux() {
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/bin:/bin";
  std::stringstream split(dirs);
  std::string dir;
  while (std::getline(split, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/tmux";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Runs `argv` with the test's environment (less TMUX, with a UTF-8 locale so
// the server counts glyph widths right) and returns what it wrote.
std::string Run(const std::vector<std::string>& argv, int* status) {
  int ends[2];
  if (pipe(ends) != 0) {
    if (status != nullptr) *status = -1;
    return "";
  }
  std::vector<std::string> envText;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The inherited LC_ALL is dropped as well as replaced, so that the environment doesn't hold
    // two entries for it.
    if (strncmp(*entry, "TMUX=", 5) == 0 || strncmp(*entry, "LC_ALL=", 7) == 0) continue;
    envText.emplace_back(*entry);
  }
  envText.emplace_back("LC_ALL=C.UTF-8");
  // The pointers are taken only once envText is complete, since a later append could move the
  // strings and leave them dangling.
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(ends[1], 1);
    dup2(devnull, 2);
    close(ends[0]);
    close(ends[1]);
    execve(argp[0], argp.data(), envp.data());
    // Reached only if execve fails. _exit skips the test process's exit handlers and buffered
    // output, which the child holds a copy of.
    _exit(127);
  }
  // The parent must give up its write end, or the read loop below would never see end of file.
  // After a failed fork this also ends the loop at once.
  close(ends[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(ends[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(ends[0]);
  int waitStatus = 0;
  // A status of -1 doesn't count as a normal exit for WIFEXITED, so a failed fork or wait is
  // reported to the caller as -1.
  if (pid < 0 || waitpid(pid, &waitStatus, 0) < 0) waitStatus = -1;
  if (status != nullptr) *status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return output;
}

std::vector<std::string> SplitLines(const std::string& text, int count) {
  std::vector<std::string> lines;
  std::stringstream split(text);
  std::string line;
  while (std::getline(split, line)) lines.push_back(line);
  // Gives exactly `count` lines: missing ones are filled with empty strings and extra ones cut, so
  // callers can index by screen row.
  lines.resize(static_cast<size_t>(count));
  return lines;
}

// Applies the parameters of one SGR sequence to a cell's colours.
void ApplySgr(const std::string& parameters, Cell& state) {
  std::vector<int> numbers;
  std::string number;
  // The added semicolon flushes the last number. Empty parameters thus yield a single 0, the full
  // reset, as in ESC [ m.
  for (char c : parameters + ";") {
    if (c == ';' || c == ':') {
      numbers.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
      number.clear();
    } else {
      number += c;
    }
  }
  for (size_t i = 0; i < numbers.size(); ++i) {
    int n = numbers[i];
    if (n == 0) {
      state.foreground = -1;
      state.background = -1;
      state.blink = false;
    } else if (n == 5 || n == 6) {
      state.blink = true;
    } else if (n == 25) {
      state.blink = false;
    } else if (n >= 30 && n <= 37) {
      state.foreground = n - 30;
    } else if (n == 39) {
      state.foreground = -1;
    } else if (n >= 40 && n <= 47) {
      state.background = n - 40;
    } else if (n == 49) {
      state.background = -1;
    } else if (n >= 90 && n <= 97) {
      state.foreground = n - 90 + 8;
    } else if (n >= 100 && n <= 107) {
      state.background = n - 100 + 8;
    } else if ((n == 38 || n == 48) && i + 1 < numbers.size()) {
      // -2 marks a colour given as RGB rather than by palette index. The operands are skipped so
      // they aren't taken for codes of their own: in 38;5;208 the foreground becomes 208, and the
      // 5 doesn't turn on blink.
      int colour = -2;
      if (numbers[i + 1] == 5 && i + 2 < numbers.size()) {
        colour = numbers[i + 2];
        i += 2;
      } else if (numbers[i + 1] == 2) {
        i += 4;
      }
      (n == 38 ? state.foreground : state.background) = colour;
    }
  }
}

std::atomic<int> sessionCounter{0};

// True while process `pid` exists and has not ended (a zombie has ended).
bool ProcessRuns(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  // The process name stands in parentheses and may itself hold spaces or a parenthesis, so the
  // last one is sought. In "12 (a) b) S 1" the state letter S is two characters after it.
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

constexpr std::string_view kExitMark = "pareline-test-exit:";

}  // namespace

bool Available() { return !FindTmux().empty(); }

// Makes one shell word of any text. A single quote closes the quoted part, adds an escaped quote
// and opens a new part: it's becomes 'it'\''s'.
std::string Quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::vector<std::vector<Cell>> ParseEscaped(const std::vector<std::string>& lines, int width, int height) {
  std::vector<std::vector<Cell>> cells(static_cast<size_t>(height), std::vector<Cell>(static_cast<size_t>(width)));
  Cell state;  // the colours carry on from line to line, as tmux writes them
  for (int row = 0; row < height && row < static_cast<int>(lines.size()); ++row) {
    const std::string& line = lines[static_cast<size_t>(row)];
    int column = 0;
    for (size_t i = 0; i < line.size();) {
      unsigned char byte = static_cast<unsigned char>(line[i]);
      if (byte == 0x1B) {
        if (i + 1 < line.size() && line[i + 1] == '[') {
          // A control sequence runs to its first byte from 0x40 to 0x7E. Only those ending in m
          // change the state; others are skipped, and an unfinished one ends the line.
          size_t end = i + 2;
          while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) ++end;
          if (end < line.size() && line[end] == 'm') ApplySgr(line.substr(i + 2, end - i - 2), state);
          i = end + 1;
        } else {
          i += 2;  // a two-byte escape (character set selection and the like)
        }
        continue;
      }
      // The lead byte gives the length of the UTF-8 sequence: 0xE2 starts three bytes, which
      // together fill one cell. A stray continuation byte counts as one.
      size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (column < width) {
        Cell& cell = cells[static_cast<size_t>(row)][static_cast<size_t>(column)];
        cell = state;
        cell.glyph = line.substr(i, length);
      }
      ++column;
      i += length;
    }
  }
  return cells;
}

Session::Session(const Options& options) : options_(options) {
  std::string tmuxPath = FindTmux();
  // Leaves socket_ empty, by which the destructor knows there is no server to end.
  if (tmuxPath.empty()) return;
  // The process id keeps test programs running at once apart, the counter the sessions within one
  // program.
  socket_ = "pareline-test-" + std::to_string(getpid()) + "-" + std::to_string(sessionCounter++);
  config_ = std::filesystem::temp_directory_path() / (socket_ + ".conf");
  {
    // The inner block closes the file, so its text is on disk before the first tmux call starts
    // the server that reads it.
    std::ofstream config(config_);
    config << "set -g status off\n"
              "set -g remain-on-exit on\n"
              "set -g remain-on-exit-format ''\n"
              "set -g default-shell /bin/sh\n"
              "set -g escape-time 0\n"
              "set -g history-limit 2000\n";
  }
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"},
                                            {"HOME", options.cwd.empty() ? "/tmp" : options.cwd.string()},
                                            {"TZ", "UTC"},
                                            {"LC_ALL", "C.UTF-8"},
                                            {"TERM", "tmux-256color"}};
  // The caller's values replace the defaults of the same name. Nothing else reaches the command,
  // because env -i starts from an empty environment.
  for (const auto& [name, value] : options.env) env[name] = value;
  std::string command = "exec env -i";
  for (const auto& [name, value] : env) command += " " + Quote(name + "=" + value);
  // After the command the shell puts its exit status in the pane's title,
  // which reaches tmux behind every byte the command wrote, and stays: the
  // screen and the cursor are read from a live pane.
  std::string script = options.command + "\nprintf '\\033]2;" + std::string(kExitMark) +
                       "%d\\033\\\\' \"$?\"\nexec sleep 86400\n";
  // The script is quoted as a whole, so the outer shell passes it on unchanged and $? is expanded
  // only by the inner shell, after the command has run.
  command += " /bin/sh -c " + Quote(script);

  std::vector<std::string> args = {"new-session", "-d",
                                   "-s",          "main",
                                   "-x",          std::to_string(options.width),
                                   "-y",          std::to_string(options.height)};
  if (!options.cwd.empty()) {
    args.push_back("-c");
    args.push_back(options.cwd.string());
  }
  args.push_back(command);
  int status = -1;
  Tmux(args, &status);
  started_ = status == 0;
  if (started_) {
    // An unreadable answer gives 0, and the destructor then leaves out the wait and the kill;
    // signalling process 0 would hit the test's own process group.
    serverPid_ = std::atoi(Format("#{pid}").c_str());
    socketPath_ = Format("#{socket_path}");
  }
}

Session::~Session() {
  if (!socket_.empty()) Tmux({"kill-server"});
  // The server should be gone; make sure of it, so no test leaves one behind.
  if (serverPid_ > 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (ProcessRuns(serverPid_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ProcessRuns(serverPid_)) kill(serverPid_, SIGKILL);
  }
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!socketPath_.empty()) std::filesystem::remove(socketPath_, ignored);
  if (!config_.empty()) std::filesystem::remove(config_, ignored);
}

std::string Session::Tmux(const std::vector<std::string>& args, int* status) {
  // The socket name directs every call to this session's own server, never to one the user is
  // running.
  std::vector<std::string> argv = {FindTmux(), "-L", socket_, "-f", config_.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, status);
}

std::string Session::Format(std::string_view format) {
  std::string text = Tmux({"display-message", "-p", "-t", "main", std::string(format)});
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Returns true once the title starts with the exit mark, so a screen read afterwards holds all the
// command's output. A command that ends the shell itself, as with `exit 3`, never sets the mark,
// and the result is false.
bool Session::WaitForExit(std::chrono::milliseconds timeout) {
  if (!started_) return false;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Format("#{pane_title}").rfind(kExitMark, 0) == 0) return true;
    if (Format("#{pane_dead}") == "1") return false;  // the shell itself was killed
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Polls the visible screen row by row, so text that wraps onto a second row isn't found.
bool Session::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  if (!started_) return false;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& line : Text()) {
      if (line.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<std::string> Session::Text() {
  // -N keeps trailing spaces, so that blanks the command wrote at the end of a row stay in the
  // result.
  return SplitLines(Tmux({"capture-pane", "-p", "-N", "-t", "main"}), options_.height);
}

std::vector<std::string> Session::EscapedText() {
  return SplitLines(Tmux({"capture-pane", "-p", "-e", "-N", "-t", "main"}), options_.height);
}

std::vector<std::vector<Cell>> Session::Cells() { return ParseEscaped(EscapedText(), options_.width, options_.height); }

CursorState Session::Cursor() {
  std::stringstream values(Format("#{cursor_x} #{cursor_y} #{cursor_flag}"));
  CursorState cursor;
  int x = -1, y = -1, flag = 0;
  values >> x >> y >> flag;
  // tmux counts from 0, CursorState from 1. An empty answer leaves -1 in place and so gives column
  // 0, row 0 and a hidden cursor.
  cursor.column = x + 1;
  cursor.row = y + 1;
  cursor.visible = flag == 1;
  return cursor;
}

// Gives -1 until the mark is in the title, so call it after WaitForExit has returned true.
int Session::ExitStatus() {
  std::string title = Format("#{pane_title}");
  if (title.rfind(kExitMark, 0) != 0) return -1;
  return std::atoi(title.c_str() + kExitMark.size());
}

// Each element is a separate argument, so tmux takes a key name such as Enter as that key and
// other text as characters.
void Session::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "main"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

std::string Session::Command(const std::vector<std::string>& args) { return Tmux(args); }

}  // namespace tmux
