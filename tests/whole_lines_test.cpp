// Runs ended by a signal at many moments, chosen by how far their files have
// grown: a large reduction, a purge and a reduction that fails. Every file a
// run writes then ends at a line end, or at the end-of-data byte it had
// before, and the header of the next run's append starts a line of its own.
// (SIGKILL is left out: the kernel may stop a write to a file between two
// of its pages, which no writer can prevent.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/jobs.h"

namespace {

namespace fs = std::filesystem;
using e2e::ConfigText;
using e2e::CrLf;
using e2e::ReadFile;
using e2e::ScratchDir;
using e2e::StepJob;
using e2e::StepListing;
using e2e::WriteFile;

constexpr int kMoments = 20;
// The signals that end a run, taken in turn.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

const std::string kHeaderFront = "  *-* Appended: ";
constexpr size_t kHeaderLength = 41;  // with its CR LF

// An output listing from an earlier run, ending at its end-of-data byte.
const std::string kEarlier = "an earlier run's line\r\n\x1A";

bool EndsAtLineEnd(const std::string& bytes) {
  return bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
}

// `got` is the beginning of `expected`, the digits of the header's time and
// date aside.
bool BeginningOf(const std::string& got, const std::string& expected) {
  if (got.size() > expected.size()) return false;
  for (size_t i = 0; i < got.size(); ++i) {
    bool stamp = i >= kHeaderFront.size() && i < kHeaderLength - 6;
    if (stamp ? isdigit(static_cast<unsigned char>(got[i])) != isdigit(static_cast<unsigned char>(expected[i]))
              : got[i] != expected[i]) {
      return false;
    }
  }
  return true;
}

// The size of `file`, 0 when it is missing.
size_t SizeOf(const fs::path& file) {
  struct stat info;
  return stat(file.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
}

// Starts `pareline tail` in `dir`, waits until `file` there has grown to
// `size` bytes (or the run has ended), then sends `signal`. True when the
// signal ended the run; otherwise `exitCode` is the run's.
bool StopWhenGrown(const fs::path& dir, const std::string& tail, const fs::path& file, size_t size, int signal,
                   int& exitCode) {
  pid_t pid = e2e::StartPareline(dir, tail, 120);
  EXPECT_GE(pid, 0);
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (SizeOf(file) >= size) {
      kill(pid, signal);
      waitpid(pid, &status, 0);
      break;
    }
    sched_yield();
  }
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// What a complete reduction of `listing` appends to kEarlier (from the
// place of its end-of-data byte on), and its exit code.
std::string CompleteAppend(const std::string& listing, int expectedCode) {
  ScratchDir dir;
  WriteFile(dir / "NIGHT.LST", listing);
  WriteFile(dir / "SHORT.LST", kEarlier);
  WriteFile(dir / "JOB.CFG", ConfigText(StepJob("NIGHT.LST", "SHORT.LST", "RUN.LOG")));
  EXPECT_EQ(e2e::RunPareline(dir.path(), {"JOB.CFG"}).exitCode, expectedCode);
  return ReadFile(dir / "SHORT.LST").substr(kEarlier.size() - 1);
}

// Reductions stopped at kMoments sizes of their output listing; `listing`
// ends in a failure with `code` or completes (0).
void StopReductions(const std::string& listing, int code) {
  const std::string complete = CompleteAppend(listing, code);
  ASSERT_GT(complete.size(), 1000000u);
  const std::string kept = kEarlier.substr(0, kEarlier.size() - 1);
  const std::string oldErrors = "=== an older record\r\n\x1A";
  ScratchDir shared;
  WriteFile(shared / "NIGHT.LST", listing);
  int landed = 0;
  for (int k = 0; k < kMoments; ++k) {
    const size_t size = kept.size() + complete.size() * static_cast<size_t>(k + 1) / (kMoments + 1);
    const int signal = kSignals[k % 3];
    SCOPED_TRACE("moment " + std::to_string(k) + ": past " + std::to_string(size) + " bytes, signal " +
                 std::to_string(signal));
    ScratchDir dir;
    fs::create_hard_link(shared / "NIGHT.LST", dir / "NIGHT.LST");
    WriteFile(dir / "SHORT.LST", kEarlier);
    WriteFile(dir / "PARELINE.ERR", oldErrors);
    WriteFile(dir / "JOB.CFG", ConfigText(StepJob("NIGHT.LST", "SHORT.LST", "RUN.LOG")));
    int exitCode = -1;
    bool stopped = StopWhenGrown(dir.path(), "JOB.CFG", dir / "SHORT.LST", size, signal, exitCode);
    landed += stopped ? 1 : 0;
    if (!stopped) {
      EXPECT_EQ(exitCode, code);
    }

    // Every file ends at a line end or at its end-of-data byte.
    const std::string out = ReadFile(dir / "SHORT.LST");
    ASSERT_GE(out.size(), kept.size());
    EXPECT_TRUE(out == kEarlier || EndsAtLineEnd(out)) << out.size() << " bytes";
    EXPECT_TRUE(BeginningOf(out.substr(kept.size()), complete) || out == kEarlier);
    const std::string errors = ReadFile(dir / "PARELINE.ERR");
    EXPECT_TRUE(errors == oldErrors || EndsAtLineEnd(errors));
    if (fs::exists(dir / "RUN.LOG")) {
      EXPECT_TRUE(EndsAtLineEnd(ReadFile(dir / "RUN.LOG")));
    }

    // The next run's header starts a line of its own.
    WriteFile(dir / "TINY.LST", CrLf({"JOB000001 KEEP ** the next run"}));
    WriteFile(dir / "NEXT.CFG", ConfigText(StepJob("TINY.LST", "SHORT.LST", "RUN.LOG")));
    ASSERT_EQ(e2e::RunPareline(dir.path(), {"NEXT.CFG"}).exitCode, 0);
    const std::string after = ReadFile(dir / "SHORT.LST");
    const size_t header = after.rfind(kHeaderFront);
    ASSERT_NE(header, std::string::npos);
    EXPECT_GE(header, kept.size());
    EXPECT_EQ(after.substr(header - 2, 2), "\r\n");
  }
  EXPECT_GE(landed, kMoments / 2) << "too few signals reached a run that was still going";
}

TEST(StoppedRun, LargeReductionLeavesWholeLines) { StopReductions(StepListing(24u << 20), 0); }

// A line past the text limit near the end ends the run with 5, after most
// of the output is written.
TEST(StoppedRun, FailingReductionLeavesWholeLines) {
  std::string listing = StepListing(24u << 20);
  listing.insert(listing.size() - 2000, std::string(40000, 'x') + "\r\n");
  StopReductions(listing, 5);
}

// A purge stopped while it writes the new contents under the temporary
// name: the target still holds the old contents, and the unfinished new
// file ends at a line end; the next purge completes from the old contents.
TEST(StoppedRun, PurgeLeavesWholeLines) {
  std::string old, purged;
  for (int n = 0; old.size() < (24u << 20); ++n) {
    std::string line = (n % 3 == 0 ? "  void entry " : "  kept entry ") + std::to_string(n) +
                       " of a large listing, padded out to a usual length\r\n";
    old += line;
    if (n % 3 != 0) purged += line;
  }
  ScratchDir shared;
  WriteFile(shared / "BIG.TXT", old);
  int landed = 0;
  for (int k = 0; k < kMoments; ++k) {
    const size_t size = purged.size() * static_cast<size_t>(k + 1) / (kMoments + 1);
    const int signal = kSignals[k % 3];
    SCOPED_TRACE("moment " + std::to_string(k) + ": past " + std::to_string(size) + " bytes, signal " +
                 std::to_string(signal));
    ScratchDir dir;
    fs::copy_file(shared / "BIG.TXT", dir / "BIG.TXT");
    const fs::path unfinished = dir / ".BIG.TXT.pareline-new";
    int exitCode = -1;
    bool stopped = StopWhenGrown(dir.path(), "BIG.TXT VOID", unfinished, size, signal, exitCode);
    landed += stopped ? 1 : 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string bytes = ReadFile(entry.path());
      EXPECT_TRUE(bytes.empty() || EndsAtLineEnd(bytes)) << entry.path().filename() << ", " << bytes.size();
    }
    if (stopped) {
      EXPECT_TRUE(ReadFile(dir / "BIG.TXT") == old || ReadFile(dir / "BIG.BAK") == old);
    } else {
      EXPECT_EQ(exitCode, 0);
    }
    if (!stopped || ReadFile(dir / "BIG.TXT") != old) continue;
    ASSERT_EQ(e2e::RunPareline(dir.path(), {"BIG.TXT", "VOID"}).exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "BIG.TXT"), purged);
    EXPECT_FALSE(fs::exists(unfinished));
  }
  EXPECT_GE(landed, kMoments / 2) << "too few signals reached a purge that was still going";
}

}  // namespace
