// Reduction runs whose input listing is a FIFO and whose output listing is a
// pipe: the same lines, the same bytes before a failure and the same exit
// code as with regular files. Pipes and FIFOs whose reader leaves end the
// run with 57, and a FIFO with no reader yet is waited for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/jobs.h"
#include "tests/spawn.h"

namespace {

using e2e::MixedListing;
using e2e::ReadFile;
using e2e::ScratchDir;
using e2e::WriteFile;

// The job of these runs: columns 1-6 and 10-30, the filters DROP and ERR,
// the strip string "**", to `out` with the run log `log`.
std::string Config(const std::string& out = "OUT.LST", const std::string& log = "NONE") {
  return e2e::ConfigText(e2e::PlainJob("IN.LST", out, log, {"1", "6", "10", "30"}, {"DROP", "ERR"}, {"**"}));
}

// Writes `bytes` into the FIFO `path` in random pieces, from a child.
pid_t Feed(const std::string& path, const std::string& bytes, unsigned seed) {
  pid_t child = fork();
  if (child != 0) return child;
  std::mt19937 random(seed);
  int fd = open(path.c_str(), O_WRONLY);
  for (size_t at = 0; fd >= 0 && at < bytes.size();) {
    size_t size = std::min<size_t>(1 + random() % 9000, bytes.size() - at);
    if (write(fd, bytes.data() + at, size) != static_cast<ssize_t>(size)) _exit(3);
    at += size;
  }
  _exit(fd >= 0 ? 0 : 2);
}

// Copies what arrives on the FIFO `path` into the file `into`, from a child.
pid_t Collect(const std::string& path, const std::string& into) {
  pid_t child = fork();
  if (child != 0) return child;
  int in = open(path.c_str(), O_RDONLY);
  int out = open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char piece[65536];
  for (ssize_t got; in >= 0 && (got = read(in, piece, sizeof piece)) > 0;) {
    if (write(out, piece, static_cast<size_t>(got)) != got) _exit(3);
  }
  _exit(in >= 0 && out >= 0 ? 0 : 2);
}

bool EndedWell(pid_t child) {
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The output listing without its header line, which holds the time of day.
std::string BehindHeader(const std::string& bytes) {
  size_t end = bytes.find("\r\n");
  return end == std::string::npos ? bytes : bytes.substr(end + 2);
}

struct Outcome {
  int exitCode = -1;
  std::string output;  // the output listing behind its header
};

Outcome RunFromFiles(const std::string& listing) {
  ScratchDir dir;
  WriteFile(dir / "JOB.CFG", Config());
  WriteFile(dir / "IN.LST", listing);
  e2e::RunResult run = e2e::RunPareline(dir.path(), {"JOB.CFG"});
  return {run.exitCode, BehindHeader(ReadFile(dir / "OUT.LST"))};
}

Outcome RunThroughPipes(const std::string& listing, unsigned seed) {
  ScratchDir dir;
  WriteFile(dir / "JOB.CFG", Config());
  EXPECT_EQ(mkfifo((dir / "IN.LST").c_str(), 0600), 0);
  EXPECT_EQ(mkfifo((dir / "OUT.LST").c_str(), 0600), 0);
  pid_t feeder = Feed(dir / "IN.LST", listing, seed);
  pid_t collector = Collect(dir / "OUT.LST", dir / "OUT.GOT");
  e2e::RunResult run = e2e::RunPareline(dir.path(), {"JOB.CFG"});
  // A failed run stops reading: its feeder may then meet a closed pipe.
  bool fed = EndedWell(feeder);
  if (run.exitCode == 0) {
    EXPECT_TRUE(fed);
  }
  EXPECT_TRUE(EndedWell(collector));
  return {run.exitCode, BehindHeader(ReadFile(dir / "OUT.GOT"))};
}

TEST(PipeRun, FifoInputAndPipeOutputGiveTheLinesOfFiles) {
  for (unsigned seed : {1u, 2u, 3u}) {
    std::string listing = MixedListing(20000 * static_cast<int>(seed), seed);
    Outcome files = RunFromFiles(listing);
    Outcome pipes = RunThroughPipes(listing, seed);
    ASSERT_EQ(files.exitCode, 0);
    EXPECT_EQ(pipes.exitCode, 0);
    EXPECT_GT(files.output.size(), 100000u);
    EXPECT_EQ(pipes.output, files.output) << "seed " << seed;
  }
}

// A failure in the middle of the listing (a line past the text limit) ends
// the run with the same number, and the pipe holds the same lines before it.
TEST(PipeRun, FailureLeavesThePipeTheBytesOfAFile) {
  std::string listing = MixedListing(30000, 7) + std::string(40000, 'x') + "\r\n" + MixedListing(100, 8);
  Outcome files = RunFromFiles(listing);
  Outcome pipes = RunThroughPipes(listing, 7);
  EXPECT_EQ(files.exitCode, 5);
  EXPECT_EQ(pipes.exitCode, 5);
  EXPECT_GT(files.output.size(), 100000u);
  EXPECT_EQ(pipes.output, files.output);
}

// A NUL run of megabytes, spread over many pieces of the FIFO, is dropped as
// from a file.
TEST(PipeRun, NulRunsThroughAFifo) {
  std::string listing = MixedListing(2000, 9) + std::string(3 << 20, '\0') + "after the run **\r\n" +
                        MixedListing(2000, 10);
  Outcome files = RunFromFiles(listing);
  Outcome pipes = RunThroughPipes(listing, 9);
  ASSERT_EQ(files.exitCode, 0);
  EXPECT_EQ(pipes.exitCode, 0);
  EXPECT_NE(files.output.find("\r\nafter  run \r\n"), std::string::npos);
  EXPECT_EQ(pipes.output, files.output);
}

// ---- Pipes that end ------------------------------------------------------

// The codes of the records in an error log.
std::vector<int> LoggedCodes(const std::string& log) {
  std::vector<int> codes;
  const std::string mark = "Terminated w/ Error Code of ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    codes.push_back(std::stoi(log.substr(at + mark.size())));
  }
  return codes;
}

// `pareline JOB.CFG | head -c 300` with the output listing on standard
// output: once the reader has gone, the next write-out fails and the run
// ends through the trap with 57, recorded in the error log.
TEST(PipeEnd, HeadOfStandardOutputEndsTheRunWith57) {
  ScratchDir dir;
  WriteFile(dir / "JOB.CFG", Config("/DEV/STDOUT"));
  WriteFile(dir / "IN.LST", MixedListing(100000, 4));  // megabytes of kept lines
  e2e::RunResult whole = e2e::RunPareline(dir.path(), {"JOB.CFG"});
  ASSERT_EQ(whole.exitCode, 0);
  ASSERT_GT(whole.output.size(), 1000000u);
  std::filesystem::remove(dir / "PARELINE.ERR");

  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  pid_t pid = e2e::Spawn(dir.path(), {"JOB.CFG"}, e2e::kNull, fds[1], e2e::kNull);
  close(fds[1]);
  std::string head;
  char piece[300];
  while (head.size() < 300) {
    ssize_t got = read(fds[0], piece, 300 - head.size());
    if (got <= 0) break;
    head.append(piece, static_cast<size_t>(got));
  }
  close(fds[0]);
  EXPECT_EQ(e2e::Wait(pid), 57);
  EXPECT_EQ(head, whole.output.substr(0, 300).substr(0, head.size()));
  EXPECT_EQ(head.size(), 300u);
  EXPECT_EQ(LoggedCodes(ReadFile(dir / "PARELINE.ERR")), std::vector<int>{57});
}

// Holds the FIFO `path` as its only reader, with its buffer (made as large
// as the program makes the pipes it writes) full: a write to it waits until
// the holder reads or leaves.
int HoldFullFifo(const std::string& path) {
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  std::string junk(65536, 'j');
  while (write(fd, junk.data(), junk.size()) > 0) {
  }
  return fd;
}

// A FIFO as output listing, run log or error log whose reader takes a few
// bytes and leaves: the write-out that meets it fails, and the run ends
// with 57 without waiting for ever. The error log is the FIFO itself in the
// last case: the termination's second attempt does not wait for a reader
// that is gone, and the run ends with 57 all the same.
TEST(PipeEnd, FifoWhoseReaderLeavesEndsTheRunWith57) {
  struct Case {
    const char* name;
    std::string fifo;
    std::string args;
    bool holder;  // the reader holds a full pipe until the run waits in a write
  } cases[] = {
      {"output listing", "OUT.LST", "JOB.CFG", false},
      {"run log", "RUN.LOG", "JOB.CFG", true},
      {"error log", "PARELINE.ERR", "MISSING.CFG", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir / "JOB.CFG", Config("OUT.LST", "RUN.LOG"));
    // For the output listing, more than a full pipe of kept lines.
    WriteFile(dir / "IN.LST", MixedListing(c.holder ? 100 : 100000, 5));
    pid_t pid;
    if (c.holder) {
      int holder = HoldFullFifo(dir / c.fifo);
      pid = e2e::Spawn(dir.path(), {c.args}, e2e::kNull, e2e::kNull, e2e::kNull);
      ASSERT_TRUE(e2e::WaitForSystemCall(pid, {SYS_write}));
      char few[10];
      EXPECT_EQ(read(holder, few, sizeof few), 10);
      close(holder);
    } else {
      ASSERT_EQ(mkfifo((dir / c.fifo).c_str(), 0600), 0);
      pid = e2e::Spawn(dir.path(), {c.args}, e2e::kNull, e2e::kNull, e2e::kNull);
      int reader = open((dir / c.fifo).c_str(), O_RDONLY);
      char few[10];
      EXPECT_EQ(read(reader, few, sizeof few), 10);
      EXPECT_EQ(std::string(few, 10), "  *-* Appe");
      close(reader);
    }
    EXPECT_EQ(e2e::Wait(pid), 57);
    if (c.fifo != "PARELINE.ERR") {
      EXPECT_EQ(LoggedCodes(ReadFile(dir / "PARELINE.ERR")), std::vector<int>{57});
    }
  }
}

// A FIFO output listing that nobody reads yet: the run waits in its open,
// as a shell redirection does, and the reader that comes gets every line.
TEST(PipeEnd, FifoWithoutAReaderIsWaitedFor) {
  std::string listing = MixedListing(20000, 6);
  Outcome files = RunFromFiles(listing);
  ASSERT_EQ(files.exitCode, 0);
  ScratchDir dir;
  WriteFile(dir / "JOB.CFG", Config());
  WriteFile(dir / "IN.LST", listing);
  ASSERT_EQ(mkfifo((dir / "OUT.LST").c_str(), 0600), 0);
  pid_t pid = e2e::Spawn(dir.path(), {"JOB.CFG"}, e2e::kNull, e2e::kNull, e2e::kNull);
  std::vector<long> opens = {SYS_openat};
#ifdef SYS_open
  opens.push_back(SYS_open);
#endif
  EXPECT_TRUE(e2e::WaitForSystemCall(pid, opens)) << "the run did not wait for a reader";
  // Opened without waiting, so that a run that did not wait leaves an
  // empty pipe here instead of a test that waits for ever.
  int reader = open((dir / "OUT.LST").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
  std::string got = e2e::ReadAll(reader);
  close(reader);
  EXPECT_EQ(e2e::Wait(pid), 0);
  EXPECT_EQ(BehindHeader(got), files.output);
}

}  // namespace
