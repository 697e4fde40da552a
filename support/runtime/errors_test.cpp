#include "support/base/errors.h"
#include "support/runtime/runtime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>

#include "support/base/testing.h"
#include "tests/proc_watch.h"

namespace {

// The program registers the module the report names; these tests name it too.
[[maybe_unused]] const bool kModuleNamed = (SetReportModule("PARELINE"), true);

struct ChildResult {
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string output;
  std::string errors;  // what it wrote to standard error
};

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[512];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  close(fd);
  return bytes;
}

// Runs `body` in a child process whose standard output and standard error
// are pipes and whose standard input is /dev/null; returns what it wrote
// and its exit code.
ChildResult RunInChild(const std::function<void()>& body) {
  int fds[2];
  int errorFds[2];
  if (pipe(fds) != 0 || pipe(errorFds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    close(errorFds[0]);
    dup2(fds[1], STDOUT_FILENO);
    dup2(errorFds[1], STDERR_FILENO);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    body();
    _exit(200);  // the body was expected not to return
  }
  close(fds[1]);
  close(errorFds[1]);
  ChildResult result;
  result.output = ReadAll(fds[0]);
  result.errors = ReadAll(errorFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

// Enters the handler for one error and stays there, so that the next error
// is not trapped.
void EnterHandler(uint16_t number) {
  SetErrorTrap();
  try {
    RaiseError(number);
  } catch (const TrappedError&) {
  }
}

const std::string kWithLocation = " in line No line number in module PARELINE at address [0-9A-F]{4}:[0-9A-F]{4}";

TEST(ErrorsTrap, ErrorAfterContinueAtIsTrappedAgainWithItsNumber) {
  SetErrorTrap();
  try {
    RaiseError(53);
    FAIL() << "RaiseError returned";
  } catch (const TrappedError& error) {
    EXPECT_EQ(error.number, 53);
    EXPECT_EQ(CurrentError(), 53);
    ResumeAfterError();
  }
  EXPECT_EQ(CurrentError(), 0);
  try {
    RaiseError(61);
    FAIL() << "RaiseError returned";
  } catch (const TrappedError& error) {
    EXPECT_EQ(error.number, 61);
    EXPECT_EQ(CurrentError(), 61);
    ResumeAfterError();
  }
  EXPECT_EQ(CurrentError(), 0);
}

// A procedure that raises does not go on, nor does its caller.
TEST(ErrorsTrap, RaisingLeavesEveryProcedureInProgress) {
  int reached = 0;
  auto inner = [&] {
    RaiseError(11);
    reached |= 1;
  };
  auto outer = [&] {
    inner();
    reached |= 2;
  };
  EXPECT_EQ(RaisedBy(outer), 11);
  EXPECT_EQ(reached, 0);
}

TEST(ErrorsReport, UntrappedErrorWritesTheReportAndEndsWithItsNumber) {
  ChildResult result = RunInChild([] {
    EnterHandler(53);
    RaiseError(6);
  });
  EXPECT_TRUE(std::regex_match(result.output, std::regex("\r\nOverflow" + kWithLocation + "\r\n"))) << result.output;
  EXPECT_EQ(result.errors, "pareline: Overflow (error 6)\n");
  EXPECT_EQ(result.exitCode, 6);
}

// Standard error names the file the failing operation concerned.
TEST(ErrorsReport, UntrappedErrorOfAFileNamesIt) {
  ChildResult result = RunInChild([] {
    EnterHandler(53);
    ConcernFile("NIGHTLY.LST");
    RaiseError(62);
  });
  EXPECT_TRUE(std::regex_match(result.output, std::regex("\r\nInput past end of file" + kWithLocation + "\r\n")))
      << result.output;
  EXPECT_EQ(result.errors, "pareline: NIGHTLY.LST: Input past end of file (error 62)\n");
  EXPECT_EQ(result.exitCode, 62);
}

TEST(ErrorsReport, UnlistedNumberIsUnprintableError) {
  ChildResult result = RunInChild([] {
    EnterHandler(5);
    RaiseError(77);
  });
  EXPECT_TRUE(std::regex_match(result.output, std::regex("\r\nUnprintable error" + kWithLocation + "\r\n")))
      << result.output;
  EXPECT_EQ(result.errors, "pareline: Unprintable error (error 77)\n");
  EXPECT_EQ(result.exitCode, 77);
}

TEST(ErrorsReport, FatalConditionsAreNeverTrappedAndEndWith255) {
  ChildResult located = RunInChild([] {
    SetErrorTrap();
    ResumeAfterError();
    try {
      RaiseFatal(FatalCondition::OutOfStackSpace);
    } catch (const TrappedError&) {
      _exit(201);  // trapped: wrong
    }
  });
  EXPECT_TRUE(std::regex_match(located.output, std::regex("\r\nOut of stack space" + kWithLocation + "\r\n")))
      << located.output;
  EXPECT_EQ(located.errors, "pareline: Out of stack space (fatal error)\n");
  EXPECT_EQ(located.exitCode, 255);

  ChildResult textOnly = RunInChild([] { RaiseFatal(FatalCondition::InitializationError); });
  EXPECT_EQ(textOnly.output, "\r\nError during run-time initialization\r\n");
  EXPECT_EQ(textOnly.errors, "pareline: Error during run-time initialization (fatal error)\n");
  EXPECT_EQ(textOnly.exitCode, 255);
}

// The prompt needs the console on both sides: with standard input and
// output on a terminal it waits for a key, and keys typed before it are lost.
TEST(ErrorsReport, PromptOnATerminalWaitsForAFreshKey) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slaveName = ptsname(master);
  // Held open here too, so that the terminal is never hung up while the
  // child opens it or after it has gone: what it wrote stays to be read.
  int held = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  // The child goes on to the error only once the typed-ahead key is queued,
  // however the two processes are scheduled.
  int typed[2];
  ASSERT_EQ(pipe(typed), 0);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    char go;
    if (read(typed[0], &go, 1) != 1) _exit(99);
    EnterHandler(53);
    RaiseError(62);
  }
  ASSERT_GT(pid, 0);
  // Typed ahead: this key must be discarded.
  ASSERT_EQ(write(master, "x", 1), 1);
  ASSERT_EQ(write(typed[1], "g", 1), 1);
  std::string seen;
  // What the child writes, for as long as `milliseconds` or until nothing
  // more waits when it is 0.
  auto readFor = [&](int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, milliseconds == 0 ? 0 : 20) > 0) {
        char buffer[256];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) seen.append(buffer, static_cast<size_t>(n));
      } else if (milliseconds == 0) {
        return;
      }
    } while (milliseconds == 0 || std::chrono::steady_clock::now() < until);
  };
  // The prompt, however slowly the child gets there; then its pause is over,
  // the keys typed so far are discarded and it waits in its read of a key:
  // the discarded key did not end it.
  const std::string promptText = "Hit any key to return to system";
  for (int i = 0; i < 200 && seen.find(promptText) == std::string::npos; ++i) readFor(50);
  int status = 0;
  bool stillWaiting = e2e::WaitForSystemCall(pid, {SYS_read}) && waitpid(pid, &status, WNOHANG) == 0;
  EXPECT_NE(seen.find("Input past end of file"), std::string::npos) << seen;
  EXPECT_NE(seen.find(promptText), std::string::npos) << seen;
  EXPECT_TRUE(stillWaiting) << "the typed-ahead key ended the prompt";
  // A key typed now ends it.
  ASSERT_EQ(write(master, "y", 1), 1);
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    readFor(50);
    ended = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the prompt did not end on a key";
  }
  readFor(0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 62);
  size_t afterPrompt = seen.find(promptText);
  afterPrompt = afterPrompt == std::string::npos ? 0 : afterPrompt + promptText.size();
  EXPECT_EQ(seen.find('y', afterPrompt), std::string::npos) << "the key was echoed";
  close(held);
  close(master);
  close(typed[0]);
  close(typed[1]);
}

