/*
 * Runs the pareline executable as a child process and turns what it leaves behind into values a
 * test can compare. The blocking path writes the input file, builds the argument and environment
 * arrays, starts the child, waits for it and reads the captured bytes back. The two starting
 * functions return while the child still runs, so the caller has to reap the pid and can poll with
 * WaitUntil meanwhile. Nothing is shared in memory between calls; captured output passes through
 * files beside the run's directory.
 */
#include "tests/harness.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::microseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is looked at before the clock, so it is tried at least once even with a zero
  // timeout, and one that came true during the last sleep still counts.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (every.count() > 0) {
      std::this_thread::sleep_for(every);
    } else {
      std::this_thread::yield();
    }
  }
  return true;
}

int BytesWaitingIn(int fd) {
  int count = 0;
  return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

RunResult RunPareline(const std::filesystem::path& dir, const RunOptions& options) {
  // The captures lie beside `dir`, not in it, so they never mix with the program's own files.
  // Their names derive from `dir` alone, so two runs at once in one directory would overwrite each
  // other's.
  std::filesystem::path outFile = dir.parent_path() / (dir.filename().string() + ".stdout");
  std::filesystem::path errFile = dir.parent_path() / (dir.filename().string() + ".stderr");
  std::filesystem::path inFile = dir.parent_path() / (dir.filename().string() + ".stdin");
  WriteFile(inFile, options.stdinText);

  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.string()}, {"TZ", "UTC"}};
  // The order decides: an entry of options.env replaces a default of the same name, and unsetEnv
  // comes last, so a name in both ends up absent.
  for (const auto& [name, value] : options.env) env[name] = value;
  for (const auto& name : options.unsetEnv) env.erase(name);
  std::vector<std::string> envText;
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers lead into envText, so its strings must all be in place first; a later push_back
  // could move them.
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argText = {options.binary.empty() ? std::string(PARELINE_BINARY) : options.binary};
  argText.insert(argText.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  // vfork: the child only makes system calls before execve, and copying the
  // test process's page tables (large under the sanitizers) for every run
  // would cost more than the run itself.
  pid_t pid = vfork();
  if (pid < 0) throw std::runtime_error("vfork failed");
  if (pid == 0) {
    // The child borrows the parent's memory until execve or _exit, so it only uses what was built
    // above. Unlike exit, _exit leaves the parent's stdio buffers and exit handlers alone.
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open(inFile.c_str(), O_RDONLY);
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.fileSizeLimit >= 0) {
      // The limit survives execve and also covers the redirected output and error files.
      rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.output = ReadFile(outFile);
  result.errors = ReadFile(errFile);
  // A sanitizer's report stays in the test's log.
  if (result.errors.find("Sanitizer") != std::string::npos ||
      result.errors.find("runtime error:") != std::string::npos) {
    std::cerr << result.errors;
  }
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  std::filesystem::remove(inFile);
  return result;
}

RunResult RunPareline(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.args = args;
  return RunPareline(dir, options);
}

pid_t StartPareline(const std::filesystem::path& dir, const std::string& tail, unsigned alarmSeconds) {
  // Unlike in RunPareline, the child keeps the test's whole environment and its standard error.
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (chdir(dir.c_str()) != 0 || null < 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    // A pending alarm is kept across execve, so it still ends the program.
    if (alarmSeconds > 0) alarm(alarmSeconds);
    execl(PARELINE_BINARY, PARELINE_BINARY, tail.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Reads the file anew at each call, so it can be used during the run; until the child has created
// the file the result is empty.
std::string WatchedRun::Errors() const { return ReadFile(errors); }

WatchedRun StartWatched(const std::filesystem::path& dir, const std::string& tail,
                        const std::map<std::string, std::string>& env, const std::string& binary,
                        unsigned alarmSeconds) {
  WatchedRun run;
  run.errors = dir.parent_path() / (dir.filename().string() + ".stderr");
  std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "HOME=" + dir.string(), "TZ=UTC"};
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = binary.empty() ? std::string(PARELINE_BINARY) : binary, argument = tail;
  char* argv[] = {program.data(), argument.data(), nullptr};
  run.pid = fork();
  if (run.pid == 0) {
    int null = open("/dev/null", O_RDWR);
    int errors = open(run.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(dir.c_str()) != 0 || null < 0 || errors < 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(errors, 2);
    if (alarmSeconds > 0) alarm(alarmSeconds);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  return run;
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::string ShowBytes(const std::string& bytes, size_t limit) {
  std::string text;
  for (char c : bytes.substr(0, limit)) {
    // Without the cast a negative char would be widened with its sign and print as FFFFFFE9
    // instead of E9.
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      text += c;
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", u);
      text += hex;
    }
  }
  return bytes.size() > limit ? text + "... (" + std::to_string(bytes.size()) + " bytes)" : text;
}

// A closing CR LF adds no empty line: "A\r\nB" gives "A" and "B<no line end>", and an empty text
// gives no lines. A lone CR or LF stays inside its line.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

namespace {
bool Digits(const std::string& text, size_t at, size_t count) {
  for (size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || !isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}
}  // namespace

// Checks the form only, so 99-99-9999 passes. The size is tested first, which keeps the fixed
// indexes in range.
bool IsDateText(const std::string& text) {
  return text.size() == 10 && Digits(text, 0, 2) && text[2] == '-' && Digits(text, 3, 2) && text[5] == '-' &&
         Digits(text, 6, 4);
}

bool IsTimeText(const std::string& text) {
  return text.size() == 8 && Digits(text, 0, 2) && text[2] == ':' && Digits(text, 3, 2) && text[5] == ':' &&
         Digits(text, 6, 2);
}

}  // namespace e2e
