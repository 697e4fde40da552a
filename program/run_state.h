// RunState: the run-wide record of the program's logic. Procedures take
// their texts and numbers as parameters where they say so and read the rest
// from here. The work on one listing keeps its changing state in records of
// its own (reduce/line_rules.h); the record here takes the results at the end.
#pragma once

#include <array>
#include <cstdint>

#include "support/base/text.h"

// Slots of the filter and strip tables: at most 19 entries of each kind are
// accepted, and the slot behind the last entry is always present and empty.
constexpr int kTableSlots = 21;
constexpr int kMaxEntries = 19;

struct RunState {
  // Entry and dispatch.
  Text programName;
  Text versionText;
  Text prefix;  // value of PLN, joined in front of the configuration and error-log names
  Text tail;
  int16_t ErrorCode = 0;

  // Configuration.
  std::array<Text, 8> settings;
  Text inName;
  Text outName;
  Text logName;
  int16_t start1 = 0;
  int16_t len1 = 0;
  int16_t start2 = 0;
  int16_t len2 = 0;
  std::array<Text, kTableSlots> filters;
  int filterCount = 0;
  std::array<Text, kTableSlots> strips;
  std::array<int, kTableSlots> stripLengths{};
  int stripCount = 0;

  // Line rules: the separator line last passed on, as the reduction left it.
  Text lastSeparator;

  // Reduction run: the counts of the listing, taken at its end. The counters
  // are 64-bit so that listings past 2 GiB show and log true counts.
  int64_t InLines = 0;
  int64_t InBytes = 0;
  int64_t OutLines = 0;
  int64_t OutBytes = 0;
  long startSeconds = 0;  // whole seconds of the day at the start
  long endSeconds = 0;    // at the end, plus a day when past midnight

  // Pattern purge.
  Text targetName;
  Text patternText;
  Text backupName;
};

// The run-wide record, one for the process.
RunState& TheRunState();

// Empties the filter and strip tables (every slot, with the strip lengths)
// and sets their counts to 0.
void ClearTables(RunState& state);
