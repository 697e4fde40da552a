#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

#include "support/base/run_settings.h"
#include "support/base/run_settings_testing.h"
#include "support/base/testing.h"
#include "support/console/console.h"
#include "support/console/console_testing.h"
#include "support/files/files_testing.h"
#include "support/files/print.h"
#include "support/host/standard_error.h"

namespace {

using files_testing::FilesTest;
using files_testing::ReadBytes;
using files_testing::WriteBytes;

class FileWriting : public FilesTest {};

void WriteLine(int number, TextView text) {
  PrintTo(number);
  PrintItem(text);
  PrintEnd();
}

TEST_F(FileWriting, PrintListsMakeLinesWithCrLf) {
  OpenFile("OUT.TXT", 3, FileMode::Output);
  WriteLine(3, std::string(300, 'w'));  // no fit rule in a file: one line
  PrintTo(3);
  PrintItem("AB");
  PrintTab(10);
  PrintItem("5");
  PrintItem(std::string("\x1A\x80", 2));  // every byte passes, 1Ah included
  PrintEnd();
  PrintTo(3);
  PrintItem("tail");
  PrintItem("-7 ");  // stopped without a line end
  CloseFiles({3});
  EXPECT_EQ(ReadBytes("OUT.TXT"), std::string(300, 'w') + "\r\nAB       5\x1A\x80\r\ntail-7 ");
}

// Under Unix line ends every line ends with LF alone, which sets the line
// position to 0 as CR LF does (the tab counts from the line's start), in an
// output file and in an append.
TEST_F(FileWriting, PrintListsMakeLinesWithLfUnderUnixLineEnds) {
  ScopedLineEnds lf(LineEnds::Lf);
  WriteBytes("APP.TXT", "old\n");
  OpenFile("OUT.TXT", 3, FileMode::Output);
  OpenFile("APP.TXT", 4, FileMode::Append);
  for (int number : {3, 4}) {
    WriteLine(number, "first line");
    PrintTo(number);
    PrintItem("AB");
    PrintTab(10);
    PrintItem("5");
    PrintEnd();
  }
  CloseFiles({3, 4});
  EXPECT_EQ(ReadBytes("OUT.TXT"), "first line\nAB       5\n");
  EXPECT_EQ(ReadBytes("APP.TXT"), "old\nfirst line\nAB       5\n");
}

TEST_F(FileWriting, LinePosition) {
  OpenFile("POS.TXT", 3, FileMode::Output);
  struct Step {
    std::string bytes;
    int position;
  } steps[] = {
      {"ABC", 3},
      {"\n\t\x01", 3},              // bytes below 20h leave it
      {"X\rYZ", 2},                 // CR sets it to 0
      {std::string(300, 'a'), 46},  // 2 + 300, wrapping at 256
      {"\x80\xFF", 48},
  };
  for (const Step& step : steps) {
    FileWriteBytes(3, step.bytes);
    EXPECT_EQ(FileLinePosition(3), step.position) << step.bytes.size();
  }
  FileLineEnd(3);
  EXPECT_EQ(FileLinePosition(3), 0);
  // Written with Unix line ends, an LF ends a line too, in a block as well.
  ScopedLineEnds lf(LineEnds::Lf);
  OpenFile("LF.TXT", 4, FileMode::Output);
  FileWriteBytes(4, "ABC\nDE");
  EXPECT_EQ(FileLinePosition(4), 2);
  FileWriteBlock(4, "F\nGHI\nJ");
  EXPECT_EQ(FileLinePosition(4), 1);
  FileWriteBytes(4, "K\rL");
  EXPECT_EQ(FileLinePosition(4), 1);
  CloseFiles({4});

  // Items of every length and byte value against the rule byte by byte.
  std::mt19937 random(7);
  unsigned model = 0;
  for (int item = 0; item < 2000; ++item) {
    std::string bytes(random() % 40, ' ');
    for (char& c : bytes) c = static_cast<char>(random() % 8 == 0 ? '\r' : random() % 256);
    for (char c : bytes) model = c == '\r' ? 0 : (static_cast<unsigned char>(c) >= 0x20 ? (model + 1) % 256 : model);
    FileWriteBytes(3, bytes);
    ASSERT_EQ(FileLinePosition(3), static_cast<int>(model)) << "item " << item;
  }
}

// The position is counted over the waiting bytes when asked for: it must
// carry over write-outs, however the items, line ends and questions fall
// on the buffer's edges.
TEST_F(FileWriting, LinePositionAcrossWriteOuts) {
  for (size_t size : {1, 3, 7, 64}) {
    SetFileBufferSize(size);
    OpenFile("POS.TXT", 3, FileMode::Output);
    std::mt19937 random(11 + static_cast<unsigned>(size));
    unsigned model = 0;
    std::string written;
    for (int item = 0; item < 3000; ++item) {
      if (random() % 10 == 0) {
        FileLineEnd(3);
        written += "\r\n";
        model = 0;
      } else {
        // Mostly printable, so that the 8-bit count wraps between CRs.
        std::string bytes(random() % 30, ' ');
        for (char& c : bytes) c = static_cast<char>(random() % 64 == 0 ? '\r' : random() % 256);
        for (char c : bytes)
          model = c == '\r' ? 0 : (static_cast<unsigned char>(c) >= 0x20 ? (model + 1) % 256 : model);
        FileWriteBytes(3, bytes);
        written += bytes;
      }
      if (random() % 4 == 0) {
        ASSERT_EQ(FileLinePosition(3), static_cast<int>(model)) << "buffer " << size << ", item " << item;
      }
    }
    EXPECT_EQ(FileLinePosition(3), static_cast<int>(model)) << "buffer " << size;
    CloseFiles({3});
    EXPECT_EQ(ReadBytes("POS.TXT"), written) << "buffer " << size;
  }
}

TEST_F(FileWriting, OutputIsCutOnlyAtTheFirstWriteOut) {
  WriteBytes("OLD.TXT", std::string(1000, 'o'));
  OpenFile("OLD.TXT", 3, FileMode::Output);
  CloseFiles({3});
  EXPECT_EQ(ReadBytes("OLD.TXT"), "");  // closed without a byte written: empty

  SetFileBufferSize(8);
  WriteBytes("OLD.TXT", "0123456789ABCDEF");
  OpenFile("OLD.TXT", 3, FileMode::Output);
  FileWriteBytes(3, "xyz12345");  // fills the buffer: nothing written yet
  EXPECT_EQ(ReadBytes("OLD.TXT"), "0123456789ABCDEF");
  FileWriteBytes(3, "6");  // the ninth byte writes the first eight out
  EXPECT_EQ(ReadBytes("OLD.TXT"), "xyz12345");
  CloseFiles({3});
  EXPECT_EQ(ReadBytes("OLD.TXT"), "xyz123456");

  CloseFiles({3});  // not open: passed over
  EXPECT_EQ(RaisedBy([] { CloseFiles({5, 6}); }), 0);

  // The cut is decided at the write-out, not at the open: bytes another
  // program put into a file that was empty at the open are cut as well.
  WriteBytes("GREW.TXT", "");
  OpenFile("GREW.TXT", 3, FileMode::Output);
  WriteBytes("GREW.TXT", "0123456789ABCDEF");
  FileWriteBytes(3, "new");
  CloseFiles({3});
  EXPECT_EQ(ReadBytes("GREW.TXT"), "new");
}

struct AppendCase {
  const char* what;
  std::string old;
  std::string added;
  std::string result;
};

TEST_F(FileWriting, AppendPositions) {
  const std::string early = "early\x1A" + std::string(200, 'e');  // 1Ah more than 128 bytes before the end
  const std::string window = std::string(72, 'w') + "\x1A" + std::string(55, 'v');  // 1Ah 128 bytes before the end
  const AppendCase cases[] = {
      {"a missing file is created", "", "new", "new"},
      {"plain end", "X\r\n", "new", "X\r\nnew"},
      {"the 1Ah at the end is overwritten", "X\r\n\x1A", "new", "X\r\nnew"},
      {"1Ah beyond the last 128 bytes is left", early, "new", early + "new"},
      {"1Ah exactly 128 bytes before the end", window, "new", std::string(72, 'w') + "new"},
      {"the first 1Ah of the last 128 bytes",
       "ab\x1A"
       "cd\x1A"
       "ef",
       "N", "abN"},
      // The bytes that stood behind the 1Ah are cut at the close.
      {"1Ah and ten more bytes",
       "head\x1A"
       "0123456789",
       "NEW", "headNEW"},
      {"a longer addition passes the old end",
       "head\x1A"
       "01",
       "NEW-TEXT", "headNEW-TEXT"},
  };
  for (const AppendCase& c : cases) {
    std::remove("APP.TXT");
    if (c.what != cases[0].what) WriteBytes("APP.TXT", c.old);
    OpenFile("APP.TXT", 4, FileMode::Append);
    FileWriteBytes(4, c.added);
    CloseFiles({4});
    EXPECT_EQ(ReadBytes("APP.TXT"), c.result) << c.what;
  }

  // A reader still stops at the early 1Ah.
  WriteBytes("APP.TXT", early);
  OpenFile("APP.TXT", 4, FileMode::Append);
  WriteLine(4, "more");
  CloseFiles({4});
  OpenFile("APP.TXT", 1, FileMode::Input);
  EXPECT_EQ(ReadLine(1), "early");
  EXPECT_TRUE(AtEndOfFile(1));
  CloseFiles({1});

  // An append that writes nothing leaves the file as it was.
  WriteBytes("APP.TXT",
             "head\x1A"
             "0123456789");
  OpenFile("APP.TXT", 4, FileMode::Append);
  CloseFiles({4});
  EXPECT_EQ(ReadBytes("APP.TXT"),
            "head\x1A"
            "0123456789");
}

TEST_F(FileWriting, AppendAcrossWriteOuts) {
  SetFileBufferSize(4);
  WriteBytes("LOG.TXT", "one\r\n\x1A" + std::string(20, 'g'));
  OpenFile("LOG.TXT", 4, FileMode::Append);
  WriteLine(4, "two");
  WriteLine(4, "three");
  CloseFiles({4});
  EXPECT_EQ(ReadBytes("LOG.TXT"), "one\r\ntwo\r\nthree\r\n");
}

// The disk space a file takes, in bytes.
off_t SpaceTaken(const char* name) {
  struct stat info {};
  if (stat(name, &info) != 0) return -1;
  return static_cast<off_t>(info.st_blocks) * 512;
}

// The space a file of `size` bytes takes at most: its blocks, and one the
// file system may keep behind them.
off_t SpaceFor(off_t size) { return (size + 4095) / 4096 * 4096 + 4096; }

// A file that fills its buffer has space reserved ahead of its writes; the
// close gives back what it did not use, and its bytes are exactly what was
// written, also when it was appended to.
TEST_F(FileWriting, SpaceReservedAheadIsGivenBackAtTheClose) {
  SetFileBufferSize(4096);
  for (FileMode mode : {FileMode::Output, FileMode::Append}) {
    const std::string earlier = mode == FileMode::Append ? "old line\r\n" : "";
    WriteBytes("BIG.TXT", earlier);
    OpenFile("BIG.TXT", 3, mode);
    std::string expected = earlier;
    for (int i = 0; i < 200; ++i) {
      std::string line(97, static_cast<char>('a' + i % 26));
      WriteLine(3, line);
      expected += line + "\r\n";
    }
    // 200 lines of 99 bytes: four full buffers written out, the rest waiting.
    const off_t reserved = SpaceTaken("BIG.TXT");
    if (reserved < (1 << 20)) {
      CloseFiles({3});
      GTEST_SKIP() << "the file system here reserves no space ahead";
    }
    CloseFiles({3});
    EXPECT_EQ(ReadBytes("BIG.TXT"), expected);
    EXPECT_LE(SpaceTaken("BIG.TXT"), SpaceFor(static_cast<off_t>(expected.size())));
  }
}

// A file that never fills its buffer reserves nothing.
TEST_F(FileWriting, SmallFilesReserveNoSpace) {
  OpenFile("SMALL.TXT", 3, FileMode::Output);
  WriteLine(3, "a short file");
  EXPECT_EQ(SpaceTaken("SMALL.TXT"), 0);
  CloseFiles({3});
  EXPECT_EQ(ReadBytes("SMALL.TXT"), "a short file\r\n");
  EXPECT_LE(SpaceTaken("SMALL.TXT"), SpaceFor(14));
}

// Runs `body` in a child process whose files may grow to `limit` bytes, with
// SIGXFSZ ignored as the program ignores it, so that the limit acts as a
// full disk. The child exits with the error number `body` raised.
template <typename Body>
void UnderFileSizeLimit(rlim_t limit, Body body) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit rl = {limit, limit};
  setrlimit(RLIMIT_FSIZE, &rl);
  _exit(RaisedBy(body));
}

