// A listing worked in pieces on several threads gives, byte for byte, what
// the one-thread run gives: the output listing, the run log, the purge's
// target and backup, the screen, the exit code and the error-log record.
//
// The program works a regular file in pieces from a few MiB on; the
// fault-injection build, left without a plan, is the program, and takes a
// small piece size from PARELINE_PIECE_SIZE, so that small listings are cut
// at every kind of line end.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/files/fifo_testing.h"
#include "tests/harness.h"
#include "tests/jobs.h"
#include "tests/termination_line.h"

namespace {

namespace fs = std::filesystem;
using e2e::CrLf;
using e2e::ReadFile;
using e2e::ScratchDir;
using e2e::WriteFile;

using Files = std::map<std::string, std::string>;

// A run's results, with the dates and times in them (and the seconds on
// the screen) made alike, so that two runs can be compared byte for byte.
struct Outcome {
  int exitCode = -1;
  std::string screen;
  std::string errors;  // standard error
  Files files;
  bool operator==(const Outcome&) const = default;
};

std::string Show(const std::string& bytes) {
  std::string text;
  for (char c : bytes.substr(0, 200)) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      text += c;
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", u);
      text += hex;
    }
  }
  return bytes.size() > 200 ? text + "... (" + std::to_string(bytes.size()) + " bytes)" : text;
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << "exit " << outcome.exitCode << ", screen " << Show(outcome.screen) << ", standard error "
      << Show(outcome.errors);
  for (const auto& [name, bytes] : outcome.files) out << "\n  " << name << ": " << Show(bytes);
  return out;
}

// Every digit of a MM-DD-YYYY date, an HH:MM[:SS] time and of the seconds
// the screen shows becomes 9.
std::string Stampless(std::string text) {
  auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  for (size_t at = 0; at < text.size(); ++at) {
    if (digit(at) && digit(at + 1) && (text[at + 2] == ':' || text[at + 2] == '-') && digit(at + 3) && digit(at + 4)) {
      for (size_t k = at; k < text.size() && (digit(k) || text[k] == ':' || text[k] == '-'); ++k) {
        if (digit(k)) text[k] = '9';
      }
    }
  }
  for (size_t at = text.find(" Seconds"); at != std::string::npos; at = text.find(" Seconds", at + 1)) {
    for (size_t k = at; k > 0 && digit(k - 1); --k) text[k - 1] = '9';
  }
  return text;
}

// How a run works its listing: the thread count (0: the program's own, all
// it may use) and the piece size (0: the program's own); and the line-end
// rules of the run, LF or the default.
struct Way {
  int threads = 1;
  size_t pieceSize = 0;
  bool unixLineEnds = false;
  bool lineByLine = false;  // every line read on its own, as the reference
};

std::string Describe(const Way& way) {
  return (way.threads == 0 ? std::string("all") : std::to_string(way.threads)) + " threads, pieces of " +
         (way.pieceSize == 0 ? std::string("the program's size") : std::to_string(way.pieceSize)) +
         (way.unixLineEnds ? ", PARELINE_EOL=LF" : "") + (way.lineByLine ? ", line by line" : "");
}

e2e::RunOptions OptionsFor(const Way& way, const std::string& tail) {
  e2e::RunOptions options;
  options.args = {tail};
  if (way.threads > 0) options.env["PARELINE_THREADS"] = std::to_string(way.threads);
  if (way.unixLineEnds) options.env["PARELINE_EOL"] = "LF";
  if (way.pieceSize > 0) {
    options.binary = PARELINE_FAULTS_BINARY;
    options.env["PARELINE_PIECE_SIZE"] = std::to_string(way.pieceSize);
  }
  if (way.lineByLine) {
    options.binary = PARELINE_FAULTS_BINARY;
    options.env["PARELINE_LINE_BY_LINE"] = "1";
  }
  return options;
}

Outcome Collect(const ScratchDir& dir, const e2e::RunResult& result) {
  Outcome outcome;
  outcome.exitCode = result.exitCode;
  outcome.screen = Stampless(result.output);
  outcome.errors = result.errors;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    outcome.files[entry.path().filename().string()] = Stampless(ReadFile(entry.path()));
  }
  return outcome;
}

Outcome RunWith(const Files& files, const std::string& tail, const Way& way) {
  ScratchDir dir;
  for (const auto& [name, bytes] : files) WriteFile(dir / name, bytes);
  return Collect(dir, e2e::RunPareline(dir.path(), OptionsFor(way, tail)));
}

