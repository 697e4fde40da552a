/*
 * Runs a program on the slave side of a new pseudo-terminal while the test plays the terminal on
 * the master side. Start must come first: it opens the master and forks. ReadUntil and Wait then
 * both pump output through ReadSome, which appends to the shared output buffer and answers cursor
 * queries on the way. The program therefore gets its replies only while the test is inside one of
 * those two calls. Wait also reaps the child and records how it ended.
 */
#include "tests/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pty {

namespace {

const char kQuery[] = "\x1b[6n";

}  // namespace

Terminal::Terminal(std::string reply, int rows, int columns)
    : reply_(std::move(reply)), rows_(rows), columns_(columns) {}

// A recorded status means Wait has already reaped the child, so its pid may belong to another
// process and must not be signalled.
Terminal::~Terminal() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

// False covers only failures up to the fork. A failed chdir, open or execve in the child shows up
// later as exit code 127 from Wait.
bool Terminal::Start(const std::filesystem::path& dir, const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) return false;  // ptsname is not safe beside other threads
  std::string slave = name;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  ioctl(master_, TIOCSWINSZ, &size);
  if (tcgetattr(master_, &before_) != 0) return false;

  std::map<std::string, std::string> all = {{"PATH", "/usr/bin:/bin"},
                                            {"HOME", dir.string()},
                                            {"TZ", "UTC"},
                                            {"TERM", "xterm-256color"}};
  for (const auto& [key, value] : env) all[key] = value;
  std::vector<std::string> envText;
  for (const auto& [key, value] : all) envText.push_back(key + "=" + value);
  std::vector<char*> envp;
  // These pointers refer into envText, so it must be complete before the first one is taken;
  // growing it afterwards would leave them dangling.
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& text : args) argp.push_back(text.data());
  argp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // A session of its own whose controlling terminal is the slave side:
    // the program's group is the terminal's foreground.
    if (setsid() < 0 || chdir(dir.c_str()) != 0) _exit(127);
    int fd = open(slave.c_str(), O_RDWR);
    // TIOCSCTTY needs a session leader without a controlling terminal, hence the setsid before it.
    if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(127);
    for (int target = 0; target < 3; ++target) dup2(fd, target);
    if (fd > 2) close(fd);
    // An ignored signal stays ignored across execve, so the default is restored here.
    signal(SIGPIPE, SIG_DFL);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  return true;
}

// True also when nothing arrived within the timeout; only a closed terminal gives false.
bool Terminal::ReadSome(int timeoutMilliseconds) {
  if (closed_) return false;
  pollfd ready{master_, POLLIN, 0};
  int count = poll(&ready, 1, timeoutMilliseconds);
  if (count <= 0) return true;
  char bytes[4096];
  ssize_t n = read(master_, bytes, sizeof bytes);
  if (n <= 0) {
    // EIO: every slave side is closed, the program has ended.
    closed_ = true;
    return false;
  }
  output_.append(bytes, static_cast<size_t>(n));
  // Answer each query once, as a terminal does.
  size_t at;
  while ((at = output_.find(kQuery, scanned_)) != std::string::npos) {
    ++queries_;
    scanned_ = at + sizeof kQuery - 1;
    if (!reply_.empty()) Type(reply_);
  }
  // Leaves the last 4 bytes for the next scan, since a query can be split between reads: with 100
  // bytes ending in ESC [ 6, scanning resumes at 96 and finds it once the n arrives. The max keeps
  // an answered query from counting twice.
  if (output_.size() > sizeof kQuery) scanned_ = std::max(scanned_, output_.size() - (sizeof kQuery - 1));
  return true;
}

bool Terminal::ReadUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(output_)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!ReadSome(50)) return done(output_);
  }
  return true;
}

int Terminal::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (status_ < 0) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    bool open = ReadSome(50);
    int status = 0;
    // After the close ReadSome returns at once, so waitpid blocks instead of letting the loop
    // spin.
    if (waitpid(pid_, &status, open ? WNOHANG : 0) == pid_) {
      // Ended by signal 9, the status is 137, the exit code -1 and the signal 9.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
  }
  // What the program wrote before it ended is still in the terminal.
  while (ReadSome(0)) {
    // ReadSome(0) is true even with nothing to read, so this poll is what ends the drain while a
    // slave side is still open.
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) break;
  }
  return status_;
}

void Terminal::Type(const std::string& keys) {
  const char* bytes = keys.data();
  size_t left = keys.size();
  while (left > 0) {
    ssize_t n = write(master_, bytes, left);
    if (n <= 0) return;
    bytes += n;
    left -= static_cast<size_t>(n);
  }
}

struct termios Terminal::Settings() const {
  struct termios now {};
  tcgetattr(master_, &now);
  return now;
}

bool SameSettings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace pty
