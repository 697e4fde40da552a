// Memory that runs out, at any moment of a purge or a reduction, ends the
// run with 7 (through the error trap) or with the untrapped report (255),
// never with the number of a file error: a directory listing that ran out
// of memory while a name was looked up once read as a missing file (53).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

#if !defined(__SANITIZE_ADDRESS__)
// The exit code of `tail` run in `dir` under an address-space limit of
// `kilobytes`; 1000 + the signal when one ended it.
int RunLimited(const fs::path& dir, const std::string& tail, long kilobytes) {
  std::string script = "ulimit -v " + std::to_string(kilobytes) + " && exec " + PARELINE_BINARY + " '" + tail +
                       "' > /dev/null 2>&1";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(126);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}
#endif

struct Sweep {
  const char* what;
  const char* tail;
  friend void PrintTo(const Sweep& sweep, std::ostream* out) { *out << sweep.what; }
};

class LowMemory : public ::testing::TestWithParam<Sweep> {};

// Every limit from the smallest the process starts with (below it the
// loader gives up, with 127) up to the first ones that let the run
// complete. The host names are in small letters, so that every name is
// looked up in a listing of its directory.
TEST_P(LowMemory, EveryLimitEndsWith0Or7Or255) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs far more address space than any limit here";
#else
  const Sweep& sweep = GetParam();
  e2e::ScratchDir dir;
  auto lay = [&] {
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    std::string listing;
    for (int n = 0; n < 2000; ++n) listing += "line " + std::to_string(n) + (n % 3 ? " kept" : " void") + "\r\n";
    e2e::WriteFile(dir / "notes.txt", listing);
    e2e::WriteFile(dir / "notes.bak", "an older backup\r\n");
    e2e::WriteFile(dir / "night.lst", listing);
    e2e::WriteFile(dir / "job.cfg", e2e::CrLf({"night.lst", "short.lst", "run.log", "1", "10", "11", "40", "#VOID"}));
  };
  lay();
  ASSERT_EQ(RunLimited(dir.path(), sweep.tail, 1 << 20), 0);
  long low = 1024, high = 1 << 20;
  while (high - low > 4) {
    long middle = (low + high) / 2;
    lay();
    (RunLimited(dir.path(), sweep.tail, middle) == 127 ? low : high) = middle;
  }
  int completed = 0, failed = 0;
  for (long limit = high; completed < 3 && limit < high + 32768; limit += 8) {
    lay();
    int code = RunLimited(dir.path(), sweep.tail, limit);
    if (code == 127) continue;  // the loader's own need varies a little
    ASSERT_TRUE(code == 0 || code == 7 || code == 255) << "exit code " << code << " under " << limit << " KB";
    completed = code == 0 ? completed + 1 : 0;
    failed += code != 0;
  }
  std::cout << sweep.what << ": from " << high << " KB, " << failed << " runs out of memory\n";
  EXPECT_EQ(completed, 3);
  EXPECT_GT(failed, 0) << "no limit made the run run out of memory";
#endif
}

INSTANTIATE_TEST_SUITE_P(Runs, LowMemory,
                         ::testing::Values(Sweep{"Purge", "notes.txt void"}, Sweep{"Reduction", "job.cfg"}),
                         [](const ::testing::TestParamInfo<Sweep>& info) { return std::string(info.param.what); });

}  // namespace
