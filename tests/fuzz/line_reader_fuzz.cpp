// The line reader on arbitrary bytes agrees with a small reference splitter.
//
// Input: a byte choosing the file service's buffer size (so that line ends,
// LF runs, NULs and the end-of-data byte fall on every kind of buffer
// boundary), a byte choosing how often the data is repeated (long repeats
// make lines past the text limit), a byte choosing where the end-of-file
// test is asked twice, then the file's data.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/errors.h"
#include "support/file_records.h"
#include "support/files.h"
#include "tests/fuzz/reference_lines.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "line reader disagrees with the reference: %s\n", what);
    abort();
  }
}

constexpr size_t kBufferSizes[] = {1, 2, 3, 5, 8, 13, 64, 511, 4096, kFileBufferSize};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/pareline-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  size_t bufferSize = kBufferSizes[data[0] % (sizeof kBufferSizes / sizeof kBufferSizes[0])];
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
  std::vector<std::string> expected = fuzz::ReferenceLines(bytes, tooLong);
  std::vector<std::string> got;
  uint16_t error = 0;
  bool ended = false;
  SetFileBufferSize(bufferSize);
  SetErrorTrap();
  try {
    OpenFile("IN.TXT", 2, FileMode::Input);
    for (;;) {
      got.emplace_back(ReadLine(2));
      int16_t end = AtEndOfFile(2);
      Check(end == 0 || end == -1, "AtEndOfFile gives -1 or 0 only");
      // Asking again changes nothing: the test consumes no data.
      if ((twice >> (got.size() % 8)) & 1) Check(AtEndOfFile(2) == end, "AtEndOfFile asked twice differs");
      if (end != 0) break;
    }
    ended = true;
    // At the end, a further read fails with 62 and the end stays reported.
    uint16_t after = 0;
    try {
      ReadLine(2);
    } catch (const TrappedError& raised) {
      ContinueAt();
      after = raised.number;
    }
    Check(after == 62, "a read past the end must raise 62");
    Check(AtEndOfFile(2) == -1, "the end is reported again after the failed read");
  } catch (const TrappedError& raised) {
    ContinueAt();
    error = raised.number;
  }
  CloseAllFilesQuietly();
  SetFileBufferSize(kFileBufferSize);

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