// The ways a run is compared with the one-thread run in.
const std::vector<Way> kSmallPieces = {{2, 1},       {3, 7},        {7, 64},         {0, 300},     {2, 4096},
                                       {7, 1},       {3, 100000},   {1, 1},          {1, 300},     {2, 1, true},
                                       {7, 5, true}, {0, 64, true}, {3, 4096, true}, {1, 64, true}};

// Checks that every way gives the one-thread run's outcome under the same
// line-end rules; and, given `code`, that the one-thread run ends with it.
void ExpectSameAsOneThread(const Files& files, const std::string& tail, const std::vector<Way>& ways,
                           const std::string& what, int code = -1) {
  const Outcome one[2] = {RunWith(files, tail, Way{1, 0, false, true}), RunWith(files, tail, Way{1, 0, true, true})};
  if (code >= 0) {
    EXPECT_EQ(one[0].exitCode, code) << what;
  }
  for (const Way& way : ways) {
    EXPECT_EQ(RunWith(files, tail, way), one[way.unixLineEnds ? 1 : 0]) << what << ", " << Describe(way);
  }
}

// A listing rich in the reader's edges, whatever the piece size: CR LF and
// lone CR line ends, LF inside lines, LF runs followed by a CR, NUL runs,
// empty lines, separator lines (repeated and changing), lines the filters
// drop and lines they keep, with and without the strip markers.
std::string EdgeListing(unsigned seed, int count) {
  std::mt19937 random(seed);
  const char* const words[] = {"LOAD", "SORT", "ERR", "MERGE", "WARN", "PRINT", "**", "void", "Void", "COPY"};
  std::string text;
  for (int n = 0; n < count; ++n) {
    std::string line;
    switch (random() % 12) {
      case 0: line = "---------- PAGE " + std::to_string(random() % 3); break;
      case 1: line = ""; break;
      case 2: line = "A\n\n\rB"; break;
      case 3: line = std::string("X\0\0Y", 4) + std::string(random() % 40, '\0') + "Z"; break;
      case 4: line = "C\n"; break;
      default:
        line = std::to_string(1000 + n);
        for (unsigned k = random() % 8; k > 0; --k) line += std::string(" ") + words[random() % 10];
        break;
    }
    text += line;
    switch (random() % 6) {
      case 0: text += "\r"; break;
      case 1: text += std::string("\r\0", 2); break;
      default: text += "\r\n"; break;
    }
  }
  return text;
}

// The reduction of these tests: two spans, two filters, two strip strings.
std::string JobConfig(const std::vector<std::string>& spans = {"1", "4", "6", "30"}) {
  return e2e::ConfigText(e2e::PlainJob("NIGHT.LST", "SHORT.LST", "RUN.LOG", spans, {"ERR", "WARN"}, {"**", " Void"}));
}

Files ReductionFiles(const std::string& listing, const std::vector<std::string>& spans = {"1", "4", "6", "30"}) {
  return Files{{"JOB.CFG", JobConfig(spans)},
               {"NIGHT.LST", listing},
               {"SHORT.LST", "an earlier run\r\n"},
               {"RUN.LOG", "===an earlier record\r\n"}};
}

Files PurgeFiles(const std::string& target) { return Files{{"NOTES.TXT", target}, {"NOTES.BAK", "old backup\r\n"}}; }

TEST(Threads, AnInvalidThreadCountEndsTheRunWith5BeforeAnyFileIsOpened) {
  for (const char* value : {"0", "two", "-1", "100000"}) {
    ScratchDir dir;
    WriteFile(dir / "JOB.CFG", JobConfig());
    WriteFile(dir / "NIGHT.LST", "0001 LOAD\r\n");
    e2e::RunOptions options;
    options.args = {"JOB.CFG"};
    options.env["PARELINE_THREADS"] = value;
    e2e::RunResult result = e2e::RunPareline(dir.path(), options);
    EXPECT_EQ(result.exitCode, 5) << value;
    EXPECT_NE(result.output.find(termination::Text(5)), std::string::npos) << value;
    EXPECT_FALSE(fs::exists(dir / "SHORT.LST")) << value;
    EXPECT_FALSE(fs::exists(dir / "RUN.LOG")) << value;
    EXPECT_NE(ReadFile(dir / "PARELINE.ERR").find("Pareline Terminated w/ Error Code of 5 \r\n"), std::string::npos);
  }
}

TEST(Threads, ReductionOfEveryReaderEdgeIsTheOneThreadRun) {
  for (unsigned seed : {1u, 2u, 3u}) {
    ExpectSameAsOneThread(ReductionFiles(EdgeListing(seed, 400)), "JOB.CFG", kSmallPieces,
                          "seed " + std::to_string(seed), 0);
  }
}