// A full disk frees the number before the error is raised; the error still
// names the file, when a full buffer is written out and when the close
// writes out the rest. The child exits with 0 when it did.
TEST_F(FileWriting, DiskFullNamesTheFile) {
  SetFileBufferSize(1000);
  for (int lines : {100, 8}) {
    EXPECT_EXIT(UnderFileSizeLimit(500,
                                   [lines] {
                                     RaisedError raised = RaisedAbout([lines] {
                                       OpenFile("full.txt", 3, FileMode::Output);
                                       for (int i = 0; i < lines; ++i) WriteLine(3, std::string(98, 'a'));
                                       CloseFiles();
                                     });
                                     if (raised.number == 61 && raised.file == "full.txt") return;
                                     RaiseError(raised.number == 61 ? 1 : raised.number);
                                   }),
                ::testing::ExitedWithCode(0), "")
        << lines << " lines";
  }
}

TEST_F(FileWriting, DiskFullFreesTheNumberAndKeepsWhatTheDiskTook) {
  SetFileBufferSize(1000);
  EXPECT_EXIT(UnderFileSizeLimit(2500,
                                 [] {
                                   OpenFile("FULL.TXT", 3, FileMode::Output);
                                   for (int i = 0; i < 100; ++i) WriteLine(3, std::string(98, 'a' + i % 26));
                                 }),
              ::testing::ExitedWithCode(61), "");
  // The write-outs of 1000 bytes: two whole, then the part the limit allowed.
  std::string expected;
  for (int i = 0; i < 25; ++i) expected += std::string(98, 'a' + i % 26) + "\r\n";
  EXPECT_EQ(ReadBytes("FULL.TXT"), expected);

  // Freed at once: the number can be opened again; the full file is closed.
  EXPECT_EXIT(UnderFileSizeLimit(10,
                                 [] {
                                   OpenFile("SMALL.TXT", 3, FileMode::Output);
                                   FileWriteBytes(3, "0123456789ABCDEF");
                                   uint16_t error = RaisedBy([] { CloseFiles({3}); });
                                   if (error != 61) _exit(100 + error);
                                   if (RaisedBy([] { AtEndOfFile(3); }) != 52) _exit(1);
                                   OpenFile("SMALL.TXT", 3, FileMode::Input);
                                   if (ReadLine(3) != "0123456789") _exit(2);
                                   RaiseError(61);
                                 }),
              ::testing::ExitedWithCode(61), "");
}

