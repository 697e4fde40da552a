// Runs that overlap: several runs appending to one output listing, one run
// log and the error log at once add whole records, each run's in one piece;
// a run that holds a file makes the next one wait; a purge overlapping a
// reduction that reads or appends to its target, or another purge of it,
// leaves every reader and writer the old contents whole or the new ones;
// purges whose targets are each other's backups end as if one ran after
// the other; a file another user holds makes a run wait, said on standard
// error, for as long as PARELINE_WAIT allows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/jobs.h"
#include "tests/lock_holder.h"
#include "tests/proc_watch.h"

namespace {

namespace fs = std::filesystem;
using e2e::CrLf;
using e2e::Holder;
using e2e::ReadFile;
using e2e::ScratchDir;
using e2e::SplitCrLf;
using e2e::StartPareline;
using e2e::StartWatched;
using e2e::WaitUntil;
using e2e::WatchedRun;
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
  return e2e::ConfigText(e2e::PlainJob(in, out, log, {"1", "40", "41", "80"}, {}, {"^^^"}));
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
  ASSERT_TRUE(WaitUntil([&] {
    feed = open((dir / "FEED.LST").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until the reader opens
    return feed >= 0 || waitpid(a, nullptr, WNOHANG) != 0;
  }));
  ASSERT_GE(feed, 0) << "the first run did not open its input";
  fcntl(feed, F_SETFL, 0);
  std::string half = CrLf(std::vector<std::string>(first.begin(), first.begin() + 25));
  ASSERT_EQ(write(feed, half.data(), half.size()), static_cast<ssize_t>(half.size()));
  ASSERT_TRUE(WaitUntil([&] { return Held(dir / "SHORT.LST"); })) << "the first run does not hold the listing";

  pid_t b = StartPareline(dir.path(), "B.CFG");
  ASSERT_TRUE(WaitUntil([&] { return SomeoneWaitsForALock(b); })) << "the second run does not wait";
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

// Waits, looking again at once, until `condition` holds or `purge` has
// ended; false when it ended first.
bool WhilePurgeRuns(pid_t purge, const std::function<bool()>& condition) {
  bool held = false;
  WaitUntil(
      [&] {
        held = condition();
        return held || e2e::HasEnded(purge);
      },
      std::chrono::seconds(30), std::chrono::microseconds(0));
  return held;
}

// True once `purge` has written `bytes` bytes; false when it ended first.
bool PurgeHasWritten(pid_t purge, long long bytes) {
  return WhilePurgeRuns(purge, [&] { return e2e::IoOf(purge).writtenBytes >= bytes; });
}

// Starts the runs of `tails` one after another while `purge` runs, the
// first once the purge has written `firstAt` bytes; returns their process
// ids.
std::vector<pid_t> StartWhileRunning(pid_t purge, const fs::path& dir, const std::vector<std::string>& tails,
                                     long long firstAt) {
  std::vector<pid_t> started;
  if (!PurgeHasWritten(purge, firstAt)) return started;
  for (const std::string& tail : tails) {
    if (e2e::HasEnded(purge)) break;
    started.push_back(StartPareline(dir, tail));
  }
  return started;
}

// A purge and reductions that read its target, started one after another
// while it runs, from moments further into it round by round: each
// reduction read the old contents whole or the new contents whole.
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
    // The first reader at an eighth of the writing more in each round.
    std::vector<pid_t> readers = StartWhileRunning(purge, dir.path(), tails,
                                                   static_cast<long long>(notes.withoutVoid.size() * round / 8));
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
    PurgeHasWritten(purge, static_cast<long long>(notes.withoutVoid.size() * round / 6));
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

// ---------------------------------------------------------------------------
// Purges whose targets are each other's backups.

// The lines of a small purge target, every third holding `pattern`.
std::string Target(const std::string& name, const std::string& pattern, bool purged) {
  std::string text;
  for (int n = 0; n < 60; ++n) {
    bool hit = n % 3 == 0;
    if (purged && hit) continue;
    text += name + " line " + std::to_string(n) + (hit ? " with " + pattern : std::string(" kept")) + "\r\n";
  }
  return text;
}

// X.TXT is also Y.BAK and Y.TXT is also X.BAK (hard links, or symbolic
// links from the backups' names), and both purges start at once: each one
// holds its target and wants its backup, which the other holds. Neither
// ever waits for the other for good, and they end as they would one after
// the other, in either order (the two orders give the same files): each
// target purged, each backup its old contents, no file left over.
TEST(CrossedPurges, NeverWaitForEachOtherAndEndAsOneAfterTheOther) {
  const int kRounds = 200;
  const std::string x = Target("X", "VOID", false), y = Target("Y", "DROP", false);
  for (bool symbolic : {false, true}) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::string(symbolic ? "symbolic" : "hard") + " links, round " + std::to_string(round));
      ScratchDir dir;
      WriteFile(dir / "X.TXT", x);
      WriteFile(dir / "Y.TXT", y);
      if (symbolic) {
        fs::create_symlink("X.TXT", dir / "Y.BAK");
        fs::create_symlink("Y.TXT", dir / "X.BAK");
      } else {
        fs::create_hard_link(dir / "X.TXT", dir / "Y.BAK");
        fs::create_hard_link(dir / "Y.TXT", dir / "X.BAK");
      }
      // A run that waits for ever is ended by its alarm, and fails here.
      pid_t first = StartPareline(dir.path(), "X.TXT VOID", 60);
      pid_t second = StartPareline(dir.path(), "Y.TXT DROP", 60);
      EXPECT_EQ(Wait(first), 0);
      EXPECT_EQ(Wait(second), 0);
      EXPECT_EQ(ReadFile(dir / "X.TXT"), Target("X", "VOID", true));
      EXPECT_EQ(ReadFile(dir / "X.BAK"), x);
      EXPECT_EQ(ReadFile(dir / "Y.TXT"), Target("Y", "DROP", true));
      EXPECT_EQ(ReadFile(dir / "Y.BAK"), y);
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"X.BAK", "X.TXT", "Y.BAK", "Y.TXT"}));
      if (HasFailure()) return;
    }
  }
}

