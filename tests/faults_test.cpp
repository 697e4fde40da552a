// Faults the executable must survive with nothing lost: a full disk (a
// file-size limit, which the program takes as one) under each file it
// writes, read-only files (also as root), directories where files are
// expected, a prefix naming a missing directory, input and output listing
// reaching one file, and kills at random moments of a large reduction.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/jobs.h"
#include "tests/proc_watch.h"
#include "tests/termination_line.h"

namespace {

namespace fs = std::filesystem;
using e2e::ConfigText;
using e2e::CrLf;
using e2e::ReadFile;
using e2e::RunOptions;
using e2e::RunPareline;
using e2e::RunResult;
using e2e::ScratchDir;
using e2e::StepJob;
using e2e::StepListing;
using e2e::WriteFile;

const std::string kHeaderFront = "  *-* Appended: ";
constexpr size_t kHeaderLength = 39;  // front, HH:MM, " On ", MM-DD-YYYY, " *-*"

// The error numbers of the records in an error log, each record checked by
// its form; a trailing piece that is no whole record is reported as -1.
std::vector<int> LoggedCodes(const std::string& log) {
  std::vector<int> codes;
  size_t at = 0;
  const std::string second = "Pareline Terminated w/ Error Code of ";
  while (at < log.size()) {
    size_t end1 = log.find("\r\n", at);
    size_t end2 = end1 == std::string::npos ? end1 : log.find("\r\n", end1 + 2);
    if (end2 == std::string::npos) {
      codes.push_back(-1);
      break;
    }
    std::string first = log.substr(at, end1 - at);
    std::string line = log.substr(end1 + 2, end2 - end1 - 2);
    bool form = first.size() == 28 && first.compare(0, 7, "=== On ") == 0 && e2e::IsDateText(first.substr(7, 10)) &&
                first.compare(17, 3, " @ ") == 0 && e2e::IsTimeText(first.substr(20)) &&
                line.compare(0, second.size(), second) == 0 && line.back() == ' ';
    codes.push_back(form ? std::stoi(line.substr(second.size())) : -1);
    at = end2 + 2;
  }
  return codes;
}

std::string TerminationText(int code) { return termination::Text(code); }

// True when `got` is `expected` cut anywhere, except that the header line's
// time and date (which depend on the minute of the run) are compared by form.
bool PrefixWithHeader(const std::string& got, const std::string& expected) {
  if (got.size() > expected.size()) return false;
  for (size_t i = 0; i < got.size(); ++i) {
    bool dated = i >= kHeaderFront.size() && i < kHeaderLength - 4;
    if (dated ? (isdigit(static_cast<unsigned char>(got[i])) != 0) !=
                    (isdigit(static_cast<unsigned char>(expected[i])) != 0)
              : got[i] != expected[i]) {
      return false;
    }
  }
  return true;
}

// The file in `dir` whose name matches `name` without regard to letter case.
fs::path Find(const fs::path& dir, const std::string& name) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (strcasecmp(entry.path().filename().c_str(), name.c_str()) == 0) return entry.path();
  }
  return dir / name;
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What a complete reduction of `listing` appends behind `earlier` (ended
// by an end-of-data byte or not), from a run in a directory of its own.
std::string CompleteAppend(const std::string& listing, const std::string& earlier) {
  ScratchDir dir;
  WriteFile(dir / "NIGHT.LST", listing);
  WriteFile(dir / "SHORT.LST", earlier);
  WriteFile(dir / "JOB.CFG", ConfigText(StepJob("night.lst", "short.lst", "NONE")));
  RunResult result = RunPareline(dir.path(), {"JOB.CFG"});
  EXPECT_EQ(result.exitCode, 0);
  std::string out = ReadFile(dir / "SHORT.LST");
  size_t kept = earlier.empty() || earlier.back() != '\x1a' ? earlier.size() : earlier.size() - 1;
  return out.substr(kept);
}

// A full disk while each file is written: the run ends with 61, the file
// holds its earlier contents and exactly the bytes the disk took, and every
// other file is as the run had left it.

class FullDisk : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(FullDisk, WhileWritingTheOutputListing) {
  const std::string listing = StepListing(400000);
  // Earlier contents with and without an end-of-data byte, which the new
  // text overwrites.
  for (std::string earlier : {std::string("earlier run\r\n"), std::string("earlier run\r\n\x1a")}) {
    SCOPED_TRACE(earlier.back() == '\x1a' ? "ending in 1Ah" : "plain");
    ScratchDir run;
    WriteFile(run / "NIGHT.LST", listing);
    WriteFile(run / "SHORT.LST", earlier);
    WriteFile(run / "JOB.CFG", ConfigText(StepJob("night.lst", "short.lst", "run.log")));
    const std::string complete = CompleteAppend(listing, earlier);
    const std::string kept = earlier.substr(0, earlier.find('\x1a'));
    // A limit that falls inside the first piece written out.
    const long limit = static_cast<long>(earlier.size()) + 5000;
    RunOptions options;
    options.args = {"JOB.CFG"};
    options.fileSizeLimit = limit;
    RunResult result = RunPareline(run.path(), options);
    EXPECT_EQ(result.exitCode, 61);
    EXPECT_NE(result.output.find(TerminationText(61)), std::string::npos) << result.output;
    std::string out = ReadFile(run / "SHORT.LST");
    ASSERT_EQ(out.size(), static_cast<size_t>(limit));
    EXPECT_EQ(out.substr(0, kept.size()), kept);
    EXPECT_TRUE(PrefixWithHeader(out.substr(kept.size()), complete));
    EXPECT_EQ(ReadFile(run / "NIGHT.LST"), listing);
    EXPECT_FALSE(fs::exists(Find(run.path(), "RUN.LOG")));
    EXPECT_EQ(LoggedCodes(ReadFile(run / "PARELINE.ERR")), std::vector<int>{61});
  }
}

TEST_F(FullDisk, WhileWritingTheRunLog) {
  const std::string listing = StepListing(600);
  std::string oldLog;
  while (oldLog.size() < 3000) oldLog += "=== an older record of the run log\r\n";
  WriteFile(dir / "NIGHT.LST", listing);
  WriteFile(dir / "RUN.LOG", oldLog);
  WriteFile(dir / "JOB.CFG", ConfigText(StepJob("night.lst", "short.lst", "run.log")));
  const std::string complete = CompleteAppend(listing, "");
  ASSERT_LT(complete.size(), oldLog.size());  // the output listing fits under the limit
  const long limit = static_cast<long>(oldLog.size()) + 20;
  RunOptions options;
  options.args = {"JOB.CFG"};
  options.fileSizeLimit = limit;
  RunResult result = RunPareline(dir.path(), options);
  EXPECT_EQ(result.exitCode, 61);
  // The panel was shown, the seconds were not.
  EXPECT_NE(result.output.find("Misc Stats:"), std::string::npos);
  EXPECT_EQ(result.output.find("Seconds"), std::string::npos);
  std::string log = ReadFile(dir / "RUN.LOG");
  ASSERT_EQ(log.size(), static_cast<size_t>(limit));
  EXPECT_EQ(log.substr(0, oldLog.size()), oldLog);
  // The first 20 bytes of the record: "===", the date, " @ ", the time begun.
  std::string taken = log.substr(oldLog.size());
  EXPECT_EQ(taken.substr(0, 3), "===");
  EXPECT_TRUE(e2e::IsDateText(taken.substr(3, 10))) << taken;
  EXPECT_EQ(taken.substr(13, 3), " @ ");
  std::string out = ReadFile(Find(dir.path(), "SHORT.LST"));
  EXPECT_TRUE(PrefixWithHeader(out, complete) && out.size() == complete.size()) << "the output listing is complete";
  EXPECT_EQ(LoggedCodes(ReadFile(dir / "PARELINE.ERR")), std::vector<int>{61});
}

// The error log takes part of its record; the ending starts over once with
// 61, whose own record finds the disk full at once. Both numbers reach the
// screen; the exit code is 61.
TEST_F(FullDisk, WhileWritingTheErrorLog) {
  // Long enough that the redirected standard output, under the same limit,
  // takes both termination lines.
  std::string oldLog;
  while (oldLog.size() < 4000)
    oldLog += CrLf({"=== On 01-02-2003 @ 04:05:06", "Pareline Terminated w/ Error Code of 53 "});
  WriteFile(dir / "PARELINE.ERR", oldLog);
  const long limit = static_cast<long>(oldLog.size()) + 10;
  RunOptions options;  // an empty tail: 101
  options.fileSizeLimit = limit;
  RunResult result = RunPareline(dir.path(), options);
  EXPECT_EQ(result.exitCode, 61);
  EXPECT_EQ(result.output,
            std::string(22, ' ') + TerminationText(101) + "\x07" + std::string(22, ' ') + TerminationText(61) + "\x07");
  std::string log = ReadFile(dir / "PARELINE.ERR");
  ASSERT_EQ(log.size(), static_cast<size_t>(limit));
  EXPECT_EQ(log.substr(0, oldLog.size()), oldLog);
  EXPECT_EQ(log.substr(oldLog.size(), 7), "=== On ");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"PARELINE.ERR"});
}

