#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "support/files_testing.h"
#include "support/testing.h"
#include "support/vector_width.h"

namespace {

using files_testing::FilesTest;
using files_testing::WriteBytes;

using Lines = std::vector<std::string>;

// Reads every line of `file` (opened as number 2), checking the end-of-file
// test before and after each line and that it never consumes data.
Lines ReadAll(const std::string& file) {
  Lines lines;
  OpenFile(file, 2, FileMode::Input);
  for (int guard = 0; guard < 100000; ++guard) {
    int16_t end = AtEndOfFile(2);
    EXPECT_EQ(AtEndOfFile(2), end);
    if (end == -1) break;
    EXPECT_EQ(end, 0);
    lines.emplace_back(ReadLine(2));
  }
  EXPECT_EQ(RaisedBy([] { ReadLine(2); }), 62);
  EXPECT_EQ(AtEndOfFile(2), -1);
  CloseFiles({2});
  return lines;
}

// The byte rules read literally, one byte at a time: the model the buffered
// reader must agree with.
Lines ModelLines(const std::string& bytes) {
  Lines lines;
  size_t at = 0;
  size_t end = bytes.find('\x1A');
  if (end == std::string::npos) end = bytes.size();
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
    {"1Ah ends the data", "AB\x1A" "CD\r\n", {"AB"}},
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

void CheckLineRulesAtEveryBufferSize() {
  for (size_t size : {1, 2, 3, 5, 64 * 1024}) {
    SetFileBufferSize(size);
    for (const LineCase& c : kLineCases) {
      WriteBytes("CASE.TXT", c.bytes);
      EXPECT_EQ(ReadAll("CASE.TXT"), c.lines) << c.what << " (buffer " << size << ")";
    }
  }
}

void CheckRandomData() {
  std::mt19937 random(20240601);
  const char alphabet[] = {'A', 'B', '\r', '\n', '\0', '\x1A', '\xE9'};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    size_t length = random() % 200;
    for (size_t i = 0; i < length; ++i) {
      // The end-of-data byte rarely, so that most data is read to its end.
      char c = alphabet[random() % 7];
      if (c == '\x1A' && random() % 8 != 0) c = 'A';
      bytes += c;
    }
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

// Pieces far larger than the span in which line ends are found ahead, so
// that spans end inside lines, inside CR LF pairs and behind NULs, and words
// hold from none to 64 line ends.
void CheckLongPieces() {
  std::mt19937 random(20261223);
  const char alphabet[] = {'A', '\r', '\n', '\0', 'B', 'C'};
  for (int round = 0; round < 40; ++round) {
    // From dense line ends (most bytes a CR) to sparse ones.
    const unsigned crShare = 1 + round % 8;
    std::string bytes;
    size_t length = random() % 30000;
    for (size_t i = 0; i < length; ++i) {
      unsigned pick = random() % 16;
      bytes += pick < crShare ? '\r' : alphabet[random() % 6];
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
    bytes += line + (length % 3 == 0 ? "\r" : "\r\n");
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

TEST_F(FileReading, TheEndStaysOnceFound) {
  WriteBytes("GROWS.TXT", "A\r\n");
  OpenFile("GROWS.TXT", 1, FileMode::Input);
  EXPECT_EQ(ReadLine(1), "A");
  EXPECT_EQ(AtEndOfFile(1), -1);
  // Another program lengthens the file: this file number only reports its end.
  WriteBytes("GROWS.TXT", "A\r\nB\r\n");
  EXPECT_EQ(AtEndOfFile(1), -1);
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

TEST_F(FileReading, CharacterDeviceByPath) {
  OpenFile("C:\\DEV\\NULL", 3, FileMode::Input);
  EXPECT_EQ(AtEndOfFile(3), -1);
  EXPECT_EQ(RaisedBy([] { ReadLine(3); }), 62);
}

}  // namespace