// ---------------------------------------------------------------------------
// Files another process holds.

// Every regular file of `dir` with its bytes, the error log aside unless
// `withErrorLog`.
std::map<std::string, std::string> Files(const fs::path& dir, bool withErrorLog) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && (withErrorLog || name != "PARELINE.ERR")) files[name] = ReadFile(entry.path());
  }
  return files;
}

// The file another user holds, and the run that wants it.
enum class HeldFile { OutputListing, ErrorLog, PurgeTarget, OlderBackup };

struct HeldCase {
  const char* what;
  HeldFile file;
  const char* mode;  // of tests/programs/lock_holder.cpp
  bool waits;        // false: the lock does not stand in the run's way
  friend void PrintTo(const HeldCase& held, std::ostream* out) { *out << held.what; }
};

struct HeldSetting {
  std::string tail, held, name;  // the run, the host name held, its name on standard error
  int code;                      // how the run ends once it has the file
};

// Sets up `dir` for a run that wants `file`.
HeldSetting LayOut(const fs::path& dir, HeldFile file, bool writableByAll) {
  WriteFile(dir / "IN.LST", CrLf(MarkedLines("IN", 5)));
  WriteFile(dir / "J.CFG", Config("IN.LST", "OUT.LST", "NONE"));
  WriteFile(dir / "OUT.LST", "an earlier line\r\n");
  WriteFile(dir / "PARELINE.ERR", "an earlier record\r\n");
  WriteFile(dir / "NOTES.TXT", CrLf({"keep", "void", "keep too"}));
  WriteFile(dir / "NOTES.BAK", CrLf({"an older backup"}));
  HeldSetting setting;
  switch (file) {
    case HeldFile::OutputListing: setting = {"J.CFG", "OUT.LST", "OUT.LST", 0}; break;
    case HeldFile::ErrorLog: setting = {"MISSING.CFG", "PARELINE.ERR", "Pareline.ERR", 53}; break;
    case HeldFile::PurgeTarget: setting = {"NOTES.TXT VOID", "NOTES.TXT", "NOTES.TXT", 0}; break;
    case HeldFile::OlderBackup: setting = {"NOTES.TXT VOID", "NOTES.BAK", "NOTES.BAK", 0}; break;
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    fs::permissions(entry.path(), writableByAll ? fs::perms(0666) : fs::perms(0644));
  }
  // The user nobody reaches the files.
  fs::permissions(dir, fs::perms(0755));
  return setting;
}