TEST_F(FullDisk, WhileWritingThePurgeTarget) {
  std::string old, purged;
  for (int n = 0; old.size() < 300000; ++n) {
    std::string line = "entry " + std::to_string(n) + (n % 4 == 0 ? " void" : " kept") + " of the notes\r\n";
    old += line;
    if (n % 4 != 0) purged += line;
  }
  WriteFile(dir / "NOTES.TXT", old);
  WriteFile(dir / "NOTES.BAK", "an older backup\r\n");
  const long limit = 100000;
  RunOptions options;
  options.args = {"NOTES.TXT VOID"};
  options.fileSizeLimit = limit;
  RunResult result = RunPareline(dir.path(), options);
  EXPECT_EQ(result.exitCode, 61);
  EXPECT_NE(result.output.find(TerminationText(61)), std::string::npos) << result.output;
  // The rewrite never took the target's name: the old contents keep it, and
  // the partial rewrite is gone. The older backup had made room already.
  EXPECT_TRUE(ReadFile(dir / "NOTES.TXT") == old);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"NOTES.TXT", "PARELINE.ERR"}));
  EXPECT_EQ(LoggedCodes(ReadFile(dir / "PARELINE.ERR")), std::vector<int>{61});
  // Run again with room on the disk, it completes from the old contents.
  result = RunPareline(dir.path(), {"NOTES.TXT VOID"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(ReadFile(dir / "NOTES.TXT") == purged);
  EXPECT_TRUE(ReadFile(dir / "NOTES.BAK") == old);
}

// Read-only files are refused with 75 before a byte is written, also when
// the tests run as root (whom the host would let write): the file service
// checks the mode bits itself.
TEST(ReadOnlyFile, RefusedWith75AndLeftAlone) {
  struct Case {
    const char* what;
    const char* readOnly;
    bool outputComplete;
  } cases[] = {{"output listing", "SHORT.LST", false}, {"run log", "RUN.LOG", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (geteuid() == 0 ? ", as root" : ""));
    ScratchDir dir;
    const std::string listing = StepListing(2000);
    WriteFile(dir / "NIGHT.LST", listing);
    WriteFile(dir / "JOB.CFG", ConfigText(StepJob("night.lst", "short.lst", "run.log")));
    const std::string earlier = "earlier contents\r\n";
    WriteFile(dir / c.readOnly, earlier);
    fs::permissions(dir / c.readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RunResult result = RunPareline(dir.path(), {"JOB.CFG"});
    EXPECT_EQ(result.exitCode, 75);
    EXPECT_EQ(ReadFile(dir / c.readOnly), earlier);
    EXPECT_EQ(fs::status(dir / c.readOnly).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(ReadFile(dir / "NIGHT.LST"), listing);
    if (c.outputComplete) {
      const std::string complete = CompleteAppend(listing, "");
      std::string out = ReadFile(Find(dir.path(), "SHORT.LST"));
      EXPECT_TRUE(PrefixWithHeader(out, complete) && out.size() == complete.size());
    }
    EXPECT_EQ(LoggedCodes(ReadFile(dir / "PARELINE.ERR")), std::vector<int>{75});
  }
}

// A directory where a file is expected: 75 (access refused), the directory
// left as it was, and whatever the run wrote before it kept.
TEST(DirectoryForAFile, RefusedWith75) {
  struct Case {
    const char* what;
    const char* directory;  // made a directory
    std::string tail;
    bool outputComplete;  // the output listing was written before the failure
  } cases[] = {
      {"input listing", "NIGHT.LST", "JOB.CFG", false},
      {"output listing", "SHORT.LST", "JOB.CFG", false},
      {"run log", "RUN.LOG", "JOB.CFG", true},
      {"configuration", "JOB.DIR", "JOB.DIR", false},
      {"purge target", "NOTES.TXT", "NOTES.TXT VOID", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string listing = StepListing(2000);
    if (std::string(c.directory) != "NIGHT.LST") WriteFile(dir / "NIGHT.LST", listing);
    WriteFile(dir / "JOB.CFG", ConfigText(StepJob("night.lst", "short.lst", "run.log")));
    fs::create_directory(dir / c.directory);
    WriteFile(dir / c.directory / "INSIDE.TXT", "kept\r\n");
    RunResult result = RunPareline(dir.path(), {c.tail});
    EXPECT_EQ(result.exitCode, 75);
    EXPECT_NE(result.output.find(TerminationText(75)), std::string::npos) << result.output;
    EXPECT_TRUE(fs::is_directory(dir / c.directory));
    EXPECT_EQ(Names(dir / c.directory), std::vector<std::string>{"INSIDE.TXT"});
    EXPECT_EQ(ReadFile(dir / c.directory / "INSIDE.TXT"), "kept\r\n");
    std::vector<std::string> expected = {"JOB.CFG", "PARELINE.ERR", c.directory};
    if (std::string(c.directory) != "NIGHT.LST") {
      expected.push_back("NIGHT.LST");
      EXPECT_EQ(ReadFile(dir / "NIGHT.LST"), listing);
    }
    if (c.outputComplete) {
      expected.push_back("SHORT.LST");
      const std::string complete = CompleteAppend(listing, "");
      std::string out = ReadFile(dir / "SHORT.LST");
      EXPECT_TRUE(PrefixWithHeader(out, complete) && out.size() == complete.size());
    }
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(Names(dir.path()), expected);
    EXPECT_EQ(LoggedCodes(ReadFile(dir / "PARELINE.ERR")), std::vector<int>{75});
  }
}

// The error log itself a directory: the ending starts over once with 75,
// then ends with it; nothing is written anywhere.
TEST(DirectoryForAFile, ErrorLogIsADirectory) {
  ScratchDir dir;
  fs::create_directory(dir / "PARELINE.ERR");
  RunResult result = RunPareline(dir.path(), std::vector<std::string>{});
  EXPECT_EQ(result.exitCode, 75);
  EXPECT_EQ(result.output,
            std::string(22, ' ') + TerminationText(101) + "\x07" + std::string(22, ' ') + TerminationText(75) + "\x07");
  EXPECT_TRUE(fs::is_directory(dir / "PARELINE.ERR"));
  EXPECT_TRUE(fs::is_empty(dir / "PARELINE.ERR"));
}

// A prefix naming a directory that does not exist: the configuration cannot
// be found (76), nor can the error log beside it; nothing is created.
TEST(MissingPrefixDirectory, EndsWith76AndCreatesNothing) {
  ScratchDir dir;
  WriteFile(dir / "NIGHT.LST", StepListing(2000));
  WriteFile(dir / "JOB.CFG", ConfigText(StepJob("night.lst", "short.lst", "run.log")));
  RunOptions options;
  options.args = {"JOB.CFG"};
  options.env = {{"PLN", "NODIR\\"}};
  RunResult result = RunPareline(dir.path(), options);
  EXPECT_EQ(result.exitCode, 76);
  EXPECT_NE(result.output.find(TerminationText(76)), std::string::npos) << result.output;
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"JOB.CFG", "NIGHT.LST"}));
}

// The output listing reaching the input listing through a hard link or a
// symbolic link: the append open refuses it with 55 and neither changes.
TEST(SameFileThroughLinks, EndsWith55AndChangesNeither) {
  for (bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    ScratchDir dir;
    const std::string listing = StepListing(2000);
    WriteFile(dir / "NIGHT.LST", listing);
    if (hard) {
      fs::create_hard_link(dir / "NIGHT.LST", dir / "SHORT.LST");
    } else {
      fs::create_symlink("NIGHT.LST", dir / "SHORT.LST");
    }
    WriteFile(dir / "JOB.CFG", ConfigText(StepJob("night.lst", "short.lst", "run.log")));
    RunResult result = RunPareline(dir.path(), {"JOB.CFG"});
    EXPECT_EQ(result.exitCode, 55);
    EXPECT_EQ(ReadFile(dir / "NIGHT.LST"), listing);
    EXPECT_EQ(ReadFile(dir / "SHORT.LST"), listing);
    EXPECT_EQ(fs::hard_link_count(dir / "NIGHT.LST"), hard ? 2u : 1u);
    EXPECT_FALSE(fs::exists(dir / "RUN.LOG"));
    EXPECT_EQ(LoggedCodes(ReadFile(dir / "PARELINE.ERR")), std::vector<int>{55});
  }
}

// An output listing on a device that refuses every write (/dev/full): the
// run ends with the device's error number, and the error log still gets its
// record, although the termination routine's close of every file meets the
// waiting bytes again.
TEST(RefusingDevice, AsOutputListingTheFailureIsStillLogged) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  const std::string listing = StepListing(2000);
  WriteFile(dir / "NIGHT.LST", listing);
  WriteFile(dir / "JOB.CFG", ConfigText(StepJob("night.lst", "/dev/full", "run.log")));
  RunResult result = RunPareline(dir.path(), {"JOB.CFG"});
  // A character device's failed write: 57 (27 is for a printer out of paper).
  EXPECT_EQ(result.exitCode, 57);
  EXPECT_EQ(LoggedCodes(ReadFile(dir / "PARELINE.ERR")), std::vector<int>{result.exitCode});
  EXPECT_EQ(ReadFile(dir / "NIGHT.LST"), listing);
  EXPECT_FALSE(fs::exists(dir / "RUN.LOG"));
}

