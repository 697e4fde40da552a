// The entry point: an empty command tail ends the run with 101.
#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

using e2e::RunPareline;
using e2e::ScratchDir;

TEST(Entry, EmptyOrBlankTailEndsWith101) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"   "}, {"", ""}}) {
    ScratchDir dir;
    EXPECT_EQ(RunPareline(dir.path(), args).exitCode, 101);
  }
}

}  // namespace
