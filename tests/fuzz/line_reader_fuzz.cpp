// The line reader on arbitrary bytes agrees with a small reference splitter.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/errors.h"
#include "support/files.h"

namespace {

// The reference: the text-file rules written out plainly, one byte at a time.
// Returns the lines, or sets `tooLong` when a line passes the text limit.
std::vector<std::string> ReferenceLines(const std::string& bytes, bool& tooLong) {
  std::string data = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  size_t i = 0, n = data.size();
  tooLong = false;
  while (i < n) {
    std::string line;
    for (;;) {
      if (i == n) break;
      char c = data[i++];
      if (c == '\0') continue;
      if (c == '\r') {
        if (i < n && data[i] == '\n') ++i;
        break;
      }
      line.push_back(c);
      if (c == '\n') {
        while (i < n && data[i] == '\n') line.push_back(data[i++]);
        if (i < n && data[i] == '\r') line.push_back(data[i++]);
      }
    }
    if (line.size() > 32767) {
      tooLong = true;
      return lines;
    }
    lines.push_back(line);
  }
  return lines;
}

void Check(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "line reader disagrees with the reference: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/pareline-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  FILE* file = fopen("IN.TXT", "wb");
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);

  bool tooLong = false;
  std::vector<std::string> expected = ReferenceLines(bytes, tooLong);
  std::vector<std::string> got;
  uint16_t error = 0;
  SetErrorTrap();
  try {
    OpenFile("IN.TXT", 2, FileMode::Input);
    do {
      got.emplace_back(ReadLine(2));
    } while (AtEndOfFile(2) == 0);
  } catch (const TrappedError& raised) {
    ContinueAt();
    error = raised.number;
  }
  CloseAllFilesQuietly();

  if (tooLong) {
    Check(error == 5, "a line past 32767 bytes must raise 5");
    Check(got.size() == expected.size(), "lines before the long one");
  } else if (expected.empty()) {
    Check(error == 62, "a file without a line must raise 62 on the first read");
  } else {
    Check(error == 0, "no error expected");
  }
  for (size_t i = 0; i < got.size() && i < expected.size(); ++i) Check(got[i] == expected[i], "line bytes");
  return 0;
}