TEST(ErrorsReport, NoPromptWhenInputIsNotTheConsole) {
  ChildResult result = RunInChild([] {
    EnterHandler(53);
    RaiseError(61);
  });
  EXPECT_EQ(result.output.find("Hit any key"), std::string::npos);
  EXPECT_EQ(result.exitCode, 61);
}

void ExitQuietly(int code) {
  int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  ExitProgram(code);
}

TEST(ErrorsExit, ExitCodeIsTheCodeModulo256) {
  EXPECT_EXIT(ExitQuietly(0), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ExitQuietly(105), ::testing::ExitedWithCode(105), "");
  EXPECT_EXIT(ExitQuietly(76), ::testing::ExitedWithCode(76), "");
  EXPECT_EXIT(ExitQuietly(300), ::testing::ExitedWithCode(44), "");
  EXPECT_EXIT(ExitQuietly(256), ::testing::ExitedWithCode(0), "");
}

TEST(ErrorsText, EveryListedNumberHasItsText) {
  struct Case {
    uint16_t number;
    const char* text;
  } cases[] = {
      {2, "Syntax error"},
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {9, "Subscript out of range"},
      {10, "Duplicate definition"},
      {11, "Division by zero"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {16, "String formula too complex"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {40, "Variable required"},
      {51, "Internal error"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {58, "File already exists"},
      {59, "Bad record length"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {63, "Bad record number"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {69, "Communication-buffer overflow"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {73, "Advanced feature unavailable"},
      {74, "Rename across disks"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {1, "Unprintable error"},
      {77, "Unprintable error"},
      {101, "Unprintable error"},
      {255, "Unprintable error"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ErrorText(c.number), c.text) << c.number;
}

}  // namespace
