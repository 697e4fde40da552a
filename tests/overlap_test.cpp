// Runs that overlap: several runs appending to one output listing, one run
// log and the error log at once add whole records, each run's in one piece;
// a run that holds a file makes the next one wait; a purge overlapping a
// reduction that reads or appends to its target, or another purge of it,
// leaves every reader and writer the old contents whole or the new ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::CrLf;
using e2e::ReadFile;
using e2e::ScratchDir;
using e2e::SplitCrLf;
using e2e::StartPareline;
using e2e::WriteFile;

const std::string kHeaderFront = "  *-* Appended: ";

// The exit code of `pid`, once it has ended; -1 when a signal ended it.
int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A configuration that keeps columns 1-80 of every line (no filter; a
// strip string no line holds).
std::string Config(const std::string& in, const std::string& out, const std::string& log) {
  return CrLf({in, out, log, "1", "40", "41", "80", "@^^^"});
}

// `count` lines, each marked with `marker` and its number.
std::vector<std::string> MarkedLines(const std::string& marker, int count) {
  std::vector<std::string> lines;
  for (int n = 0; n < count; ++n) lines.push_back(marker + " line " + std::to_string(100000 + n) + " of its run");
  return lines;
}

bool IsHeader(const std::string& line) {
  return line.size() == 39 && line.compare(0, kHeaderFront.size(), kHeaderFront) == 0 &&
         line.compare(21, 4, " On ") == 0 && e2e::IsDateText(line.substr(25, 10)) && line.compare(35, 4, " *-*") == 0;
}

// The output listing as blocks: each header with the lines up to the next
// one. Lines in front of the first header are a block without one.
std::vector<std::vector<std::string>> Blocks(const std::string& listing) {
  std::vector<std::vector<std::string>> blocks;
  for (const std::string& line : SplitCrLf(listing)) {
    if (IsHeader(line) || blocks.empty()) blocks.emplace_back();
    blocks.back().push_back(line);
  }
  return blocks;
}

// Many runs at once, again and again: reductions that complete and
// reductions that fail once their output is written (their run log is a
// directory: 75), each run with lines of its own, all appending to one
// output listing, the ones that complete to one run log, the others to the
// error log. Every header and line is there once, whole, each run's lines
// in one piece behind its header; every record is whole.
TEST(OverlappingAppends, EveryRecordWholeAndEachRunInOnePiece) {
  const int kRuns = 10;      // of each kind
  const int kLines = 20000;  // several write-outs of the output listing per run
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    fs::create_directory(dir / "LOGDIR");
    std::map<std::string, std::vector<std::string>> expected;  // marker: its lines
    for (int r = 0; r < 2 * kRuns; ++r) {
      std::string marker = (r < kRuns ? "OK" : "NO") + std::to_string(10 + r);
      expected[marker] = MarkedLines(marker, kLines);
      WriteFile(dir / (marker + ".LST"), CrLf(expected[marker]));
      WriteFile(dir / (marker + ".CFG"), Config(marker + ".LST", "SHORT.LST", r < kRuns ? "RUN.LOG" : "LOGDIR"));
    }
    std::vector<std::pair<std::string, pid_t>> runs;
    for (const auto& [marker, lines] : expected) runs.emplace_back(marker, StartPareline(dir.path(), marker + ".CFG"));
    for (const auto& [marker, pid] : runs) {
      EXPECT_EQ(Wait(pid), marker.compare(0, 2, "OK") == 0 ? 0 : 75) << marker;
    }

    // The output listing: one block per run, whole.
    std::set<std::string> seen;
    for (const std::vector<std::string>& block : Blocks(ReadFile(dir / "SHORT.LST"))) {
      ASSERT_TRUE(IsHeader(block[0])) << "lines before the first header: " << block[0];
      ASSERT_GE(block.size(), 2u) << "a header without lines";
      std::string marker = block[1].substr(0, 4);
      ASSERT_TRUE(expected.count(marker)) << "a spliced line: " << block[1];
      EXPECT_TRUE(seen.insert(marker).second) << marker << " appears twice";
      std::vector<std::string> lines(block.begin() + 1, block.end());
      EXPECT_TRUE(lines == expected[marker]) << marker << " is not whole and in one piece";
    }
    EXPECT_EQ(seen.size(), expected.size());

    // The run log: a whole three-line record for each run that completed.
    std::vector<std::string> log = SplitCrLf(ReadFile(dir / "RUN.LOG"));
    ASSERT_EQ(log.size(), 3u * kRuns);
    std::set<std::string> logged;
    for (size_t at = 0; at < log.size(); at += 3) {
      EXPECT_EQ(log[at].substr(0, 3), "===");
      EXPECT_TRUE(e2e::IsDateText(log[at].substr(3, 10))) << log[at];
      EXPECT_TRUE(e2e::IsTimeText(log[at].substr(16))) << log[at];
      std::string in = log[at + 1];
      EXPECT_EQ(in.substr(0, 9), " InFile: ") << in;
      logged.insert(in.substr(9, 4));
      EXPECT_EQ(in.substr(13), ".LST " + std::to_string(kLines) + " Lines  " +
                                   std::to_string(kLines * expected.begin()->second[0].size()) + "  Bytes");
      EXPECT_EQ(log[at + 2].substr(0, 19), "OutFile: SHORT.LST ") << log[at + 2];
    }
    for (const auto& [marker, lines] : expected) {
      EXPECT_EQ(logged.count(marker), marker.compare(0, 2, "OK") == 0 ? 1u : 0u) << marker;
    }

    // The error log: a whole two-line record for each run that failed.
    std::vector<std::string> errors = SplitCrLf(ReadFile(dir / "PARELINE.ERR"));
    ASSERT_EQ(errors.size(), 2u * kRuns);
    for (size_t at = 0; at < errors.size(); at += 2) {
      EXPECT_EQ(errors[at].substr(0, 7), "=== On ") << errors[at];
      EXPECT_TRUE(e2e::IsTimeText(errors[at].substr(20))) << errors[at];
      EXPECT_EQ(errors[at + 1], "Pareline Terminated w/ Error Code of 75 ");
    }
  }
}