TEST(Threads, PurgeOfEveryReaderEdgeIsTheOneThreadRun) {
  for (unsigned seed : {4u, 5u}) {
    ExpectSameAsOneThread(PurgeFiles(EdgeListing(seed, 400)), "NOTES.TXT void", kSmallPieces,
                          "seed " + std::to_string(seed), 0);
  }
}

// The end-of-data byte ends the data in whichever piece it falls; the
// output listing ends with it too (a later append overwrites it).
TEST(Threads, EndOfDataInTheFirstAndInALaterPiece) {
  const std::string listing = EdgeListing(6, 300);
  for (size_t at : {size_t{0}, size_t{5}, listing.size() / 2, listing.size() - 1}) {
    std::string marked = listing;
    marked.insert(at, "\x1A");
    ExpectSameAsOneThread(ReductionFiles(marked), "JOB.CFG", kSmallPieces, "1Ah at " + std::to_string(at));
    ExpectSameAsOneThread(PurgeFiles(marked), "NOTES.TXT void", kSmallPieces, "1Ah at " + std::to_string(at));
  }
}

// Separator lines passed on once per change, whichever piece the change
// and the line before it fall in.
TEST(Threads, SeparatorsChangingAtAndAcrossPieces) {
  std::string listing;
  const char* const pages[] = {"---------- PAGE 1", "---------- PAGE 1", "----------",
                               "---------- PAGE 2", "---------- PAGE 1", "---------- PAGE 1"};
  for (int round = 0; round < 40; ++round) {
    listing += CrLf({pages[round % 6], "0001 LOAD " + std::to_string(round)});
    if (round % 5 == 0) listing += CrLf({pages[(round + 1) % 6], pages[(round + 1) % 6]});
  }
  ExpectSameAsOneThread(ReductionFiles("----------\r\n" + listing), "JOB.CFG", kSmallPieces, "separators", 0);
}

// A line too long for a text value ends the run with 5 after every line
// before it is written, in the first, a middle and the last piece.
TEST(Threads, ALineTooLongInTheFirstAMiddleAndTheLastPiece) {
  const std::string tooLong = std::string(32768, 'x') + "\r\n";
  const std::string listing = EdgeListing(7, 200);
  for (size_t at : {size_t{0}, listing.find("\r\n", listing.size() / 2) + 2, listing.size()}) {
    std::string withLong = listing;
    withLong.insert(at, tooLong);
    const std::vector<Way> ways = {{2, 1}, {3, 512}, {7, 40000}, {0, 100}};
    ExpectSameAsOneThread(ReductionFiles(withLong), "JOB.CFG", ways, "too long at " + std::to_string(at), 5);
    ExpectSameAsOneThread(PurgeFiles(withLong), "NOTES.TXT void", ways, "too long at " + std::to_string(at), 5);
  }
}

// A span that starts below 1 fails on the first kept line, here far into
// the listing, behind lines that are all dropped or passed on.
TEST(Threads, ASpanErrorOnTheFirstKeptLineInALaterPiece) {
  std::string listing;
  for (int n = 0; n < 300; ++n) {
    listing += n % 3 == 0 ? "---------- PAGE " + std::to_string(n % 7) + "\r\n" : (n % 3 == 1 ? "\r\n" : "1 ERR\r\n");
  }
  listing += "0001 LOAD kept\r\n0002 LOAD kept\r\n";
  ExpectSameAsOneThread(ReductionFiles(listing, {"-3", "-3", "6", "30"}), "JOB.CFG", kSmallPieces, "span error", 5);
}

TEST(Threads, EmptyListingsNoLinesAndASingleLine) {
  const std::string cases[] = {"",
                               "\x1A",
                               "\x1A"
                               "0001 LOAD\r\n",
                               "0001 LOAD",
                               "0001 LOAD\r\n",
                               "\r\n\r\n\r\n",
                               std::string("\0\0\0", 3),
                               "---------- PAGE 1\r\n"};
  for (const std::string& listing : cases) {
    ExpectSameAsOneThread(ReductionFiles(listing), "JOB.CFG", kSmallPieces, "listing " + Show(listing));
    ExpectSameAsOneThread(PurgeFiles(listing), "NOTES.TXT void", kSmallPieces, "target " + Show(listing));
  }
}

