// The line reader on arbitrary bytes agrees with a small reference splitter.
//
// Input: a byte choosing the file service's buffer size (so that line ends,
// LF runs, NULs and the end-of-data byte fall on every kind of buffer
// boundary) and the line ends (the CR rules, or Unix line ends), a byte
// choosing how often the data is repeated (long repeats
// make lines past the text limit), a byte choosing where the end-of-file
// test is asked twice, then the file's data.
//
// Short data, for one input in four (chosen by the second byte), is also
// read through a FIFO, written by a child process in pieces from one byte
// to the size the second byte chooses, split where a generator seeded by
// the third puts the cuts: the same lines and the same error as from the
// disk file.
//
// The disk file is also read in pieces (support/files/piece_reading.h), of
// a size the third byte chooses, and each piece's lines taken by the piece
// walker, as a run on several threads reads: the same lines and the same
// error again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/base/errors.h"
#include "support/base/run_settings.h"
#include "support/base/scratch_dir_testing.h"
#include "support/files/fifo_testing.h"
#include "support/files/file_records.h"
#include "support/files/files.h"
#include "support/files/line_pieces.h"
#include "support/files/piece_reading.h"
#include "tests/fuzz/reference_lines.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "line reader disagrees with the reference: %s\n", what);
    abort();
  }
}

constexpr size_t kBufferSizes[] = {1, 2, 3, 5, 8, 13, 64, 511, 4096, kFileBufferSize};

// Data up to this length is read through the FIFO as well.
constexpr size_t kFifoLimit = 2048;

// What reading a file to its end gave.
struct Reading {
  std::vector<std::string> lines;
  uint16_t error = 0;
  bool ended = false;
};

// Reads every line of `name`, asking the end-of-file test twice where
// `twice` says, and checks the end once it is reported.
Reading ReadEvery(const char* name, uint8_t twice) {
  Reading reading;
  std::vector<std::string>& got = reading.lines;
  SetErrorTrap();
  try {
    OpenFile(name, 2, FileMode::Input);
    for (;;) {
      got.emplace_back(ReadLine(2));
      bool end = AtEndOfFile(2);
      // Asking again changes nothing: the test consumes no data.
      if ((twice >> (got.size() % 8)) & 1) Check(AtEndOfFile(2) == end, "AtEndOfFile asked twice differs");
      if (end) break;
    }
    reading.ended = true;
    // At the end, a further read fails with 62 and the end stays reported.
    uint16_t after = 0;
    try {
      ReadLine(2);
    } catch (const TrappedError& raised) {
      ResumeAfterError();
      after = raised.number;
    }
    Check(after == 62, "a read past the end must raise 62");
    Check(AtEndOfFile(2), "the end is reported again after the failed read");
  } catch (const TrappedError& raised) {
    ResumeAfterError();
    reading.error = raised.number;
  }
  CloseAllFilesQuietly();
  return reading;
}

// Reads every line of `name` in pieces of `wanted` bytes by the rules `ends`.
Reading ReadInPieces(const char* name, size_t wanted, LineEnds ends) {
  Reading reading;
  static char joined[kJoinedRoom];
  std::vector<char> room(PieceCapacity(wanted));
  SetErrorTrap();
  try {
    OpenFile(name, 2, FileMode::Input);
    PieceReader reader;
    StartPieceReader(reader, 2, ends, wanted);
    while (reading.error == 0) {
      size_t size = ReadPiece(reader, room.data());
      if (size == 0) break;
      PieceLines lines;
      StartPieceLines(lines, TextView(room.data(), size), ends, joined);
      TextView line;
      for (LineTaken taken; (taken = TakePieceLine(lines, line)) != LineTaken::End;) {
        if (taken == LineTaken::TooLong) {
          reading.error = 5;
          break;
        }
        reading.lines.emplace_back(line);
      }
    }
    // With no line at all, the first ReadLine finds the end.
    if (reading.error == 0 && reading.lines.empty()) ReadLine(2);
    reading.ended = reading.error == 0;
  } catch (const TrappedError& raised) {
    ResumeAfterError();
    reading.error = raised.number;
  }
  CloseAllFilesQuietly();
  return reading;
}

// A child started once, which writes the data of each input to the FIFO:
// a request is the data's length, the data, the number of pieces and their
// sizes; the reply one byte, once the data is written or the reader gone.
int feederRequests = -1;
int feederReplies = -1;