// True when a process waits for a lock (a blocked entry in /proc/locks).
bool SomeoneWaitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, arrow;
    fields >> number >> arrow;
    if (arrow == "->" && line.find(" " + std::to_string(pid) + " ") != std::string::npos) return true;
  }
  return false;
}

// True when another open file holds `file`'s lock.
bool Held(const fs::path& file) {
  int handle = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return false;
  bool held = flock(handle, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(handle);
  return held;
}

template <typename Condition>
bool WaitFor(Condition condition) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A run holds the output listing from its open to its close: here its
// input is a FIFO fed later, so it holds the listing while it waits for
// lines; a second run appending to the listing waits for it, and its
// records follow the first run's.
TEST(OverlappingAppends, SecondRunWaitsForTheFirstToClose) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "FEED.LST").c_str(), 0644), 0);
  std::vector<std::string> first = MarkedLines("AAAA", 50), second = MarkedLines("BBBB", 50);
  WriteFile(dir / "B.LST", CrLf(second));
  WriteFile(dir / "A.CFG", Config("FEED.LST", "SHORT.LST", "RUN.LOG"));
  WriteFile(dir / "B.CFG", Config("B.LST", "SHORT.LST", "RUN.LOG"));
  WriteFile(dir / "SHORT.LST", "an earlier line\r\n");

  pid_t a = StartPareline(dir.path(), "A.CFG");
  int feed = -1;
  ASSERT_TRUE(WaitFor([&] {
    feed = open((dir / "FEED.LST").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until the reader opens
    return feed >= 0 || waitpid(a, nullptr, WNOHANG) != 0;
  }));
  ASSERT_GE(feed, 0) << "the first run did not open its input";
  fcntl(feed, F_SETFL, 0);
  std::string half = CrLf(std::vector<std::string>(first.begin(), first.begin() + 25));
  ASSERT_EQ(write(feed, half.data(), half.size()), static_cast<ssize_t>(half.size()));
  ASSERT_TRUE(WaitFor([&] { return Held(dir / "SHORT.LST"); })) << "the first run does not hold the listing";

  pid_t b = StartPareline(dir.path(), "B.CFG");
  ASSERT_TRUE(WaitFor([&] { return SomeoneWaitsForALock(b); })) << "the second run does not wait";
  EXPECT_EQ(waitpid(b, nullptr, WNOHANG), 0) << "the second run ended while the first held the listing";

  std::string rest = CrLf(std::vector<std::string>(first.begin() + 25, first.end()));
  ASSERT_EQ(write(feed, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  close(feed);
  EXPECT_EQ(Wait(a), 0);
  EXPECT_EQ(Wait(b), 0);

  auto blocks = Blocks(ReadFile(dir / "SHORT.LST"));
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], std::vector<std::string>{"an earlier line"});
  EXPECT_EQ(std::vector<std::string>(blocks[1].begin() + 1, blocks[1].end()), first);
  EXPECT_EQ(std::vector<std::string>(blocks[2].begin() + 1, blocks[2].end()), second);
  // The run log is opened after the listing is closed: its two records may
  // come in either order, each whole.
  std::vector<std::string> log = SplitCrLf(ReadFile(dir / "RUN.LOG"));
  ASSERT_EQ(log.size(), 6u);
  std::set<std::string> inputs = {log[1], log[4]};
  EXPECT_EQ(inputs,
            (std::set<std::string>{" InFile: FEED.LST 50 Lines  1350  Bytes", " InFile: B.LST 50 Lines  1350  Bytes"}));
}

