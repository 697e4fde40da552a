// LoadConfiguration on arbitrary files: it either fails with one of the
// numbers a configuration can give, or fills the tables consistently and
// with exactly the entries the file holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/run_state.h"
#include "driver/terminate.h"
#include "reduce/configuration.h"
#include "support/errors.h"
#include "support/files.h"
#include "tests/fuzz/reference_lines.h"

namespace {

// The program's own checks enter Terminate; here it hands the code back.
struct Terminated {
  int code;
};

void Check(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "LoadConfiguration: %s\n", what);
    abort();
  }
}

}  // namespace

void Terminate() { throw Terminated{Run().ErrorCode}; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/pareline-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  FILE* file = fopen("JOB.CFG", "wb");
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);

  // What the file holds: the seven settings, then the entries behind them.
  bool tooLong = false;
  std::vector<std::string> lines = fuzz::ReferenceLines(bytes, tooLong);
  size_t settings = 0, at = 0;
  while (at < lines.size() && settings < 7) {
    if (lines[at].empty() || lines[at][0] != ';') ++settings;
    ++at;
  }
  int filters = 0, strips = 0;
  for (size_t i = at; i < lines.size() && filters < 20 && strips < 20; ++i) {
    if (!lines[i].empty() && lines[i][0] == '#') ++filters;
    if (!lines[i].empty() && lines[i][0] == '@') ++strips;
  }

  RunState& run = Run();
  CreateTables(run);
  int outcome = 0;
  SetErrorTrap();
  try {
    LoadConfiguration("JOB.CFG");
  } catch (const TrappedError& raised) {
    ContinueAt();
    outcome = raised.number;
  } catch (const Terminated& terminated) {
    outcome = terminated.code;
  }
  CloseAllFilesQuietly();

  if (outcome == 0) {
    Check(!tooLong && settings == 7 && at < lines.size(), "loaded a file that is too short or has a long line");
    Check(run.filterCount == filters && run.stripCount == strips, "entry counts differ from the file");
    for (int i = run.filterCount; i < kTableSlots; ++i) Check(run.filters[i].empty(), "slot behind the filters");
    for (int i = 0; i < kTableSlots; ++i) {
      Check(run.stripLengths[i] == static_cast<int>(run.strips[i].size()), "strip length");
      if (i >= run.stripCount) Check(run.strips[i].empty(), "slot behind the strips");
    }
    Check(run.len1 >= 0 && run.len2 >= 0 && run.start1 != 0 && run.start2 != 0, "spans passed the check");
    for (int i = 0; i < 7; ++i) {
      for (char c : run.settings[i]) Check(!(c >= 'a' && c <= 'z'), "a setting is not upper-cased");
    }
    return 0;
  }
  switch (outcome) {
    case 5: Check(tooLong, "5 without a long line"); break;
    case 62: Check(settings < 7 || at == lines.size(), "62 with enough lines"); break;
    case 103: Check(filters == 20 || strips == 20, "103 without a 20th entry"); break;
    case 6:
    case 13:
    case 102: Check(settings == 7 && at < lines.size() && filters < 20 && strips < 20, "span error too early"); break;
    default: Check(false, "an error number a configuration cannot give");
  }
  return 0;
}