// A listing with Unix line ends, of some MiB: read by the default rules it
// is one line too long, and it is named on standard error, as on one thread;
// read by the LF rules, its lines are the one-thread run's.
TEST(Threads, ALargeListingWithUnixLineEnds) {
  std::string listing;
  for (unsigned seed = 30; listing.size() < (6u << 20); ++seed) {
    std::string part = EdgeListing(seed, 20000);
    for (size_t at = 0; (at = part.find("\r\n", at)) != std::string::npos;) part.erase(at, 1);
    listing += part;
  }
  const std::vector<Way> ways = {{1, 0}, {2, 0}, {7, 0}, {0, 0}, {1, 0, true}, {3, 0, true}, {0, 0, true}};
  ExpectSameAsOneThread(ReductionFiles(listing), "JOB.CFG", ways, "reduction");
  ExpectSameAsOneThread(PurgeFiles(listing), "NOTES.TXT void", ways, "purge");
  EXPECT_NE(RunWith(ReductionFiles(listing), "JOB.CFG", Way{0, 0}).errors.find("NIGHT.LST: Unix (LF) line ends"),
            std::string::npos);
}

// A listing of some MiB, the program's own piece size: every thread count
// writes the one-thread bytes.
TEST(Threads, LargeListingsAtTheProgramsPieceSize) {
  std::string listing;
  for (unsigned seed = 10; listing.size() < (9u << 20); ++seed) listing += EdgeListing(seed, 20000);
  const std::vector<Way> ways = {{1, 0}, {2, 0}, {3, 0}, {7, 0}, {0, 0}};
  ExpectSameAsOneThread(ReductionFiles(listing), "JOB.CFG", ways, "reduction", 0);
  ExpectSameAsOneThread(PurgeFiles(listing), "NOTES.TXT void", ways, "purge", 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The peak resident memory of a run of the program in `dir` with `threads`
// (0: all it may use), in KiB, from its resource use.
long PeakKib(const ScratchDir& dir, const std::string& tail, int threads) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    if (threads > 0) setenv("PARELINE_THREADS", std::to_string(threads).c_str(), 1);
    if (threads == 0) unsetenv("PARELINE_THREADS");
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execl(PARELINE_BINARY, PARELINE_BINARY, tail.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return usage.ru_maxrss;
}

// The pieces in flight are bounded whatever the thread count: a run keeps
// under 64 MiB at every count up to the highest, on a listing of a few tens
// of MiB whose every line is kept (so that every piece's output is full),
// and a listing four times as long takes no more.
TEST(Threads, MemoryStaysBoundedAtAnyThreadCount) {
  std::string listing;
  for (int n = 0; listing.size() < (12u << 20); ++n) {
    listing += std::to_string(100000 + n) + " LOAD ALPHA OK and a tail of text that is kept whole\r\n";
  }
  ScratchDir dir;
  WriteFile(dir / "JOB.CFG", e2e::ConfigText(e2e::PlainJob("NIGHT.LST", "SHORT.LST", "NONE", {"1", "200", "1", "200"},
                                                           {"NONE OF THESE"}, {})));
  WriteFile(dir / "NIGHT.LST", listing);
  long small = 0;
  for (int threads : {1, 2, 15, 0, 1024}) {
    fs::remove(dir / "SHORT.LST");
    long peak = PeakKib(dir, "JOB.CFG", threads);
    EXPECT_LT(peak, 64 * 1024) << threads << " threads";
    small = std::max(small, peak);
  }
  WriteFile(dir / "NIGHT.LST", listing + listing + listing + listing);
  for (int threads : {0, 1024}) {
    fs::remove(dir / "SHORT.LST");
    EXPECT_LT(PeakKib(dir, "JOB.CFG", threads), small + 2048) << threads << " threads, a listing four times as long";
  }
}
#endif

// A listing read through a FIFO whose writer hands it over in random
// pieces is worked in pieces as it comes.
TEST(Threads, AFifoFedInRandomPieces) {
  std::mt19937 random(20261226);
  const std::string listing = EdgeListing(8, 3000);
  auto run = [&](const Way& way) {
    ScratchDir dir;
    Files files = ReductionFiles("");
    files.erase("NIGHT.LST");
    for (const auto& [name, bytes] : files) WriteFile(dir / name, bytes);
    EXPECT_EQ(mkfifo((dir / "NIGHT.LST").c_str(), 0600), 0);
    std::vector<size_t> pieces;
    for (size_t at = 0; at < listing.size(); at += pieces.back()) pieces.push_back(1 + random() % 3000);
    pid_t feeder = fifo_testing::FeedFifo((dir / "NIGHT.LST").string(), listing, pieces);
    Outcome outcome = Collect(dir, e2e::RunPareline(dir.path(), OptionsFor(way, "JOB.CFG")));
    EXPECT_TRUE(fifo_testing::FedWhole(feeder));
    return outcome;
  };
  const Outcome one = run(Way{1, 0});
  EXPECT_EQ(one.exitCode, 0);
  for (const Way& way : std::vector<Way>{{2, 0}, {7, 0}, {0, 0}, {3, 50}, {7, 1000}}) {
    EXPECT_EQ(run(way), one) << Describe(way);
  }
}

}  // namespace