// The purge's target and what is left of it: every line holds its number,
// every third also the pattern (and every fifth, for the second purge, a
// second one). Lines are at most 80 characters, so a reduction with the
// configuration above passes them on unchanged.
struct Notes {
  std::string old, withoutVoid, withoutDrop, withoutBoth;
  explicit Notes(size_t bytes) {
    for (int n = 0; old.size() < bytes; ++n) {
      bool isVoid = n % 3 == 0, isDrop = n % 5 == 0;
      std::string line = "note " + std::to_string(n) + (isVoid ? " void" : " kept") + (isDrop ? " drop" : " stay") +
                         " of the file purged while others use it\r\n";
      old += line;
      if (!isVoid) withoutVoid += line;
      if (!isDrop) withoutDrop += line;
      if (!isVoid && !isDrop) withoutBoth += line;
    }
  }
};

// The lines a reduction appended to an empty output listing, behind its header.
std::string Reduced(const std::string& output) {
  size_t end = output.find("\r\n");
  if (end == std::string::npos || !IsHeader(output.substr(0, end))) return "<no header> " + output.substr(0, 80);
  return output.substr(end + 2);
}

// Starts the runs of `tails`, one every `gap`, while `purge` runs; returns
// their process ids.
std::vector<pid_t> StartWhileRunning(pid_t purge, const fs::path& dir, const std::vector<std::string>& tails,
                                     std::chrono::microseconds gap) {
  std::vector<pid_t> started;
  for (const std::string& tail : tails) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(purge), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) break;
    started.push_back(StartPareline(dir, tail));
    std::this_thread::sleep_for(gap);
  }
  return started;
}