class HeldByAnotherUser : public ::testing::TestWithParam<HeldCase> {};

// With PARELINE_WAIT=2 the run says that it waits, naming the file and the
// process that holds it, and ends with 70 after two seconds, the file (and
// every other) untouched but for the error log's record; without it, the
// run says the same and completes once the holder lets go.
TEST_P(HeldByAnotherUser, WaitIsSaidAndBounded) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hold the file as the user nobody";
  if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody";
  const HeldCase& held = GetParam();
  for (bool bounded : {true, false}) {
    SCOPED_TRACE(bounded ? "PARELINE_WAIT=2" : "no bound");
    ScratchDir dir;
    HeldSetting setting = LayOut(dir.path(), held.file, std::string(held.mode) == "lockf-write");
    const bool errorLog = held.file == HeldFile::ErrorLog;
    auto before = Files(dir.path(), errorLog);
    Holder holder;
    ASSERT_TRUE(holder.Hold(held.mode, dir / setting.held)) << "the holder does not hold " << setting.held;
    std::map<std::string, std::string> env;
    if (bounded) env["PARELINE_WAIT"] = "2";
    WatchedRun run = StartWatched(dir.path(), setting.tail, env);
    const std::string line = "pareline: " + setting.name + ": waiting for the lock held by process " +
                             std::to_string(holder.Pid()) + "\n";
    // A failing run says its own error first, then waits for the error log.
    const std::string failure = errorLog ? "pareline: MISSING.CFG: File not found (error 53)\n" : "";
    const std::string refusal = "pareline: " + setting.name + ": Permission denied (error 70)\n";
    if (!held.waits) {
      // Not in the way: the run completes as if nobody held the file.
      EXPECT_EQ(Wait(run.pid), setting.code);
      EXPECT_EQ(run.Errors(), "");
      fs::remove(run.errors);
      return;
    }
    if (bounded) {
      auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(Wait(run.pid), 70);
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900)) << "it did not wait";
      EXPECT_EQ(run.Errors(), failure + line + refusal);
      EXPECT_EQ(Files(dir.path(), errorLog), before) << "a file was touched";
      if (!errorLog) {
        EXPECT_EQ(ReadFile(dir / "PARELINE.ERR").substr(0, 19), "an earlier record\r\n");
        EXPECT_NE(ReadFile(dir / "PARELINE.ERR").find("Error Code of 70 \r\n"), std::string::npos);
      }
    } else {
      ASSERT_TRUE(WaitUntil([&] { return run.Errors() == failure + line; })) << run.Errors();
      EXPECT_EQ(waitpid(run.pid, nullptr, WNOHANG), 0) << "the run did not wait for the holder";
      EXPECT_EQ(Files(dir.path(), errorLog), before) << "a file was touched while the run waited";
      holder.LetGo();
      EXPECT_EQ(Wait(run.pid), setting.code);
      EXPECT_EQ(run.Errors(), failure + line);
      if (held.file == HeldFile::OutputListing) {
        EXPECT_EQ(Reduced(ReadFile(dir / "OUT.LST").substr(17)), CrLf(MarkedLines("IN", 5)));
      } else if (errorLog) {
        EXPECT_NE(ReadFile(dir / "PARELINE.ERR").find("Error Code of 53 \r\n"), std::string::npos);
      } else {
        EXPECT_EQ(ReadFile(dir / "NOTES.TXT"), CrLf({"keep", "keep too"}));
        EXPECT_EQ(ReadFile(dir / "NOTES.BAK"), CrLf({"keep", "void", "keep too"}));
      }
    }
    fs::remove(run.errors);
  }
}

