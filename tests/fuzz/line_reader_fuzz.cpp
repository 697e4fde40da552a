// The line reader on arbitrary bytes agrees with a small reference splitter.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/errors.h"
#include "support/files.h"
#include "tests/fuzz/reference_lines.h"

namespace {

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
  std::vector<std::string> expected = fuzz::ReferenceLines(bytes, tooLong);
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