// A reduction of a large listing killed at random moments (seeded, so a
// failure can be repeated): the input is unchanged; the output listing holds
// its earlier contents, up to the end-of-data byte that the append
// overwrites, followed by a cut of what a complete run appends; no error
// record is written. Kills of a purge are in purge_test.cpp.
TEST(KilledReduction, LosesNothingAtRandomMoments) {
  const std::string listing = StepListing(48u << 20);
  const std::string earlier = "an earlier run's line\r\n\x1a";
  const std::string kept = earlier.substr(0, earlier.size() - 1);
  ScratchDir shared;
  WriteFile(shared / "NIGHT.LST", listing);

  // A complete run: what it appends.
  const std::string complete = CompleteAppend(listing, earlier);
  ASSERT_GT(complete.size(), kHeaderLength);

  // Half the moments are amounts of the listing the run has read (between
  // two write-outs of the output listing too), half are sizes the output
  // listing has reached.
  const unsigned seed = 20240611;
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> read(0, static_cast<long long>(listing.size()) * 9 / 10);
  std::uniform_int_distribution<size_t> reached(1, complete.size() * 9 / 10);
  int landed = 0;
  const int kills = 8;
  for (int k = 0; k < kills; ++k) {
    bool byReading = k % 2 == 0;
    long long bytesRead = read(random);
    size_t size = reached(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", kill " + std::to_string(k) +
                 (byReading ? " past " + std::to_string(bytesRead) + " bytes read"
                            : " past " + std::to_string(size) + " bytes of output"));
    ScratchDir dir;
    fs::create_hard_link(shared / "NIGHT.LST", dir / "NIGHT.LST");
    WriteFile(dir / "SHORT.LST", earlier);
    WriteFile(dir / "JOB.CFG", ConfigText(StepJob("night.lst", "short.lst", "NONE")));
    const fs::path out = dir / "SHORT.LST";
    pid_t pid = e2e::StartPareline(dir.path(), "JOB.CFG");
    ASSERT_GE(pid, 0);
    int status = 0;
    bool ended = false;
    for (;;) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      struct stat info;
      if (byReading ? e2e::IoOf(pid).readBytes >= bytesRead
                    : stat(out.c_str(), &info) == 0 && static_cast<size_t>(info.st_size) >= kept.size() + size) {
        break;
      }
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    landed += killed;
    if (!killed) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    EXPECT_EQ(ReadFile(dir / "NIGHT.LST"), listing);
    std::string bytes = ReadFile(out);
    ASSERT_GE(bytes.size(), kept.size());
    EXPECT_EQ(bytes.substr(0, kept.size()), kept);
    std::string added = bytes.substr(kept.size());
    // The end-of-data byte goes only when new bytes stand in its place.
    EXPECT_FALSE(added.empty());
    if (added != "\x1a") {
      EXPECT_TRUE(PrefixWithHeader(added, complete)) << added.size() << " bytes added";
    }
    if (!killed) {
      EXPECT_EQ(added.size(), complete.size());
    }
    EXPECT_FALSE(fs::exists(dir / "PARELINE.ERR"));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"JOB.CFG", "NIGHT.LST", "SHORT.LST"}));
  }
  EXPECT_GE(landed, kills / 2) << "too few kills landed while the reduction ran";
}

}  // namespace
