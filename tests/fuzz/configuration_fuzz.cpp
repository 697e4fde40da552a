// LoadConfiguration on arbitrary files: it either fails with one of the
// numbers a configuration can give, at the point the file gives it, or fills
// the settings and tables with exactly what the file holds; spans written as
// plain whole numbers give exactly their columns.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/terminate.h"
#include "program/run_state.h"
#include "reduce/configuration.h"
#include "support/base/errors.h"
#include "support/base/scratch_dir_testing.h"
#include "support/files/files.h"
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

std::string AsciiUpper(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return text;
}

// The value of a setting written as a plain whole number of at most four
// digits (an optional "-" in front, nothing else); false for any other text.
bool PlainColumn(const std::string& text, long& value) {
  size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (text.size() == at || text.size() - at > 4) return false;
  value = 0;
  for (size_t i = at; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (at == 1) value = -value;
  return true;
}

}  // namespace

void Terminate() { throw Terminated{TheRunState().ErrorCode}; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const ScratchDir dir;  // removed when the fuzzer exits
  if (chdir(dir.path().c_str()) != 0) abort();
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
  std::vector<std::string> settingLines;
  size_t at = 0;
  while (at < lines.size() && settingLines.size() < 7) {
    if (lines[at].empty() || lines[at][0] != ';') settingLines.push_back(lines[at]);
    ++at;
  }
  size_t settings = settingLines.size();
  std::vector<std::string> filterTexts, stripTexts;
  for (size_t i = at; i < lines.size() && filterTexts.size() < 20 && stripTexts.size() < 20; ++i) {
    if (!lines[i].empty() && lines[i][0] == '#') filterTexts.push_back(lines[i].substr(1));
    if (!lines[i].empty() && lines[i][0] == '@') stripTexts.push_back(lines[i].substr(1));
  }
  int filters = static_cast<int>(filterTexts.size()), strips = static_cast<int>(stripTexts.size());

  RunState& run = TheRunState();
  ClearTables(run);
  int outcome = 0;
  SetErrorTrap();
  try {
    LoadConfiguration("JOB.CFG");
  } catch (const TrappedError& raised) {
    ResumeAfterError();
    outcome = raised.number;
  } catch (const Terminated& terminated) {
    outcome = terminated.code;
  }
  CloseAllFilesQuietly();

  if (outcome == 0) {
    Check(!tooLong && settings == 7 && at < lines.size(), "loaded a file that is too short or has a long line");
    Check(filters < 20 && strips < 20, "a 20th entry was accepted");
    Check(run.filterCount == filters && run.stripCount == strips, "entry counts differ from the file");
    for (int i = 0; i < filters; ++i) Check(run.filters[i] == filterTexts[i], "a filter text differs from its line");
    for (int i = 0; i < strips; ++i) Check(run.strips[i] == stripTexts[i], "a strip text differs from its line");
    for (int i = 0; i < 7; ++i)
      Check(run.settings[i] == AsciiUpper(settingLines[i]), "a setting differs from its line");
    Check(run.settings[7].empty(), "slot 7 of the settings");
    Check(run.inName == run.settings[0] && run.outName == run.settings[1] && run.logName == run.settings[2],
          "file names from the first three settings");
    for (int i = run.filterCount; i < kTableSlots; ++i) Check(run.filters[i].empty(), "slot behind the filters");
    for (int i = 0; i < kTableSlots; ++i) {
      Check(run.stripLengths[i] == static_cast<int>(run.strips[i].size()), "strip length");
      if (i >= run.stripCount) Check(run.strips[i].empty(), "slot behind the strips");
    }
    Check(run.len1 >= 0 && run.len2 >= 0 && run.start1 != 0 && run.start2 != 0, "spans passed the check");
  }
  // Spans written as plain whole numbers: exactly those columns, and 102
  // exactly for a start of 0 or an end below its start less one.
  long column[4];
  bool plain = settings == 7 && !tooLong && at < lines.size() && filters < 20 && strips < 20;
  for (int i = 0; i < 4 && plain; ++i) plain = PlainColumn(settingLines[3 + static_cast<size_t>(i)], column[i]);
  if (plain) {
    long len1 = column[1] - column[0] + 1, len2 = column[3] - column[2] + 1;
    bool refused = len1 < 0 || len2 < 0 || column[0] == 0 || column[2] == 0;
    Check(outcome == (refused ? 102 : 0), "plain spans refused or accepted wrongly");
    if (outcome == 0) {
      Check(run.start1 == column[0] && run.len1 == len1 && run.start2 == column[2] && run.len2 == len2,
            "plain spans give other columns");
    }
  }
  if (outcome == 0) return 0;
  switch (outcome) {
    case 5: Check(tooLong, "5 without a long line"); break;
    case 62: Check(!tooLong && (settings < 7 || at == lines.size()), "62 with enough lines"); break;
    case 103: Check(filters == 20 || strips == 20, "103 without a 20th entry"); break;
    case 6:
    case 13:
    case 102: Check(settings == 7 && at < lines.size() && filters < 20 && strips < 20, "span error too early"); break;
    default: Check(false, "an error number a configuration cannot give");
  }
  return 0;
}
