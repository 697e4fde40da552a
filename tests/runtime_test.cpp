// The start of the run: the NO87 announcement, and no option parsing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "tests/harness.h"

namespace {

using e2e::RunOptions;
using e2e::RunPareline;
using e2e::ScratchDir;

e2e::RunResult RunWithNo87(const ScratchDir& dir, const char* value) {
  RunOptions options;
  if (value != nullptr) options.env["NO87"] = value;
  return RunPareline(dir.path(), options);
}

TEST(RuntimeStart, No87ValueIsAnnouncedFirst) {
  ScratchDir dir;
  e2e::RunResult plain = RunWithNo87(dir, nullptr);
  e2e::RunResult announced = RunWithNo87(dir, "Software arithmetic");
  EXPECT_EQ(announced.exitCode, 101);
  EXPECT_EQ(announced.output, "Software arithmetic\r\n" + plain.output);
}

TEST(RuntimeStart, No87OfBlanksOrEmptyWritesNothing) {
  ScratchDir dir;
  e2e::RunResult plain = RunWithNo87(dir, nullptr);
  for (const char* value : {"", "   "}) {
    e2e::RunResult quiet = RunWithNo87(dir, value);
    EXPECT_EQ(quiet.exitCode, 101);
    EXPECT_EQ(quiet.output, plain.output) << "NO87='" << value << "'";
  }
}

// Besides --help, -h and --version alone, the command tail is the only
// argument: another option names a configuration.
TEST(RuntimeStart, OtherOptionsAreNoOptions) {
  ScratchDir dir;
  e2e::RunResult result = RunPareline(dir.path(), {"--quiet"});
  EXPECT_EQ(result.signal, 0);
  EXPECT_NE(result.exitCode, 0);
  EXPECT_NE(result.exitCode, 101);  // the tail is not empty
  std::string lower = result.output;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(lower.find("usage"), std::string::npos) << result.output;
  EXPECT_EQ(lower.find("options"), std::string::npos) << result.output;
}

}  // namespace
