#include "support/files/line_pieces.h"

#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "support/base/testing.h"
#include "support/files/files_testing.h"
#include "support/files/piece_reading.h"

namespace {

using files_testing::FedWhole;
using files_testing::FeedFifo;
using files_testing::FilesTest;
using files_testing::WriteBytes;

using Lines = std::vector<std::string>;

// What reading gave: the lines, and the error that ended it (0: none).
struct Reading {
  Lines lines;
  uint16_t error = 0;
  bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& reading) {
  out << reading.lines.size() << " lines, error " << reading.error << ":";
  for (const std::string& line : reading.lines) {
    out << " [";
    out << ShownLineBytes(std::string_view(line).substr(0, 40));
    out << (line.size() > 40 ? "...]" : "]");
  }
  return out;
}

// Every line of file `name` by ReadLine, as the reduction reads: a line,
// then the end-of-file test.
Reading ReadByLines(const std::string& name) {
  Reading reading;
  OpenFile(name, 2, FileMode::Input);
  reading.error = RaisedBy([&] {
    do {
      reading.lines.emplace_back(ReadLine(2));
    } while (!AtEndOfFile(2));
  });
  CloseFiles({2});
  // A file without a line fails at its first read; so does a pieced reading
  // that finds none.
  return reading;
}

// The lines of a piece; `error` 5 when a line is too long.
void WalkPiece(TextView piece, LineEnds ends, Reading& reading) {
  static char joined[kJoinedRoom];
  PieceLines lines;
  StartPieceLines(lines, piece, ends, joined);
  TextView line;
  for (;;) {
    LineTaken taken = TakePieceLine(lines, line);
    if (taken == LineTaken::End) return;
    if (taken == LineTaken::TooLong) {
      reading.error = 5;
      return;
    }
    reading.lines.emplace_back(line);
  }
}

// The lines of `data` (no end-of-data byte in it) cut by FindPieceCut at
// `wanted` and walked piece by piece, the bytes after the cut coming into
// view `step` at a time, so that a cut that cannot be told yet waits for
// more.
Reading CutAndWalk(const std::string& data, size_t wanted, size_t step, LineEnds ends) {
  Reading reading;
  size_t start = 0;
  size_t seen = std::min(data.size(), wanted + step);
  while (start < data.size() && reading.error == 0) {
    size_t cut = FindPieceCut(TextView(data).substr(start, seen - start), wanted, seen == data.size(), ends);
    if (cut == kNoCut) {
      seen = std::min(data.size(), seen + step);
      continue;
    }
    EXPECT_GE(cut, std::min(wanted, data.size() - start));
    WalkPiece(TextView(data).substr(start, cut), ends, reading);
    start += cut;
    seen = std::min(data.size(), std::max(seen, start + wanted + step));
  }
  if (reading.lines.empty() && reading.error == 0) reading.error = 62;
  return reading;
}

// The lines of file `name` read in pieces of `wanted` bytes by ReadPiece.
Reading ReadInPieces(const std::string& name, size_t wanted, LineEnds ends) {
  Reading reading;
  OpenFile(name, 2, FileMode::Input);
  std::vector<char> room(PieceCapacity(wanted));
  PieceReader reader;
  StartPieceReader(reader, 2, ends, wanted);
  uint16_t error = RaisedBy([&] {
    while (size_t size = ReadPiece(reader, room.data())) {
      WalkPiece(TextView(room.data(), size), ends, reading);
      if (reading.error != 0) return;
    }
    // Once every byte is handed out, ReadLine finds the end.
    if (reading.lines.empty()) ReadLine(2);
    EXPECT_TRUE(AtEndOfFile(2));
    EXPECT_EQ(RaisedBy([] { ReadLine(2); }), 62);
  });
  if (reading.error == 0) reading.error = error;
  CloseFiles({2});
  return reading;
}

// The LF rules read literally, one byte at a time: an LF ends a line, a CR
// directly before it belongs to the line end, NUL is dropped.
Reading ModelLf(const std::string& bytes) {
  Reading reading;
  const std::string data = bytes.substr(0, bytes.find('\x1A'));
  size_t at = 0;
  while (at < data.size()) {
    std::string line;
    const size_t start = at;
    for (; at < data.size(); ++at) {
      if (data[at] == '\n') {
        if (at > start && data[at - 1] == '\r') line.pop_back();
        ++at;
        break;
      }
      if (data[at] != '\0') line += data[at];
    }
    if (line.size() > static_cast<size_t>(kTextLimit)) {
      reading.error = 5;
      return reading;
    }
    reading.lines.push_back(line);
  }
  if (reading.lines.empty()) reading.error = 62;
  return reading;
}

std::string DataOf(const std::string& bytes) { return bytes.substr(0, bytes.find('\x1A')); }

// The reader's edges, each of which a cut may fall on or near.
const std::string kEdgeCases[] = {
    "",
    "\x1A",
    "A\r\nB",
    "A\rB\r",
    "A\nB\r\n",
    "A\n\rB\r\n",
    "A\r\r\n",
    "A\r\n\n",
    std::string("A\0B\r\n", 5),
    std::string("AB\x1A") + "CD\r\n",
    "L1\nL2\nL3\n",
    "A\n\n\r\rB",
    "A\n\r\nB\r",
    "A\r\x1AX",
    "A\r",
    "\r\n",
    std::string("\0\0", 2),
    std::string("A\n\0\rB\r", 6),
    std::string("A\r\0B\r", 5),
    std::string("A\r\0", 3),
    "\n\r",
    "A\r\n\r\nB",
    "X\r\n\x1A\r\n",
    "\r\n\r\n\r\n\r\nA\r\n",
    "\n\r\n\r\n\r\n\rA\r",
    "A\r\n\n\r\n\r\n\rB\r\n",
    std::string("\r\0\n\r\n\0\0\r", 8),
    "A\r\rB\r\r\r\n",
    "\r\r\n\n\r\n",
};

// Random bytes from an alphabet dense in line ends, NULs and, rarely, the
// end-of-data byte.
std::string RandomBytes(std::mt19937& random, size_t length) {
  const char alphabet[] = {'A', 'B', '\r', '\n', '\0', '\r', '\n', '\x1A', '\xE9'};
  std::string bytes;
  for (size_t i = 0; i < length; ++i) {
    char c = alphabet[random() % 9];
    if (c == '\x1A' && random() % 16 != 0) c = 'A';
    bytes += c;
  }
  return bytes;
}

class LinePieces : public FilesTest {};

TEST_F(LinePieces, CutsAndWalksGiveTheLinesOfReadLine) {
  for (const std::string& bytes : kEdgeCases) {
    WriteBytes("CASE.TXT", bytes);
    const Reading expected = ReadByLines("CASE.TXT");
    for (size_t wanted : {1, 2, 3, 4, 7}) {
      for (size_t step : {1, 2, 5}) {
        EXPECT_EQ(CutAndWalk(DataOf(bytes), wanted, step, LineEnds::CrLf), expected)
            << "case " << ::testing::PrintToString(bytes) << ", wanted " << wanted << ", step " << step;
      }
      EXPECT_EQ(ReadInPieces("CASE.TXT", wanted, LineEnds::CrLf), expected)
          << "case " << ::testing::PrintToString(bytes) << ", wanted " << wanted;
    }
  }
}

TEST_F(LinePieces, RandomBytesAtManyPieceSizes) {
  std::mt19937 random(20260611);
  for (int round = 0; round < 400; ++round) {
    const std::string bytes = RandomBytes(random, random() % 300);
    WriteBytes("RANDOM.TXT", bytes);
    const Reading expected = ReadByLines("RANDOM.TXT");
    const size_t wanted = 1 + random() % 40;
    ASSERT_EQ(CutAndWalk(DataOf(bytes), wanted, 1 + random() % 9, LineEnds::CrLf), expected) << "round " << round;
    ASSERT_EQ(ReadInPieces("RANDOM.TXT", wanted, LineEnds::CrLf), expected) << "round " << round;
  }
}

TEST_F(LinePieces, LfRulesAtManyPieceSizes) {
  std::mt19937 random(20260612);
  for (const std::string& bytes : kEdgeCases) {
    for (size_t wanted : {1, 2, 3, 5}) {
      EXPECT_EQ(CutAndWalk(DataOf(bytes), wanted, 1, LineEnds::Lf), ModelLf(bytes))
          << "case " << ::testing::PrintToString(bytes) << ", wanted " << wanted;
    }
  }
  for (int round = 0; round < 300; ++round) {
    const std::string bytes = RandomBytes(random, random() % 300);
    WriteBytes("RANDOM.TXT", bytes);
    const size_t wanted = 1 + random() % 40;
    ASSERT_EQ(CutAndWalk(DataOf(bytes), wanted, 1 + random() % 9, LineEnds::Lf), ModelLf(bytes)) << "round " << round;
    ASSERT_EQ(ReadInPieces("RANDOM.TXT", wanted, LineEnds::Lf), ModelLf(bytes)) << "round " << round;
  }
}

// The offsets at which the lines of `data` (no end-of-data byte in it)
// start, after the first: the byte rules read one byte at a time.
std::vector<size_t> LineStarts(const std::string& data, LineEnds ends) {
  std::vector<size_t> starts;
  size_t at = 0;
  while (at < data.size()) {
    const size_t start = at;
    for (bool ended = false; at < data.size() && !ended;) {
      const char c = data[at++];
      if (ends == LineEnds::Lf) {
        ended = c == '\n';
      } else if (c == '\r') {
        if (at < data.size() && data[at] == '\n') ++at;
        ended = true;
      } else if (c == '\n') {
        while (at < data.size() && data[at] == '\n') ++at;
        if (at < data.size() && data[at] == '\r') ++at;
      }
    }
    if (at > start) starts.push_back(at);
  }
  return starts;
}

// LastPieceCut gives the last line start that FindPieceCut could give: a
// true line start, with none that can be told behind it.
TEST(LastPieceCut, TheLastLineStartThatCanBeTold) {
  std::mt19937 random(20260614);
  std::vector<std::string> cases(std::begin(kEdgeCases), std::end(kEdgeCases));
  for (int round = 0; round < 300; ++round) cases.push_back(DataOf(RandomBytes(random, random() % 120)));
  for (LineEnds ends : {LineEnds::CrLf, LineEnds::Lf}) {
    for (const std::string& bytes : cases) {
      const std::string data = DataOf(bytes);
      const std::vector<size_t> starts = LineStarts(data, ends);
      for (size_t size = 0; size <= data.size(); ++size) {
        const TextView prefix = TextView(data).substr(0, size);
        const size_t cut = LastPieceCut(prefix, false, ends);
        const std::string what = ::testing::PrintToString(data) + ", " + std::to_string(size) + " bytes";
        if (cut == kNoCut) {
          EXPECT_EQ(FindPieceCut(prefix, 1, false, ends), kNoCut) << what;
          continue;
        }
        EXPECT_LE(cut, size) << what;
        EXPECT_NE(std::find(starts.begin(), starts.end(), cut), starts.end()) << what << ": " << cut;
        EXPECT_EQ(FindPieceCut(prefix, cut + 1, false, ends), kNoCut) << what << ": " << cut;
      }
      EXPECT_EQ(LastPieceCut(data, true, ends), data.empty() ? kNoCut : data.size());
    }
  }
}

// A run of CR LF pairs, or of LF CR pairs, as long as a piece: whether each
// CR ends a line is known only from the byte before the run.
TEST_F(LinePieces, LongRunsOfPairs) {
  for (const std::string& before : {std::string(), std::string("A"), std::string("\n"), std::string("A\n")}) {
    for (const std::string& pair : {std::string("\r\n"), std::string("\n\r")}) {
      std::string bytes = before;
      for (int k = 0; k < 3000; ++k) bytes += pair;
      bytes += "B\r\nC\r\n";
      WriteBytes("PAIRS.TXT", bytes);
      const Reading expected = ReadByLines("PAIRS.TXT");
      for (size_t wanted : {1, 100, 1001, 4000}) {
        EXPECT_EQ(CutAndWalk(bytes, wanted, 64, LineEnds::CrLf), expected)
            << ::testing::PrintToString(before + pair) << ", wanted " << wanted;
        EXPECT_EQ(ReadInPieces("PAIRS.TXT", wanted, LineEnds::CrLf), expected)
            << ::testing::PrintToString(before + pair) << ", wanted " << wanted;
      }
    }
  }
}

// Lines at and past the text-value limit, with and without NULs in them,
// and NUL runs longer than a piece's whole room.
TEST_F(LinePieces, LongLinesAndNulRuns) {
  const std::string longest(kTextLimit, 'x');
  const std::string nuls(3 * kPieceReach, '\0');
  const std::string cases[] = {
      "short\r\n" + longest + "\r\nnext\r\n",
      "short\r\n" + longest + "y\r\nnext\r\n",
      "short\r\n" + longest + "y",
      "a\r\n" + longest.substr(0, 100) + nuls + longest.substr(100) + "\r\nb\r\n",
      "a\r\n" + longest.substr(0, 100) + nuls + longest.substr(99) + "\r\nb\r\n",
      "a\r\n" + nuls + "\r\n" + nuls + "b\r\n",
      "a\r\n" + std::string(5 * kPieceReach, 'z') + "\r\nb\r\n",
      "a\r\nL\n" + std::string(200000, '\n') + "\rB\r\n",
  };
  for (const std::string& bytes : cases) {
    WriteBytes("LONG.TXT", bytes);
    const Reading expected = ReadByLines("LONG.TXT");
    for (size_t wanted : {1, 1000, 40000, 1 << 20}) {
      EXPECT_EQ(ReadInPieces("LONG.TXT", wanted, LineEnds::CrLf), expected)
          << bytes.size() << " bytes, wanted " << wanted;
    }
  }
}

TEST(SqueezeNulRuns, LeavesOneNulOfEachRun) {
  struct Case {
    std::string bytes, squeezed;
  } cases[] = {
      {"", ""},
      {std::string("\0", 1), std::string("\0", 1)},
      {std::string("\0\0\0", 3), std::string("\0", 1)},
      {std::string("A\0\0B\0C\0\0\0", 9), std::string("A\0B\0C\0", 6)},
      {"ABC", "ABC"},
      {std::string(40, '\0') + "x" + std::string(9, '\0'), std::string("\0x\0", 3)},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    bytes.resize(SqueezeNulRuns(bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, c.squeezed) << ::testing::PrintToString(c.bytes);
  }
}

// Read through a FIFO that hands the bytes over in random pieces, the
// pieces are the same lines.
TEST_F(LinePieces, FifoInRandomPieces) {
  std::mt19937 random(20260613);
  for (int round = 0; round < 60; ++round) {
    const std::string bytes = RandomBytes(random, random() % 400);
    WriteBytes("SAME.TXT", bytes);
    const Reading expected = ReadByLines("SAME.TXT");
    std::vector<size_t> pieces;
    for (size_t at = 0; at < bytes.size(); at += pieces.back()) pieces.push_back(1 + random() % 30);
    unlink("FEED.FIF");
    ASSERT_EQ(mkfifo("FEED.FIF", 0600), 0);
    pid_t feeder = FeedFifo("FEED.FIF", bytes, pieces);
    EXPECT_EQ(ReadInPieces("FEED.FIF", 1 + random() % 20, LineEnds::CrLf), expected) << "round " << round;
    bool whole = FedWhole(feeder);
    if (bytes.find('\x1A') == std::string::npos) {
      EXPECT_TRUE(whole);
    }
  }
}

// After some lines read one by one, the bulk read goes on behind them: the
// bytes still in the buffer first, the LF a stream's CR left, then the rest.
TEST_F(LinePieces, BulkReadGoesOnBehindTheLinesRead) {
  SetFileBufferSize(8);
  WriteBytes("MIXED.TXT", std::string("one\r\ntwo\rthr\0ee\r\nfour\r\n\x1A"
                                      "five\r\n",
                                      29));
  OpenFile("MIXED.TXT", 2, FileMode::Input);
  EXPECT_EQ(ReadLine(2), "one");
  char bytes[64];
  std::string rest;
  while (size_t count = ReadUnreadBytes(2, bytes, 3)) rest.append(bytes, count);
  EXPECT_EQ(rest, std::string("two\rthr\0ee\r\nfour\r\n", 18));
  EXPECT_TRUE(AtEndOfFile(2));
  EXPECT_EQ(RaisedBy([] { ReadLine(2); }), 62);
  CloseFiles({2});

  EXPECT_EQ(RaisedBy([] { ReadUnreadBytes(9, nullptr, 1); }), 52);
  OpenFile("OUT.TXT", 3, FileMode::Output);
  EXPECT_EQ(RaisedBy([] { ReadUnreadBytes(3, nullptr, 1); }), 62);
}

// Read in bulk, a file whose first line (by the CR rules) holds an LF is
// told to the hook as when it is read line by line: once, also when the LF
// comes in a later read; not when a CR comes first, nor under LF rules.
std::vector<int> hinted;
void Hint(int number) { hinted.push_back(number); }

TEST_F(LinePieces, BulkReadHintsAtUnixLineEndsAsReadLineDoes) {
  SetUnixLineEndsHook(Hint);
  struct Case {
    std::string bytes;
    LineEnds ends;
    bool hint;
  } cases[] = {
      {"one\ntwo\n", LineEnds::CrLf, true},    {"one\r\ntwo\n", LineEnds::CrLf, false},
      {"abcdefghij\nk", LineEnds::CrLf, true}, {"abcdefghij\rk\n", LineEnds::CrLf, false},
      {"one\ntwo\n", LineEnds::Lf, false},     {"", LineEnds::CrLf, false},
      {"ab\x1A\ncd", LineEnds::CrLf, false},
  };
  for (const Case& c : cases) {
    for (size_t room : {size_t{3}, size_t{64}}) {
      hinted.clear();
      WriteBytes("HINT.TXT", c.bytes);
      RunSettings settings;
      settings.lineEnds = c.ends;
      SetRunSettings(settings);
      OpenFile("HINT.TXT", 2, FileMode::Input);
      char bytes[64];
      while (ReadUnreadBytes(2, bytes, room) > 0) {
      }
      CloseFiles({2});
      SetRunSettings(RunSettings{});
      EXPECT_EQ(hinted, c.hint ? std::vector<int>{2} : std::vector<int>{}) << ::testing::PrintToString(c.bytes);
    }
  }
  SetUnixLineEndsHook(nullptr);
}

TEST_F(LinePieces, ShapesOfInputs) {
  WriteBytes("SIZED.TXT", std::string(1234, 'a'));
  OpenFile("SIZED.TXT", 2, FileMode::Input);
  InputShape shape = ShapeOfInput(2);
  EXPECT_EQ(shape.source, InputSource::RegularFile);
  EXPECT_EQ(shape.size, 1234);
  CloseFiles({2});
  ASSERT_EQ(mkfifo("SHAPE.FIF", 0600), 0);
  pid_t feeder = FeedFifo("SHAPE.FIF", "x\r\n", {});
  OpenFile("SHAPE.FIF", 2, FileMode::Input);
  EXPECT_EQ(ShapeOfInput(2).source, InputSource::Stream);
  CloseFiles({2});
  FedWhole(feeder);
  OpenFile("C:\\DEV\\NULL", 2, FileMode::Input);
  EXPECT_EQ(ShapeOfInput(2).source, InputSource::Stream);
  CloseFiles({2});
  EXPECT_EQ(RaisedBy([] { ShapeOfInput(2); }), 52);
}

}  // namespace
