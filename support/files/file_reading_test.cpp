#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "support/base/run_settings_testing.h"
#include "support/base/testing.h"
#include "support/files/files_testing.h"
#include "support/vector/vector_width.h"

namespace {

using files_testing::FedWhole;
using files_testing::FeedFifo;
using files_testing::FilesTest;
using files_testing::WriteBytes;

using Lines = std::vector<std::string>;

// Reads every line of `file` (opened as number 2), checking the end-of-file
// test before and after each line and that it never consumes data.
Lines ReadAll(const std::string& file) {
  Lines lines;
  OpenFile(file, 2, FileMode::Input);
  for (int guard = 0; guard < 100000; ++guard) {
    bool end = AtEndOfFile(2);
    EXPECT_EQ(AtEndOfFile(2), end);
    if (end) break;
    lines.emplace_back(ReadLine(2));
  }
  EXPECT_EQ(RaisedBy([] { ReadLine(2); }), 62);
  EXPECT_TRUE(AtEndOfFile(2));
  CloseFiles({2});
  return lines;
}

bool UnixLineEnds() { return CurrentRunSettings().lineEnds == LineEnds::Lf; }

// The byte that ends a line by the run's line ends.
char LineEndByte() { return UnixLineEnds() ? '\n' : '\r'; }

// The byte rules of Unix line ends read literally, one byte at a time.
Lines ModelLinesLf(const std::string& bytes, size_t end) {
  Lines lines;
  size_t at = 0;
  while (at < end) {
    std::string line;
    bool crLast = false;  // the last raw byte of the line so far is a CR
    for (bool lineEnded = false; at < end && !lineEnded;) {
      char c = bytes[at++];
      if (c == '\n') {
        if (crLast) line.pop_back();
        lineEnded = true;
      } else if (c != '\0') {
        line += c;
      }
      crLast = c == '\r';
    }
    lines.push_back(line);
  }
  return lines;
}

// The byte rules of the run's line ends read literally, one byte at a time:
// the model the buffered reader must agree with.
Lines ModelLines(const std::string& bytes) {
  Lines lines;
  size_t at = 0;
  size_t end = bytes.find('\x1A');
  if (end == std::string::npos) end = bytes.size();
  if (UnixLineEnds()) return ModelLinesLf(bytes, end);
  while (at < end) {
    std::string line;
    bool lineEnded = false;
    while (at < end && !lineEnded) {
      char c = bytes[at++];
      if (c == '\0') continue;
      if (c == '\r') {
        if (at < end && bytes[at] == '\n') ++at;
        lineEnded = true;
      } else if (c == '\n') {
        line += c;
        while (at < end && bytes[at] == '\n') line += bytes[at++];
        if (at < end && bytes[at] == '\r') line += bytes[at++];
      } else {
        line += c;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

class FileReading : public FilesTest {};

struct LineCase {
  const char* what;
  std::string bytes;
  Lines lines;
};

const LineCase kLineCases[] = {
    {"empty file", "", {}},
    {"only the end-of-data byte", "\x1A", {}},
    {"CR LF, then a last line without a line end", "A\r\nB", {"A", "B"}},
    {"CR alone ends a line", "A\rB\r", {"A", "B"}},
    {"LF alone stays in the line", "A\nB\r\n", {"A\nB"}},
    {"LF CR is text", std::string("A\n\rB\r\n"), {"A\n\rB"}},
    {"CR CR LF: a line, then an empty line", "A\r\r\n", {"A", ""}},
    {"CR LF LF: a line, then a line of one LF", "A\r\n\n", {"A", "\n"}},
    {"NUL is dropped", std::string("A\0B\r\n", 5), {"AB"}},
    {"1Ah ends the data",
     "AB\x1A"
     "CD\r\n",
     {"AB"}},
    {"LF-only line ends make one line", "L1\nL2\nL3\n", {"L1\nL2\nL3\n"}},
    {"a run of LFs takes one CR", "A\n\n\r\rB", {"A\n\n\r", "B"}},
    {"LF CR LF stays text", "A\n\r\nB\r", {"A\n\r\nB"}},
    {"bytes 80h-FFh pass", "\x80\xFF\r\n", {"\x80\xFF"}},
    {"CR then the end-of-data byte", "A\r\x1AX", {"A"}},
    {"a last CR", "A\r", {"A"}},
    {"one empty line", "\r\n", {""}},
    {"NULs alone make an empty line", std::string("\0\0", 2), {""}},
    {"NUL between LF and CR: the CR ends the line", std::string("A\n\0\rB\r", 6), {"A\n", "B"}},
    {"NUL behind a CR is put back and dropped", std::string("A\r\0B\r", 5), {"A", "B"}},
    {"LF CR at the end", "\n\r", {"\n\r"}},
    {"empty line between lines", "A\r\n\r\nB", {"A", "", "B"}},
    {"1Ah behind a CR LF", "X\r\n\x1A\r\n", {"X"}},
};

// The same rules under Unix line ends.
const LineCase kLfLineCases[] = {
    {"empty file", "", {}},
    {"only the end-of-data byte", "\x1A", {}},
    {"LF, then a last line without a line end", "A\nB", {"A", "B"}},
    {"CR LF ends a line", "A\r\nB\r\n", {"A", "B"}},
    {"CR LF and LF mixed", "A\r\nB\nC\r\n", {"A", "B", "C"}},
    {"a lone CR stays in the line", "A\rB\n", {"A\rB"}},
    {"CR-only line ends make one line", "L1\rL2\rL3\r", {"L1\rL2\rL3\r"}},
    {"a CR at the end stays", "A\r", {"A\r"}},
    {"a CR before the end-of-data byte stays", "A\r\x1A\n", {"A\r"}},
    {"CR CR LF: one CR stays", "A\r\r\nB", {"A\r", "B"}},
    {"LF CR: the CR starts the next line", "A\n\rB\n", {"A", "\rB"}},
    {"LF LF: an empty line", "A\n\nB\n", {"A", "", "B"}},
    {"one empty line", "\n", {""}},
    {"CR LF alone", "\r\n", {""}},
    {"NUL is dropped", std::string("A\0B\n", 4), {"AB"}},
    {"NUL before the LF", std::string("A\0\nB", 4), {"A", "B"}},
    {"NUL between CR and LF: the CR is not directly before the LF", std::string("A\r\0\nB", 5), {"A\r", "B"}},
    {"NULs alone make an empty line", std::string("\0\0", 2), {""}},
    {"1Ah ends the data",
     "AB\x1A"
     "CD\n",
     {"AB"}},
    {"1Ah behind an LF", "X\n\x1A\n", {"X"}},
    {"bytes 80h-FFh pass", "\x80\xFF\n", {"\x80\xFF"}},
};

// The line cases of the run's line ends.
std::vector<LineCase> LineCases() {
  if (UnixLineEnds()) return std::vector<LineCase>(std::begin(kLfLineCases), std::end(kLfLineCases));
  return std::vector<LineCase>(std::begin(kLineCases), std::end(kLineCases));
}

void CheckLineRulesAtEveryBufferSize() {
  for (size_t size : {1, 2, 3, 5, 64 * 1024}) {
    SetFileBufferSize(size);
    for (const LineCase& c : LineCases()) {
      WriteBytes("CASE.TXT", c.bytes);
      EXPECT_EQ(ReadAll("CASE.TXT"), c.lines) << c.what << " (buffer " << size << ")";
    }
  }
}

// `length` bytes of text, CR, LF, NUL and now and then the end-of-data byte.
std::string RandomBytes(std::mt19937& random, size_t length) {
  const char alphabet[] = {'A', 'B', '\r', '\n', '\0', '\x1A', '\xE9'};
  std::string bytes;
  for (size_t i = 0; i < length; ++i) {
    // The end-of-data byte rarely, so that most data is read to its end.
    char c = alphabet[random() % 7];
    if (c == '\x1A' && random() % 8 != 0) c = 'A';
    bytes += c;
  }
  return bytes;
}

void CheckRandomData() {
  std::mt19937 random(20240601);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = RandomBytes(random, random() % 200);
    SetFileBufferSize(1 + random() % 17);
    WriteBytes("RANDOM.TXT", bytes);
    ASSERT_EQ(ReadAll("RANDOM.TXT"), ModelLines(bytes)) << "round " << round;
  }
}

TEST_F(FileReading, LongLines) {
  const std::string longest(kTextLimit, 'x');
  for (size_t size : {1000, 64 * 1024}) {
    SetFileBufferSize(size);
    WriteBytes("LONG.TXT", longest + "\r\n" + "next\r\n");
    EXPECT_EQ(ReadAll("LONG.TXT"), (Lines{longest, "next"}));

    // NUL bytes do not count toward the limit.
    std::string padded = longest;
    padded.insert(100, std::string(500, '\0'));
    WriteBytes("NULS.TXT", padded + "\r");
    EXPECT_EQ(ReadAll("NULS.TXT"), Lines{longest});

    for (const std::string& tooLong : {longest + "y\r\n", longest + "y", std::string(100000, 'z') + "\r"}) {
      WriteBytes("TOOLONG.TXT", "short\r\n" + tooLong);
      OpenFile("TOOLONG.TXT", 4, FileMode::Input);
      EXPECT_EQ(ReadLine(4), "short");
      EXPECT_EQ(RaisedBy([] { ReadLine(4); }), 5) << "buffer " << size << ", length " << tooLong.size();
      CloseFiles({4});
    }
  }
}

// Under Unix line ends the CR before an LF is no byte of the line: a line
// of the longest length may stand before CR LF, and one CR more that is no
// line end passes the limit. The same through a FIFO, in pieces.
TEST_F(FileReading, LongLinesUnderUnixLineEnds) {
  ScopedLineEnds lf(LineEnds::Lf);
  const std::string longest(kTextLimit, 'x');
  const std::string shorter(kTextLimit - 1, 'x');
  struct Case {
    const char* what;
    std::string line;  // behind a first line "short"
    Lines lines;       // from the second on; empty: the second line fails with 5
  } cases[] = {
      {"at the limit, LF", longest + "\n" + "next\n", {longest, "next"}},
      {"at the limit, CR LF", longest + "\r\n" + "next", {longest, "next"}},
      {"at the limit with its CR, at the end", shorter + "\r", {shorter + "\r"}},
      {"NULs do not count", longest.substr(0, 10) + std::string(400, '\0') + longest.substr(10) + "\r\n", {longest}},
      {"past the limit, LF", longest + "y\n", {}},
      {"past the limit by a CR that is text", longest + "\rB\n", {}},
      {"past the limit by a CR at the end", longest + "\r", {}},
      {"past the limit without a line end", longest + "y", {}},
      {"far past the limit", std::string(100000, 'z') + "\r\n", {}},
  };
  // With pieces of 1311 bytes the CR of "at the limit, CR LF" is the last
  // byte of a piece: the line waits for the next one with one byte past the
  // limit taken.
  for (size_t size : {1000, 1311, 64 * 1024}) {
    SetFileBufferSize(size);
    for (const Case& c : cases) {
      for (bool fifo : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (fifo ? ", FIFO" : ", disk file") + ", buffer " + std::to_string(size));
        const std::string bytes = "short\r\n" + c.line;
        pid_t feeder = -1;
        unlink("LONG.FIF");
        if (fifo) {
          ASSERT_EQ(mkfifo("LONG.FIF", 0600), 0);
          feeder = FeedFifo("LONG.FIF", bytes, std::vector<size_t>(bytes.size() / size + 1, size));
        } else {
          WriteBytes("LONG.FIF", bytes);
        }
        OpenFile("LONG.FIF", 4, FileMode::Input);
        EXPECT_EQ(ReadLine(4), "short");
        if (c.lines.empty()) {
          EXPECT_EQ(RaisedBy([] { ReadLine(4); }), 5);
        } else {
          Lines lines;
          while (!AtEndOfFile(4)) lines.emplace_back(ReadLine(4));
          EXPECT_EQ(lines, c.lines);
        }
        CloseFiles({4});
        if (fifo) FedWhole(feeder);
      }
    }
  }
}

// Pieces far larger than the span in which line ends are found ahead, so
// that spans end inside lines, inside CR LF pairs and behind NULs, and words
// hold from none to 64 line ends.
void CheckLongPieces() {
  std::mt19937 random(20261223);
  const char alphabet[] = {'A', '\r', '\n', '\0', 'B', 'C'};
  for (int round = 0; round < 40; ++round) {
    // From dense line ends (most bytes a line end) to sparse ones.
    const unsigned endShare = 1 + round % 8;
    std::string bytes;
    size_t length = random() % 30000;
    for (size_t i = 0; i < length; ++i) {
      unsigned pick = random() % 16;
      bytes += pick < endShare ? LineEndByte() : alphabet[random() % 6];
    }
    SetFileBufferSize(round % 2 == 0 ? 64 * 1024 : 5000 + random() % 200);
    WriteBytes("SPANS.TXT", bytes);
    ASSERT_EQ(ReadAll("SPANS.TXT"), ModelLines(bytes)) << "round " << round;
  }
}

void CheckLinesAcrossManyPieces() {
  // Lines of every length around the piece size, so that CR, LF and line
  // starts fall on each side of a refill.
  SetFileBufferSize(64);
  std::string bytes;
  Lines expected;
  for (int length = 0; length < 200; ++length) {
    std::string line(static_cast<size_t>(length), static_cast<char>('a' + length % 26));
    bytes += line + (length % 3 == 0 ? std::string(1, LineEndByte()) : "\r\n");
    expected.push_back(line);
  }
  WriteBytes("PIECES.TXT", bytes);
  EXPECT_EQ(ReadAll("PIECES.TXT"), expected);
}

TEST_F(FileReading, LineRulesAtEveryBufferSize) { CheckLineRulesAtEveryBufferSize(); }
TEST_F(FileReading, AgreesWithTheByteRulesOnRandomData) { CheckRandomData(); }
TEST_F(FileReading, LinesAcrossManyPieces) { CheckLinesAcrossManyPieces(); }
TEST_F(FileReading, LongPiecesFollowTheLineRules) { CheckLongPieces(); }

// The same with the 16-byte line-end search that processors without AVX2 take.
TEST_F(FileReading, SixteenByteBlocksFollowTheLineRules) {
  const bool wide = WideVectors();
  SetWideVectors(false);
  CheckLineRulesAtEveryBufferSize();
  CheckRandomData();
  CheckLinesAcrossManyPieces();
  CheckLongPieces();
  SetWideVectors(wide);
}

// Every one of them under Unix line ends, with both searches.
TEST_F(FileReading, UnixLineEndsFollowTheirRules) {
  ScopedLineEnds lf(LineEnds::Lf);
  const bool wide = WideVectors();
  for (bool wideNow : {wide, false}) {
    SCOPED_TRACE(wideNow ? "the machine's search" : "16-byte blocks");
    SetWideVectors(wideNow);
    CheckLineRulesAtEveryBufferSize();
    CheckRandomData();
    CheckLinesAcrossManyPieces();
    CheckLongPieces();
  }
  SetWideVectors(wide);
}

// The lines of `bytes` read through a FIFO whose writer hands them over in
// the given pieces.
Lines ReadThroughFifo(const std::string& bytes, const std::vector<size_t>& pieces) {
  unlink("FEED.FIF");
  EXPECT_EQ(mkfifo("FEED.FIF", 0600), 0);
  pid_t feeder = FeedFifo("FEED.FIF", bytes, pieces);
  Lines lines = ReadAll("FEED.FIF");
  // Behind an end-of-data byte the reader takes nothing more.
  bool whole = FedWhole(feeder);
  if (bytes.find('\x1A') == std::string::npos) {
    EXPECT_TRUE(whole);
  }
  return lines;
}

void CheckFifoInPiecesOfEverySize() {
  // One byte at a time, and pieces of a few bytes, that cut every CR LF pair,
  // LF run and NUL run of the line cases.
  for (size_t size : {1, 2, 3, 7}) {
    for (const LineCase& c : LineCases()) {
      EXPECT_EQ(ReadThroughFifo(c.bytes, std::vector<size_t>(c.bytes.size(), size)), c.lines)
          << c.what << " (pieces of " << size << ")";
    }
  }
  // Random data at random split points, read with buffers from far smaller
  // than a piece (reads take part of one) to the program's own.
  std::mt19937 random(20261226);
  for (int round = 0; round < 120; ++round) {
    std::string bytes = RandomBytes(random, random() % 300);
    std::vector<size_t> pieces;
    for (size_t at = 0; at < bytes.size(); at += pieces.back()) pieces.push_back(1 + random() % 40);
    SetFileBufferSize(round % 3 == 0 ? kFileBufferSize : 1 + random() % 50);
    ASSERT_EQ(ReadThroughFifo(bytes, pieces), ModelLines(bytes)) << "round " << round;
  }
}

TEST_F(FileReading, FifoInPiecesOfEverySizeReadsAsADiskFile) { CheckFifoInPiecesOfEverySize(); }

TEST_F(FileReading, FifoUnderUnixLineEndsReadsAsADiskFile) {
  ScopedLineEnds lf(LineEnds::Lf);
  CheckFifoInPiecesOfEverySize();
}

TEST_F(FileReading, FifoLinesPastTheBufferAndTheTextLimit) {
  SetFileBufferSize(4096);
  const std::string longest(kTextLimit, 'x');
  std::string bytes = longest + "\r\n" + std::string(100000, '\0') + "next\r";
  std::vector<size_t> pieces(bytes.size() / 4000 + 1, 4000);
  EXPECT_EQ(ReadThroughFifo(bytes, pieces), (Lines{longest, "next"}));

  ASSERT_EQ(mkfifo("LONG.FIF", 0600), 0);
  pid_t feeder = FeedFifo("LONG.FIF", "short\r\n" + longest + "y\r\n", {3000});
  OpenFile("LONG.FIF", 4, FileMode::Input);
  EXPECT_EQ(ReadLine(4), "short");
  EXPECT_EQ(RaisedBy([] { ReadLine(4); }), 5);
  CloseFiles({4});
  FedWhole(feeder);
}

// The two lines of a FIFO whose writer hands over `first`, then waits until
// the first line has been read before it hands over `rest`.
void ExpectLineWithoutWaiting(const std::string& first, const std::string& rest) {
  unlink("TALK.FIF");
  ASSERT_EQ(mkfifo("TALK.FIF", 0600), 0);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t writer = fork();
  if (writer == 0) {
    int fd = open("TALK.FIF", O_WRONLY);
    char byte;
    bool whole = fd >= 0 && write(fd, first.data(), first.size()) == static_cast<ssize_t>(first.size()) &&
                 read(go[0], &byte, 1) == 1 && write(fd, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size());
    _exit(whole ? 0 : 1);
  }
  OpenFile("TALK.FIF", 2, FileMode::Input);
  EXPECT_EQ(ReadLine(2), "first");
  ASSERT_EQ(write(go[1], "g", 1), 1);
  EXPECT_EQ(ReadLine(2), "second");
  EXPECT_TRUE(AtEndOfFile(2));
  CloseFiles({2});
  EXPECT_TRUE(FedWhole(writer));
  close(go[0]);
  close(go[1]);
}

// A line is handed out once its CR has come: the read neither waits for the
// LF that may follow nor for a full piece.
TEST_F(FileReading, FifoLineDoesNotWaitForMoreThanItsCr) { ExpectLineWithoutWaiting("first\r", "\nsecond\r\n"); }

// Under Unix line ends, once its LF has come.
TEST_F(FileReading, FifoLineDoesNotWaitForMoreThanItsLf) {
  ScopedLineEnds lf(LineEnds::Lf);
  ExpectLineWithoutWaiting("first\n", "second\r\n");
  ExpectLineWithoutWaiting("first\r\n", "second");
}

// Lines whose cost once grew with the rest of the piece: NUL runs, and NULs,
// lone CRs and LFs in every mix, across piece boundaries.
TEST_F(FileReading, NulRunsAndMixesFollowTheLineRules) {
  std::mt19937 random(20261227);
  for (int round = 0; round < 30; ++round) {
    std::string bytes;
    while (bytes.size() < 40000) {
      switch (random() % 5) {
        case 0: bytes += std::string(random() % 3000, '\0'); break;
        case 1: bytes += std::string(random() % 5, '\n'); break;
        case 2: bytes += std::string(random() % 5, '\r'); break;
        case 3: bytes += std::string(random() % 30, 'a'); break;
        default: bytes += std::string("\n\0\r\0\n\r\r\n", 8); break;
      }
    }
    SetFileBufferSize(round % 2 == 0 ? kFileBufferSize : 1000 + random() % 5000);
    WriteBytes("MIX.TXT", bytes);
    ASSERT_EQ(ReadAll("MIX.TXT"), ModelLines(bytes)) << "round " << round;
  }
}

TEST_F(FileReading, TheEndStaysOnceFound) {
  WriteBytes("GROWS.TXT", "A\r\n");
  OpenFile("GROWS.TXT", 1, FileMode::Input);
  EXPECT_EQ(ReadLine(1), "A");
  EXPECT_TRUE(AtEndOfFile(1));
  // Another program lengthens the file: this file number only reports its end.
  WriteBytes("GROWS.TXT", "A\r\nB\r\n");
  EXPECT_TRUE(AtEndOfFile(1));
  EXPECT_EQ(RaisedBy([] { ReadLine(1); }), 62);
}

TEST_F(FileReading, KeyboardReadsStandardInput) {
  WriteBytes("KEYS.TXT", "first\rsecond\r\n");
  int saved = dup(STDIN_FILENO);
  int keys = open("KEYS.TXT", O_RDONLY);
  ASSERT_GE(keys, 0);
  ASSERT_EQ(dup2(keys, STDIN_FILENO), STDIN_FILENO);
  close(keys);

  OpenFile("kybd:", 7, FileMode::Input);
  EXPECT_EQ(ReadLine(7), "first");
  EXPECT_EQ(RaisedBy([] { AtEndOfFile(7); }), 5);
  EXPECT_EQ(ReadLine(7), "second");
  EXPECT_EQ(RaisedBy([] { ReadLine(7); }), 62);
  CloseFiles({7});
  // Standard input itself stays open.
  EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFD), 0);

  dup2(saved, STDIN_FILENO);
  close(saved);
}

// Standard input as KYBD:, given as a regular file, is read in pieces and
// left where a reader taking one byte at a time would have left it: just
// behind the CR of the last line (the LF is taken at the next fetch), or
// behind the end-of-data byte. A pipe is read one byte at a time, so that
// nothing behind the line is taken from a later reader.
TEST_F(FileReading, KeyboardLeavesStandardInputBehindItsLine) {
  struct Case {
    const char* what;
    std::string bytes;
    Lines lines;       // read before the offset is checked
    std::string rest;  // what a later reader of standard input finds
    LineEnds lineEnds = LineEnds::CrLf;
  } cases[] = {
      {"CR LF", "first\r\nsecond\r\n", {"first"}, "\nsecond\r\n"},
      {"CR alone", "first\rsecond", {"first"}, "second"},
      {"two lines", "a\r\nb\r\nc", {"a", "b"}, "\nc"},
      {"NUL dropped", std::string("a\0b\r\0c", 6), {"ab"}, std::string("\0c", 2)},
      {"end-of-data byte",
       "a\x1A"
       "bc",
       {"a"},
       "bc"},
      {"the end", "last", {"last"}, ""},
      // Under Unix line ends the reader stops just behind the LF.
      {"LF, Unix line ends", "first\nsecond\n", {"first"}, "second\n", LineEnds::Lf},
      {"CR LF, Unix line ends", "a\r\nb\r\nc", {"a", "b"}, "c", LineEnds::Lf},
      {"a lone CR, Unix line ends", "a\rb\nc\r", {"a\rb"}, "c\r", LineEnds::Lf},
      {"the end, Unix line ends", "last\r", {"last\r"}, "", LineEnds::Lf},
  };
  int saved = dup(STDIN_FILENO);
  for (const Case& c : cases) {
    ScopedLineEnds lineEnds(c.lineEnds);
    for (bool regular : {true, false}) {
      int input = -1;
      int feed[2] = {-1, -1};
      if (regular) {
        WriteBytes("KEYS.TXT", c.bytes);
        input = open("KEYS.TXT", O_RDONLY);
      } else {
        ASSERT_EQ(pipe(feed), 0);
        ASSERT_EQ(write(feed[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        close(feed[1]);
        input = feed[0];
      }
      ASSERT_EQ(dup2(input, STDIN_FILENO), STDIN_FILENO);
      close(input);
      OpenFile("KYBD:", 7, FileMode::Input);
      Lines lines;
      for (size_t k = 0; k < c.lines.size(); ++k) lines.emplace_back(ReadLine(7));
      EXPECT_EQ(lines, c.lines) << c.what;
      CloseFiles({7});
      std::string rest;
      char bytes[64];
      for (ssize_t got; (got = read(STDIN_FILENO, bytes, sizeof bytes)) > 0;)
        rest.append(bytes, static_cast<size_t>(got));
      EXPECT_EQ(rest, c.rest) << c.what << (regular ? " (regular file)" : " (pipe)");
    }
  }
  dup2(saved, STDIN_FILENO);
  close(saved);
}

// Two numbers on standard input at once take its lines in turn, as they did
// when it was read one byte at a time: the LF that the first leaves behind
// its CR goes to the second.
TEST_F(FileReading, KeyboardNumbersShareStandardInput) {
  WriteBytes("KEYS.TXT", "one\r\ntwo\r\nthree\r\n");
  int saved = dup(STDIN_FILENO);
  int keys = open("KEYS.TXT", O_RDONLY);
  ASSERT_EQ(dup2(keys, STDIN_FILENO), STDIN_FILENO);
  close(keys);
  OpenFile("KYBD:", 7, FileMode::Input);
  OpenFile("kybd:", 8, FileMode::Input);
  EXPECT_EQ(ReadLine(7), "one");
  EXPECT_EQ(ReadLine(8), "\ntwo");
  EXPECT_EQ(ReadLine(7), "three");
  CloseFiles();
  dup2(saved, STDIN_FILENO);
  close(saved);
}

// Under Unix line ends no LF is left behind a line for the other number.
TEST_F(FileReading, KeyboardNumbersShareStandardInputUnderUnixLineEnds) {
  ScopedLineEnds lf(LineEnds::Lf);
  WriteBytes("KEYS.TXT", "one\r\ntwo\nthree\n");
  int saved = dup(STDIN_FILENO);
  int keys = open("KEYS.TXT", O_RDONLY);
  ASSERT_EQ(dup2(keys, STDIN_FILENO), STDIN_FILENO);
  close(keys);
  OpenFile("KYBD:", 7, FileMode::Input);
  OpenFile("kybd:", 8, FileMode::Input);
  EXPECT_EQ(ReadLine(7), "one");
  EXPECT_EQ(ReadLine(8), "two");
  EXPECT_EQ(ReadLine(7), "three");
  CloseFiles();
  dup2(saved, STDIN_FILENO);
  close(saved);
}

// The hook hears of a file whose first line, read by the CR rules, holds an
// LF, once, when that line is read (also when it is too long); never under
// Unix line ends, nor for an LF in a later line.
TEST_F(FileReading, UnixLineEndsHookHearsOfTheFirstLine) {
  static std::vector<int> heard;
  SetUnixLineEndsHook([](int number) { heard.push_back(number); });
  struct Case {
    const char* what;
    std::string bytes;
    LineEnds lineEnds;
    bool heard;
  } cases[] = {
      {"LF line ends", "a\nb\nc\n", LineEnds::CrLf, true},
      {"an LF first, then CR LF", "a\nb\r\nc\r\n", LineEnds::CrLf, true},
      {"an LF file too long for one line", std::string(40000, 'x') + "\n" + std::string(40000, 'y') + "\n",
       LineEnds::CrLf, true},
      {"CR LF line ends", "a\r\nb\r\n", LineEnds::CrLf, false},
      {"an LF only in a later line", "a\r\nb\nc\r\n", LineEnds::CrLf, false},
      {"LF line ends read as such", "a\nb\nc\n", LineEnds::Lf, false},
      {"empty", "", LineEnds::CrLf, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedLineEnds lineEnds(c.lineEnds);
    heard.clear();
    WriteBytes("HINT.TXT", c.bytes);
    OpenFile("HINT.TXT", 6, FileMode::Input);
    for (int line = 0; line < 3; ++line) RaisedBy([] { ReadLine(6); });
    CloseFiles({6});
    EXPECT_EQ(heard, c.heard ? std::vector<int>{6} : std::vector<int>{});
  }
  SetUnixLineEndsHook(nullptr);
}

TEST_F(FileReading, CharacterDeviceByPath) {
  OpenFile("C:\\DEV\\NULL", 3, FileMode::Input);
  EXPECT_TRUE(AtEndOfFile(3));
  EXPECT_EQ(RaisedBy([] { ReadLine(3); }), 62);
}

}  // namespace