bool ReadExactly(int fd, void* into, size_t count) {
  char* at = static_cast<char*>(into);
  while (count > 0) {
    ssize_t got = read(fd, at, count);
    if (got <= 0) return false;
    at += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

void WriteExactly(int fd, const void* from, size_t count) {
  if (write(fd, from, count) != static_cast<ssize_t>(count)) abort();
}

[[noreturn]] void ServeFeeds(int requests, int replies) {
  signal(SIGPIPE, SIG_IGN);
  for (;;) {
    size_t length = 0;
    size_t count = 0;
    if (!ReadExactly(requests, &length, sizeof length)) _exit(0);  // the fuzzer has ended
    std::string bytes(length, '\0');
    std::vector<size_t> pieces;
    bool whole = ReadExactly(requests, bytes.data(), length) && ReadExactly(requests, &count, sizeof count);
    pieces.resize(count);
    whole = whole && ReadExactly(requests, pieces.data(), count * sizeof(size_t));
    if (!whole) _exit(1);
    int fd = open("IN.FIF", O_WRONLY);
    if (fd >= 0) {
      fifo_testing::WritePieces(fd, bytes, pieces);
      close(fd);
    }
    WriteExactly(replies, "k", 1);
  }
}

void StartFeeder() {
  int requests[2];
  int replies[2];
  if (pipe(requests) != 0 || pipe(replies) != 0) abort();
  pid_t child = fork();
  if (child < 0) abort();
  if (child == 0) {
    close(requests[1]);
    close(replies[0]);
    ServeFeeds(requests[0], replies[1]);
  }
  close(requests[0]);
  close(replies[1]);
  feederRequests = requests[1];
  feederReplies = replies[0];
}

// Reads `bytes` through the FIFO, written by the feeder in `pieces`.
Reading ReadThroughFifo(const std::string& bytes, const std::vector<size_t>& pieces, uint8_t twice) {
  size_t length = bytes.size();
  size_t count = pieces.size();
  WriteExactly(feederRequests, &length, sizeof length);
  WriteExactly(feederRequests, bytes.data(), length);
  WriteExactly(feederRequests, &count, sizeof count);
  WriteExactly(feederRequests, pieces.data(), count * sizeof(size_t));
  Reading reading = ReadEvery("IN.FIF", twice);
  char done;
  if (!ReadExactly(feederReplies, &done, 1)) abort();
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const ScratchDir dir;  // removed when the fuzzer exits
  if (chdir(dir.path().c_str()) != 0 || mkfifo("IN.FIF", 0600) != 0) abort();
  StartFeeder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  constexpr size_t kSizes = sizeof kBufferSizes / sizeof kBufferSizes[0];
  size_t bufferSize = kBufferSizes[data[0] % kSizes];
  const bool unixLineEnds = data[0] / kSizes % 2 == 1;
  // Mostly once; now and then up to 32 times, enough for lines past 32767 bytes.
  int repeats = data[1] < 0xE0 ? 1 : 1 + (data[1] - 0xE0);
  uint8_t twice = data[2];
  std::string once(reinterpret_cast<const char*>(data + 3), size - 3);
  std::string bytes;
  for (int i = 0; i < repeats; ++i) bytes += once;
  // Tiny buffers on small files only, so that each input stays quick to run.
  if (bytes.size() > 256 && bufferSize < 64) bufferSize = 64;
  if (repeats > 1 && bufferSize < 4096) bufferSize = 4096;
  FILE* file = fopen("IN.TXT", "wb");
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);

  bool tooLong = false;
  std::vector<std::string> expected = fuzz::ReferenceLines(bytes, tooLong, unixLineEnds);
  RunSettings settings;
  settings.lineEnds = unixLineEnds ? LineEnds::Lf : LineEnds::CrLf;
  SetRunSettings(settings);
  SetFileBufferSize(bufferSize);
  Reading disk = ReadEvery("IN.TXT", twice);
  if (bytes.size() <= kFifoLimit && data[1] % 4 == 0) {
    std::mt19937 cuts(twice);
    size_t largest = 1 + data[1] / 4 % 64;
    std::vector<size_t> pieces;
    for (size_t at = 0; at < bytes.size(); at += pieces.back()) pieces.push_back(1 + cuts() % largest);
    Reading fifo = ReadThroughFifo(bytes, pieces, twice);
    Check(fifo.lines == disk.lines, "a FIFO gives the lines of the disk file");
    Check(fifo.error == disk.error && fifo.ended == disk.ended, "a FIFO ends as the disk file");
  }
  SetFileBufferSize(kFileBufferSize);
  Reading pieced = ReadInPieces("IN.TXT", 1 + twice % 64 * (twice >= 0xC0 ? 1000 : 1), settings.lineEnds);
  Check(pieced.lines == disk.lines, "pieces give the lines of ReadLine");
  Check(pieced.error == disk.error && pieced.ended == disk.ended, "pieces end as ReadLine does");
  SetRunSettings(RunSettings{});
  const std::vector<std::string>& got = disk.lines;
  uint16_t error = disk.error;
  bool ended = disk.ended;

  if (tooLong) {
    Check(error == 5, "a line past 32767 bytes must raise 5");
    Check(got.size() == expected.size(), "lines before the long one");
  } else if (expected.empty()) {
    Check(error == 62 && got.empty(), "a file without a line must raise 62 on the first read");
  } else {
    Check(error == 0 && ended, "no error expected");
    Check(got.size() == expected.size(), "number of lines");
  }
  for (size_t i = 0; i < got.size() && i < expected.size(); ++i) Check(got[i] == expected[i], "line bytes");
  return 0;
}