// A purge and reductions that read its target, started one after another
// while it runs: each reduction read the old contents whole or the new
// contents whole.
TEST(OverlappingPurge, ReadersSeeOldOrNewWhole) {
  const Notes notes(16u << 20);
  const int kReaders = 12;
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    WriteFile(dir / "NOTES.TXT", notes.old);
    std::vector<std::string> tails;
    for (int r = 0; r < kReaders; ++r) {
      WriteFile(dir / ("R" + std::to_string(r) + ".CFG"),
                Config("NOTES.TXT", "OUT" + std::to_string(r) + ".LST", "NONE"));
      tails.push_back("R" + std::to_string(r) + ".CFG");
    }
    pid_t purge = StartPareline(dir.path(), "NOTES.TXT VOID");
    std::vector<pid_t> readers = StartWhileRunning(purge, dir.path(), tails,
                                                   std::chrono::microseconds(500 + 1000 * round));
    EXPECT_EQ(Wait(purge), 0);
    for (pid_t reader : readers) EXPECT_EQ(Wait(reader), 0);
    EXPECT_TRUE(ReadFile(dir / "NOTES.TXT") == notes.withoutVoid);
    EXPECT_TRUE(ReadFile(dir / "NOTES.BAK") == notes.old);
    for (size_t r = 0; r < readers.size(); ++r) {
      std::string read = Reduced(ReadFile(dir / ("OUT" + std::to_string(r) + ".LST")));
      bool old = read == notes.old, purged = read == notes.withoutVoid;
      EXPECT_TRUE(old || purged) << "reader " << r << " read " << read.size() << " bytes, neither version whole";
      sawOld += old;
      sawNew += purged;
    }
  }
  std::cout << "readers that read the old contents: " << sawOld << ", the new: " << sawNew << "\n";
  EXPECT_GT(sawOld, 0) << "no reader overlapped the purge";
}

// A purge and a reduction appending to its target, started at moments of
// the purge: the appended records are whole in the purged target, and the
// backup is the old contents, with or without them.
TEST(OverlappingPurge, AppendToTheTargetIsKeptWhole) {
  const Notes notes(16u << 20);
  const std::vector<std::string> added = MarkedLines("MORE", 3000);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    WriteFile(dir / "NOTES.TXT", notes.old);
    WriteFile(dir / "MORE.LST", CrLf(added));
    WriteFile(dir / "MORE.CFG", Config("MORE.LST", "NOTES.TXT", "NONE"));
    pid_t purge = StartPareline(dir.path(), "NOTES.TXT VOID");
    std::this_thread::sleep_for(std::chrono::microseconds(3000 * round));
    pid_t append = StartPareline(dir.path(), "MORE.CFG");
    EXPECT_EQ(Wait(purge), 0);
    EXPECT_EQ(Wait(append), 0);
    std::string target = ReadFile(dir / "NOTES.TXT");
    ASSERT_GE(target.size(), notes.withoutVoid.size());
    EXPECT_TRUE(target.compare(0, notes.withoutVoid.size(), notes.withoutVoid) == 0);
    std::string appended = target.substr(notes.withoutVoid.size());
    EXPECT_EQ(Reduced(appended), CrLf(added));
    std::string backup = ReadFile(dir / "NOTES.BAK");
    EXPECT_TRUE(backup == notes.old || backup == notes.old + appended) << backup.size() << " bytes";
  }
}

// Two purges of one file with two patterns, started together: the second
// works on the first one's result, so the target lacks the lines of both
// and the backup is the result of one of them; no file is left over.
TEST(OverlappingPurge, TwoPurgesOneAfterTheOther) {
  const Notes notes(4u << 20);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    WriteFile(dir / "NOTES.TXT", notes.old);
    WriteFile(dir / "NOTES.BAK", "an older backup\r\n");
    pid_t first = StartPareline(dir.path(), "NOTES.TXT VOID");
    pid_t second = StartPareline(dir.path(), "NOTES.TXT DROP");
    EXPECT_EQ(Wait(first), 0);
    EXPECT_EQ(Wait(second), 0);
    EXPECT_TRUE(ReadFile(dir / "NOTES.TXT") == notes.withoutBoth);
    std::string backup = ReadFile(dir / "NOTES.BAK");
    EXPECT_TRUE(backup == notes.withoutVoid || backup == notes.withoutDrop) << backup.size() << " bytes";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NOTES.BAK", "NOTES.TXT"}));
  }
}

}  // namespace
