#include "driver/terminate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "program/run_state.h"
#include "support/base/errors.h"
#include "support/base/scratch_dir_testing.h"
#include "support/console/console.h"
#include "support/console/console_testing.h"
#include "support/files/files.h"
#include "support/files/print.h"
#include "tests/termination_line.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string TerminationLine(int code) { return termination::Line(code); }

// The child's side: standard output into SCREEN.OUT, 300 bytes waiting
// for file 3, a file-size limit of 200 bytes, then Terminate with code 5.
[[noreturn]] void FailWithFullDisk() {
  int out = open("SCREEN.OUT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, STDOUT_FILENO);
  ResetConsole(STDOUT_FILENO, false);
  RunState& run = TheRunState();
  run = RunState();
  run.programName = "Pareline";
  ClearTables(run);
  SetErrorTrap();
  OpenFile("BIG.LST", 3, FileMode::Output);
  PrintTo(3);
  PrintItem(Text(300, 'x'));
  PrintEnd();
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{200, 200};
  setrlimit(RLIMIT_FSIZE, &limit);
  run.ErrorCode = 5;
  Terminate();
}

class TerminateInProcess : public ::testing::Test {
 protected:
  ScratchCurrentDir dir;
};

// The run fails with 5 while an output file still holds unwritten bytes, and
// the disk is full: closing the files raises 61, so the ending starts over
// with 61 and then logs it. Standard error says both, the second naming
// the file.
TEST_F(TerminateInProcess, FailedCloseStartsOverOnceWithTheNewNumber) {
  EXPECT_EXIT(FailWithFullDisk(), ::testing::ExitedWithCode(61),
              "^pareline: Illegal function call \\(error 5\\)\npareline: BIG\\.LST: Disk full \\(error 61\\)\n$");
  EXPECT_EQ(Slurp("SCREEN.OUT"), TerminationLine(5) + TerminationLine(61));
  std::string log = Slurp("PARELINE.ERR");
  const std::string second = "Pareline Terminated w/ Error Code of 61 \r\n";
  ASSERT_EQ(log.size(), 30 + second.size()) << log;
  EXPECT_EQ(log.substr(0, 7), "=== On ");
  EXPECT_EQ(log.substr(30), second);
}

}  // namespace