TEST_F(FileWriting, FailedCloseLeavesLaterNumbersOpen) {
  EXPECT_EXIT(UnderFileSizeLimit(100,
                                 [] {
                                   OpenFile("A.TXT", 3, FileMode::Output);
                                   OpenFile("B.TXT", 4, FileMode::Output);
                                   FileWriteBytes(3, "small");
                                   FileWriteBytes(4, std::string(500, 'b'));
                                   // Taken from the last listed: 4 fails, 3 is not reached.
                                   uint16_t error = RaisedBy([] { CloseFiles({3, 4}); });
                                   if (error != 61) _exit(100 + error);
                                   if (RaisedBy([] { PrintTo(4); }) != 52) _exit(1);
                                   if (RaisedBy([] {
                                         PrintTo(3);
                                         AbandonPrintList();
                                       }) != 0)
                                     _exit(2);
                                   CloseFiles();
                                   _exit(0);
                                 }),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadBytes("A.TXT"), "small");
  EXPECT_EQ(ReadBytes("B.TXT"), std::string(100, 'b'));
}

// A device that refuses every write: the failing close raises the error once
// and frees the number, so a later close of every file (the termination
// routine's) succeeds instead of meeting the same failure again.
TEST_F(FileWriting, RefusedWriteOutAtCloseFreesTheNumber) {
  if (!files_testing::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  OpenFile("/dev/full", 3, FileMode::Output);
  OpenFile("KEPT.TXT", 4, FileMode::Output);
  PrintTo(3);
  PrintItem("lost");
  AbandonPrintList();  // the bytes wait in the buffer; no line end writes them out
  WriteLine(4, "kept");
  uint16_t error = RaisedBy([] { CloseFiles({4, 3}); });
  EXPECT_NE(error, 0);
  EXPECT_EQ(RaisedBy([] { PrintTo(3); }), 52);
  // The number listed before the failing one was not reached and stays open.
  EXPECT_EQ(RaisedBy([] {
              PrintTo(4);
              AbandonPrintList();
            }),
            0);
  EXPECT_EQ(RaisedBy([] { CloseFiles(); }), 0);
  EXPECT_EQ(ReadBytes("KEPT.TXT"), "kept\r\n");
}

TEST_F(FileWriting, DiskFullOnAppendKeepsTheOldBytes) {
  WriteBytes("LOG.TXT", "old\r\n\x1A");
  EXPECT_EXIT(UnderFileSizeLimit(20,
                                 [] {
                                   OpenFile("LOG.TXT", 4, FileMode::Append);
                                   WriteLine(4, std::string(40, 'n'));
                                   CloseFiles({4});
                                 }),
              ::testing::ExitedWithCode(61), "");
  EXPECT_EQ(ReadBytes("LOG.TXT"), "old\r\n" + std::string(15, 'n'));
}

// The bytes behind an end-of-data byte go before the first write; the mark
// itself goes only when a new byte is written over it, so a failure (or a
// kill) in between leaves the file still ending at its mark.
TEST_F(FileWriting, DiskFullBeforeTheFirstByteKeepsTheMark) {
  WriteBytes("LOG.TXT",
             "head\x1A"
             "0123456789");
  EXPECT_EXIT(UnderFileSizeLimit(4,
                                 [] {
                                   OpenFile("LOG.TXT", 4, FileMode::Append);
                                   WriteLine(4, "new");
                                   CloseFiles({4});
                                 }),
              ::testing::ExitedWithCode(61), "");
  EXPECT_EQ(ReadBytes("LOG.TXT"), "head\x1A");
}

TEST_F(FileWriting, ScreenDevicesGoThroughTheConsole) {
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int screen = open("SCREEN.OUT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(screen, 0);
  ASSERT_EQ(dup2(screen, STDOUT_FILENO), STDOUT_FILENO);
  close(screen);
  ResetConsole(STDOUT_FILENO, false);

  OpenFile("SCRN:", 5, FileMode::Output);
  OpenFile("cons:", 6, FileMode::Output);
  WriteLine(5, "to the screen\x1A!");  // the end-of-data byte never reaches a device
  WriteLine(6, "and the console");
  CloseFiles();

  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(ReadBytes("SCREEN.OUT"), "to the screen!\r\nand the console\r\n");
}

TEST_F(FileWriting, CharacterDeviceByPath) {
  // Append on a device is recorded as output; the device is written at each line end.
  OpenFile("/dev/null", 3, FileMode::Append);
  WriteLine(3, "gone");
  EXPECT_EQ(RaisedBy([] { ReadLine(3); }), 62);
  EXPECT_EQ(RaisedBy([] { AtEndOfFile(3); }), 54);
  CloseFiles({3});
}

// The bytes waiting in a pipe.
int Unread(int fd) {
  int count = -1;
  ioctl(fd, FIONREAD, &count);
  return count;
}

std::string Drain(int fd) {
  std::string bytes;
  char piece[4096];
  for (ssize_t got; (got = read(fd, piece, sizeof piece)) > 0;) bytes.append(piece, static_cast<size_t>(got));
  return bytes;
}

// A FIFO in the test's directory and a reader on it that never waits.
int OpenFifoReader(const std::string& name) {
  EXPECT_EQ(mkfifo(name.c_str(), 0600), 0);
  return open(name.c_str(), O_RDONLY | O_NONBLOCK);
}

// Output to a pipe is written out as a disk file's: when the buffer is full
// and at the close, not at every line end; the bytes are those a device
// gets (the end-of-data byte dropped).
TEST_F(FileWriting, PipeOutputIsWrittenInPieces) {
  for (FileMode mode : {FileMode::Output, FileMode::Append}) {
    for (size_t size : {size_t{7}, size_t{1000}, kFileBufferSize}) {
      SetFileBufferSize(size);
      int reader = OpenFifoReader("OUT.FIF");
      ASSERT_GE(reader, 0);
      OpenFile("OUT.FIF", 3, mode);
      std::string expected;
      for (int k = 0; k < 200; ++k) {
        std::string line = std::string(static_cast<size_t>(k % 37), static_cast<char>('a' + k % 26)) + "\x1A!";
        WriteLine(3, line);
        expected += line.substr(0, line.size() - 2) + "!\r\n";
        // Nothing is written before the buffer is full.
        if (size == kFileBufferSize) {
          ASSERT_EQ(Unread(reader), 0) << "line " << k;
        }
      }
      PrintTo(3);
      PrintItem("no line end");
      AbandonPrintList();
      expected += "no line end";
      CloseFiles({3});
      EXPECT_EQ(Drain(reader), expected) << "buffer " << size;
      close(reader);
      unlink("OUT.FIF");
    }
  }
}

// Before a read of a stream that would wait for the other end, the pipes
// are written out: a program that answers the lines gets them first. Here
// the other end answers only once it has read the question.
TEST_F(FileWriting, PipeOutputIsWrittenOutBeforeAReadWaits) {
  ASSERT_EQ(mkfifo("OUT.FIF", 0600), 0);
  ASSERT_EQ(mkfifo("IN.FIF", 0600), 0);
  pid_t other = fork();
  if (other == 0) {
    int questions = open("OUT.FIF", O_RDONLY);
    int answers = open("IN.FIF", O_WRONLY);
    std::string got;
    char bytes[64];
    pollfd ready{questions, POLLIN, 0};
    while (got.find("\r\n") == std::string::npos && poll(&ready, 1, 5000) == 1) {
      ssize_t count = read(questions, bytes, sizeof bytes);
      if (count <= 0) break;
      got.append(bytes, static_cast<size_t>(count));
    }
    const char* answer = got == "question\r\n" ? "answer\r\n" : "no question\r\n";
    bool whole = write(answers, answer, strlen(answer)) == static_cast<ssize_t>(strlen(answer));
    got += Drain(questions);
    _exit(whole && got == "question\r\nmore\r\n" ? 0 : 1);
  }
  OpenFile("OUT.FIF", 3, FileMode::Append);
  OpenFile("IN.FIF", 2, FileMode::Input);
  WriteLine(3, "question");
  EXPECT_EQ(ReadLine(2), "answer");
  WriteLine(3, "more");
  CloseFiles();
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A read that finds its bytes there, and any read of a disk file, writes
// nothing out.
TEST_F(FileWriting, PipeOutputWaitsWhileReadsDoNot) {
  int reader = OpenFifoReader("OUT.FIF");
  ASSERT_EQ(mkfifo("IN.FIF", 0600), 0);
  int feed = open("IN.FIF", O_RDWR);
  ASSERT_EQ(write(feed, "answer\r\n", 8), 8);
  WriteBytes("DISK.TXT", "line\r\n");
  OpenFile("OUT.FIF", 3, FileMode::Append);
  OpenFile("IN.FIF", 2, FileMode::Input);
  OpenFile("DISK.TXT", 4, FileMode::Input);
  WriteLine(3, "question");
  EXPECT_EQ(ReadLine(2), "answer");
  EXPECT_EQ(ReadLine(4), "line");
  EXPECT_EQ(Unread(reader), 0);
  CloseFiles();
  EXPECT_EQ(Drain(reader), "question\r\n");
  close(reader);
  close(feed);
}

// The pipe the screen writes to gets every line at its end, in its place
// among the screen's lines.
TEST_F(FileWriting, PipeOfTheScreenIsWrittenAtEachLineEnd) {
  int reader = OpenFifoReader("SCREEN.FIF");
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int screen = open("SCREEN.FIF", O_WRONLY);
  ASSERT_EQ(dup2(screen, STDOUT_FILENO), STDOUT_FILENO);
  close(screen);
  OpenFile("SCREEN.FIF", 3, FileMode::Append);
  WriteLine(3, "at once");
  int unread = Unread(reader);
  CloseFiles({3});
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(unread, 9);
  EXPECT_EQ(Drain(reader), "at once\r\n");
  close(reader);
}

// A pipe whose reader has gone: the failure (a device error) is met at the
// write-out, here the close, and frees the number; the write-out before a
// read raises nothing and leaves the bytes waiting.
TEST_F(FileWriting, PipeWithoutReaderFailsAtTheWriteOut) {
  signal(SIGPIPE, SIG_IGN);  // as at the start of a run
  int reader = OpenFifoReader("GONE.FIF");
  OpenFile("GONE.FIF", 3, FileMode::Output);
  close(reader);
  WriteLine(3, "lost");
  ASSERT_EQ(mkfifo("IN.FIF", 0600), 0);
  int feed = open("IN.FIF", O_RDWR);
  ASSERT_EQ(write(feed, "x\r\n", 3), 3);
  OpenFile("IN.FIF", 2, FileMode::Input);
  EXPECT_EQ(RaisedBy([] { ReadLine(2); }), 0);
  EXPECT_EQ(RaisedBy([] { CloseFiles({3}); }), 57);
  EXPECT_EQ(RaisedBy([] { PrintTo(3); }), 52);
  CloseFiles();
  close(feed);
}

// ---- Whole lines -------------------------------------------------------------

// The bytes of a host file as they stand now, while the file is still open.
std::string OnDisk(const std::string& path) { return ReadBytes(path); }

// Lines of every length below the buffer's, through a buffer of each size:
// between two writes the file on disk always ends at a line end, while
// the write-outs keep up with the lines (no more than a buffer waits).
TEST_F(FileWriting, WriteOutsEndAtTheLastLineEnd) {
  for (size_t size : {size_t{16}, size_t{100}, size_t{4096}}) {
    SetFileBufferSize(size);
    for (FileMode mode : {FileMode::Output, FileMode::Append}) {
      SCOPED_TRACE("buffer " + std::to_string(size) + (mode == FileMode::Append ? ", append" : ", output"));
      // Output starts from a missing file, append behind an old line.
      unlink("LINES.TXT");
      if (mode == FileMode::Append) WriteBytes("LINES.TXT", "old\r\n\x1A");
      const std::string untouched = ReadBytes("LINES.TXT");  // until the first write-out
      const std::string old = mode == FileMode::Append ? "old\r\n" : "";
      OpenFile("LINES.TXT", 3, mode);
      std::mt19937 random(static_cast<unsigned>(size));
      std::string expected = old;
      size_t seen = untouched.size();
      for (int k = 0; k < 400; ++k) {
        // A line in items of any size, so that a write-out falls anywhere in it.
        std::string line(random() % (size - 2), static_cast<char>('a' + k % 26));
        PrintTo(3);
        for (size_t at = 0; at < line.size();) {
          size_t item = std::min<size_t>(1 + random() % 9, line.size() - at);
          PrintItem(TextView(line.data() + at, item));
          at += item;
          // Looked at after every write-out, which changes the size.
          struct stat info;
          ASSERT_EQ(stat("LINES.TXT", &info), 0);
          if (static_cast<size_t>(info.st_size) == seen) continue;
          seen = static_cast<size_t>(info.st_size);
          std::string now = OnDisk("LINES.TXT");
          ASSERT_GE(now.size(), 2u);
          ASSERT_EQ(now.substr(now.size() - 2), "\r\n") << "line " << k;
          ASSERT_EQ(now, expected.substr(0, now.size())) << "line " << k;
        }
        PrintEnd();
        expected += line + "\r\n";
        ASSERT_LE(expected.size() - OnDisk("LINES.TXT").size(), size) << "line " << k;
      }
      CloseFiles({3});
      EXPECT_EQ(ReadBytes("LINES.TXT"), expected);
    }
  }
}

// A disk file that fills its first buffer goes on with the larger one: its
// later write-outs are of that size (less the part line kept back); a pipe
// keeps its buffer.
TEST_F(FileWriting, ABufferFilledOnceGrows) {
  SetFileBufferSize(16, 64);
  OpenFile("GROWS.TXT", 3, FileMode::Output);
  std::vector<size_t> sizes;
  std::string expected;
  for (int k = 0; k < 40; ++k) {
    WriteLine(3, "line " + std::to_string(k % 10));  // 8 bytes with its CR LF
    expected += "line " + std::to_string(k % 10) + "\r\n";
    size_t now = ReadBytes("GROWS.TXT").size();
    if (sizes.empty() ? now > 0 : now != sizes.back()) sizes.push_back(now);
  }
  CloseFiles({3});
  EXPECT_EQ(ReadBytes("GROWS.TXT"), expected);
  EXPECT_EQ(sizes, (std::vector<size_t>{16, 80, 144, 208, 272}));

  int reader = OpenFifoReader("PIPE.FIF");
  OpenFile("PIPE.FIF", 4, FileMode::Output);
  for (int k = 0; k < 4; ++k) WriteLine(4, "line " + std::to_string(k));
  EXPECT_EQ(Unread(reader), 16);
  CloseFiles({4});
  close(reader);
}

// An LF of its own is a byte of a line in CR LF text, and a line end in LF
// text; a buffer without any line end (a line longer than the buffer) is
// written whole.
TEST_F(FileWriting, WhatEndsALineForTheWriteOut) {
  struct Case {
    const char* name;
    LineEnds ends;
    std::vector<std::string> pieces;  // written in turn through a buffer of 16
    std::string onDisk;               // before the close
  } cases[] = {
      {"CR LF, LF inside a line", LineEnds::CrLf, {"0123456789\r\n", "ab\ncdefgh"}, "0123456789\r\n"},
      {"LF, LF inside a line", LineEnds::Lf, {"0123456789\r\n", "ab\ncdefgh"}, "0123456789\r\nab\n"},
      {"CR alone", LineEnds::CrLf, {"0123456\r", "789abcdefgh"}, "0123456\r789abcde"},
      {"a CR LF split by a write-out", LineEnds::CrLf, {"0123456789abcde\r", "\nxyz"}, "0123456789abcde\r"},
      {"no line end at all", LineEnds::CrLf, {std::string(40, 'L')}, std::string(32, 'L')},
      {"a short line and a long one",
       LineEnds::CrLf,
       {"short\r\n", std::string(40, 'L')},
       "short\r\n" + std::string(32, 'L')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings settings;
    settings.lineEnds = c.ends;
    SetRunSettings(settings);
    SetFileBufferSize(16);
    OpenFile("ENDS.TXT", 3, FileMode::Output);
    std::string all;
    for (const std::string& piece : c.pieces) {
      FileWriteBytes(3, piece);
      all += piece;
    }
    EXPECT_EQ(OnDisk("ENDS.TXT"), c.onDisk);
    CloseFiles({3});
    EXPECT_EQ(ReadBytes("ENDS.TXT"), all);
    SetRunSettings(RunSettings());
  }
}

// The pipes written out before a read waits get their whole lines; a line
// still being made waits for its end or the close.
TEST_F(FileWriting, PipesWrittenOutBeforeAReadKeepAPartLine) {
  int reader = OpenFifoReader("OUT.FIF");
  ASSERT_GE(reader, 0);
  OpenFile("OUT.FIF", 3, FileMode::Append);
  FileWriteBytes(3, "line\r\npart");
  WriteOutStreams();
  EXPECT_EQ(Unread(reader), 6);
  FileWriteBytes(3, " of a line");
  WriteOutStreams();
  EXPECT_EQ(Unread(reader), 6);
  CloseFiles({3});
  EXPECT_EQ(Drain(reader), "line\r\npart of a line");
  close(reader);
}

// A FIFO is written only: opened for append too, the run is no reader of
// its own pipe, so the reader's leaving is met at the next write-out (57).
// Opened again after that, it is not waited for: with no reader, 57 at once.
TEST_F(FileWriting, FifoIsOpenedForWritingOnly) {
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EXIT(
      {
        alarm(20);  // a run that waits for ever fails here instead of hanging
        int reader = OpenFifoReader("LOG.FIF");
        OpenFile("LOG.FIF", 4, FileMode::Append);
        if ((fcntl(FindRecord(4)->handle, F_GETFL) & O_ACCMODE) != O_WRONLY) _exit(1);
        close(reader);
        WriteLine(4, "lost");
        if (RaisedBy([] { CloseFiles({4}); }) != 57) _exit(2);
        if (RaisedBy([] { OpenFile("LOG.FIF", 4, FileMode::Append); }) != 57) _exit(3);
        // A reader that has come meanwhile is written to as before.
        reader = open("LOG.FIF", O_RDONLY | O_NONBLOCK);
        OpenFile("log.fif", 4, FileMode::Output);
        WriteLine(4, "found");
        CloseFiles({4});
        _exit(Drain(reader) == "found\r\n" ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// A file named as standard output or standard error writes through that
// very descriptor: its bytes, the screen's and the standard-error line's
// stand in one file in the order written, none over another, also when a
// print list is left without its line end.
TEST_F(FileWriting, StandardStreamsByName) {
  struct Case {
    const char* name;
    int fd;
  } cases[] = {{"/DEV/STDOUT", 1}, {"/dev/fd/1", 1}, {"/proc/self/fd/1", 1},
               {"/DEV/STDERR", 2}, {"/dev/fd/2", 2}, {"/PROC/SELF/FD/2", 2}};
  for (const Case& c : cases) {
    for (FileMode mode : {FileMode::Append, FileMode::Output}) {
      SCOPED_TRACE(c.name);
      unlink("STREAM.OUT");
      EXPECT_EXIT(
          {
            // Standard output and error both on one file at its start, as
            // `> STREAM.OUT 2>&1` makes them.
            int stream = open("STREAM.OUT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(stream, STDOUT_FILENO);
            dup2(stream, STDERR_FILENO);
            close(stream);
            ResetConsole(STDOUT_FILENO, false);
            ScreenWrite("screen 1");
            ScreenLineEnd();
            SetFileBufferSize(8);
            OpenFile(c.name, 3, mode);
            WriteLine(3, "file line 1, longer than the buffer");
            ScreenWrite("screen 2");
            ScreenLineEnd();
            WriteLine(3, "file line 2");
            PrintTo(3);
            PrintItem("no line end");
            AbandonPrintList();
            SayOnStandardError("subject", "said on standard error");
            WriteLine(3, "file line 3");
            CloseFiles();
            ScreenWrite("screen 3");
            ScreenLineEnd();
            _exit(0);
          },
          ::testing::ExitedWithCode(0), "");
      EXPECT_EQ(ReadBytes("STREAM.OUT"),
                "screen 1\r\nfile line 1, longer than the buffer\r\nscreen 2\r\nfile line 2\r\nno line end"
                "pareline: subject: said on standard error\nfile line 3\r\nscreen 3\r\n");
    }
  }
}

// No file of the run takes one of the standard descriptors, even when one
// of them is closed.
TEST_F(FileWriting, FilesNeverTakeAStandardDescriptor) {
  WriteBytes("IN.TXT", "line\r\n");
  EXPECT_EXIT(
      {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        OpenFile("IN.TXT", 2, FileMode::Input);
        OpenFile("OUT.TXT", 3, FileMode::Output);
        if (FindRecord(2)->handle <= 2 || FindRecord(3)->handle <= 2) _exit(1);
        if (fcntl(STDIN_FILENO, F_GETFD) != -1 || fcntl(STDOUT_FILENO, F_GETFD) != -1) _exit(2);
        WriteLine(3, ReadLine(2));
        CloseFiles();
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadBytes("OUT.TXT"), "line\r\n");
}

}  // namespace

namespace {

// Blocks of whole lines written with FileWriteBlock go out at the same bytes
// as the same lines printed one by one: after every block the file holds
// what it holds when the lines are printed, and so does it once closed,
// with lines shorter and longer than the buffer, after bytes already
// waiting, under both line-end rules. A full disk in the middle of a block
// leaves what it leaves the lines printed one by one.
std::vector<std::string> RandomLines(std::mt19937& random, size_t count, size_t longest) {
  std::vector<std::string> lines;
  for (size_t k = 0; k < count; ++k) {
    size_t length = random() % 10 == 0 ? random() % longest : random() % 40;
    lines.push_back(std::string(length, static_cast<char>('a' + random() % 26)));
  }
  return lines;
}

TEST_F(FileWriting, BlocksGoOutAtTheBytesOfTheirLines) {
  std::mt19937 random(20261231);
  for (LineEnds ends : {LineEnds::CrLf, LineEnds::Lf}) {
    ScopedLineEnds scoped(ends);
    const std::string end = ends == LineEnds::Lf ? "\n" : "\r\n";
    for (size_t size : {size_t{16}, size_t{64}, size_t{1000}}) {
      SetFileBufferSize(size);
      OpenFile("BYLINE.TXT", 3, FileMode::Output);
      OpenFile("BLOCKS.TXT", 4, FileMode::Output);
      for (int round = 0; round < 60; ++round) {
        const std::vector<std::string> lines = RandomLines(random, random() % 30, 3 * size);
        std::string block;
        for (const std::string& line : lines) {
          WriteLine(3, line);
          block += line + end;
        }
        FileWriteBlock(4, block);
        // Now and then a print list in between, which leaves bytes waiting.
        if (round % 7 == 0) {
          FileWriteBytes(3, "half a line");
          FileWriteBytes(4, "half a line");
        }
        ASSERT_EQ(ReadBytes("BLOCKS.TXT"), ReadBytes("BYLINE.TXT")) << "buffer " << size << ", round " << round;
      }
      CloseFiles({3, 4});
      EXPECT_EQ(ReadBytes("BLOCKS.TXT"), ReadBytes("BYLINE.TXT")) << "buffer " << size;
      EXPECT_GT(ReadBytes("BLOCKS.TXT").size(), 100 * size);
    }
  }
  SetFileBufferSize(kFileBufferSize);
}

TEST_F(FileWriting, DiskFullInABlockKeepsWhatTheLinesWouldLeave) {
  std::mt19937 random(20261232);
  const std::vector<std::string> lines = RandomLines(random, 400, 300);
  std::string block;
  for (const std::string& line : lines) block += line + "\r\n";
  SetFileBufferSize(100);
  EXPECT_EXIT(UnderFileSizeLimit(2500,
                                 [&] {
                                   OpenFile("BYLINE.TXT", 3, FileMode::Output);
                                   for (const std::string& line : lines) WriteLine(3, line);
                                 }),
              ::testing::ExitedWithCode(61), "");
  EXPECT_EXIT(UnderFileSizeLimit(2500,
                                 [&] {
                                   OpenFile("BLOCKS.TXT", 3, FileMode::Output);
                                   FileWriteBlock(3, block);
                                 }),
              ::testing::ExitedWithCode(61), "");
  EXPECT_EQ(ReadBytes("BLOCKS.TXT"), ReadBytes("BYLINE.TXT"));
  EXPECT_EQ(ReadBytes("BLOCKS.TXT").size(), 2500u);
  SetFileBufferSize(kFileBufferSize);
}

}  // namespace