const HeldCase kHeldCases[] = {
    {"OutputListingFlockShared", HeldFile::OutputListing, "flock-shared", true},
    {"OutputListingFlockExclusive", HeldFile::OutputListing, "flock-exclusive", true},
    {"OutputListingLockfRead", HeldFile::OutputListing, "lockf-read", true},
    {"ErrorLogFlockShared", HeldFile::ErrorLog, "flock-shared", true},
    {"ErrorLogFlockExclusive", HeldFile::ErrorLog, "flock-exclusive", true},
    {"ErrorLogLockfRead", HeldFile::ErrorLog, "lockf-read", true},
    {"PurgeTargetFlockShared", HeldFile::PurgeTarget, "flock-shared", true},
    {"PurgeTargetFlockExclusive", HeldFile::PurgeTarget, "flock-exclusive", true},
    {"PurgeTargetLockfWrite", HeldFile::PurgeTarget, "lockf-write", true},
    // The purge only reads its target: another reader's record lock is no
    // reason to wait.
    {"PurgeTargetLockfRead", HeldFile::PurgeTarget, "lockf-read", false},
    // The backup is the purge's second file: tried, let go with the target
    // and tried again after a pause, said and bounded the same way.
    {"OlderBackupFlockShared", HeldFile::OlderBackup, "flock-shared", true},
    {"OlderBackupLockfRead", HeldFile::OlderBackup, "lockf-read", true},
};
INSTANTIATE_TEST_SUITE_P(Overlap, HeldByAnotherUser, ::testing::ValuesIn(kHeldCases),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.what); });

// PARELINE_WAIT=0 gives up at once, without a word of waiting; a value that
// is no number of seconds ends the run with 5 before any file is opened,
// naming the variable on standard error.
TEST(LockWaitSetting, ZeroGivesUpAtOnceAndOtherValuesEndWith5) {
  ScratchDir dir;
  WriteFile(dir / "IN.LST", CrLf(MarkedLines("IN", 5)));
  WriteFile(dir / "J.CFG", Config("IN.LST", "OUT.LST", "NONE"));
  WriteFile(dir / "OUT.LST", "an earlier line\r\n");
  {
    int handle = open((dir / "OUT.LST").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(handle, LOCK_EX), 0);
    WatchedRun run = StartWatched(dir.path(), "J.CFG", {{"PARELINE_WAIT", "0"}});
    EXPECT_EQ(Wait(run.pid), 70);
    EXPECT_EQ(run.Errors(), "pareline: OUT.LST: Permission denied (error 70)\n") << "it said it was waiting";
    EXPECT_EQ(ReadFile(dir / "OUT.LST"), "an earlier line\r\n");
    close(handle);
    fs::remove(run.errors);
  }
  for (const std::string value : {"x", "-1", "1.5", " 2", "2 ", "+3", "31622401", "999999999999"}) {
    SCOPED_TRACE("PARELINE_WAIT=" + value);
    fs::remove(dir / "OUT.LST");
    WatchedRun run = StartWatched(dir.path(), "J.CFG", {{"PARELINE_WAIT", value}});
    EXPECT_EQ(Wait(run.pid), 5);
    EXPECT_EQ(run.Errors().rfind("pareline: PARELINE_WAIT: \"" + value + "\" is not a number of seconds", 0), 0u)
        << run.Errors();
    EXPECT_FALSE(fs::exists(dir / "OUT.LST")) << "the run went on to open its files";
    fs::remove(run.errors);
  }
  for (const std::string value : {"", "3", "31622400"}) {
    SCOPED_TRACE("PARELINE_WAIT=" + value);
    WatchedRun run = StartWatched(dir.path(), "J.CFG", {{"PARELINE_WAIT", value}});
    EXPECT_EQ(Wait(run.pid), 0);
    EXPECT_EQ(run.Errors(), "");
    fs::remove(run.errors);
  }
}

}  // namespace
