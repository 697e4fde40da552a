// Throughput of the line rules alone: ClassifyAndReduce over an in-memory
// listing of varied lines, with a given number of filters and strip strings.
//   line_rules_bench [64 KiB units] [filters] [strips] [passes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program/run_state.h"
#include "reduce/line_rules.h"
#include "support/base/errors.h"

int main(int argc, char** argv) {
  // Counts units of 64 KiB, since the loop below shifts it left by 16: the default 200 gives 200 *
  // 65536 = 13107200 bytes of text.
  long megabytes = argc > 1 ? atol(argv[1]) : 200;
  int filters = argc > 2 ? atoi(argv[2]) : 2;
  int strips = argc > 3 ? atoi(argv[3]) : 1;
  int passes = argc > 4 ? atoi(argv[4]) : 1;
  const char* filterTexts[] = {"PAGE",  "TOTAL", "ERROR", "WARN",  "SUMMARY", "REPORT", "DEBUG",
                               "TRACE", "NOTE",  "INFO",  "FATAL", "SKIP",    "DONE",   "BEGIN",
                               "END",   "HEAD",  "TAIL",  "STATS", "LIMIT"};
  const char* stripTexts[] = {" **", "##", "<<", ">>"};

  RunState& run = TheRunState();
  ClearTables(run);
  // Counts beyond the 19 filter texts, or the 4 strip texts below, are cut to the table size
  // without a message.
  for (int i = 0; i < filters && i < 19; ++i) run.filters[run.filterCount++] = filterTexts[i];
  for (int i = 0; i < strips && i < 4; ++i) {
    run.strips[run.stripCount] = stripTexts[i];
    // The count goes up only here, so the text and its length land in the same slot.
    run.stripLengths[run.stripCount++] = static_cast<int>(run.strips[i].size());
  }
  run.start1 = 1;
  run.len1 = 8;
  // The second span covers columns 31 to 72 (31 + 42 - 1).
  run.start2 = 31;
  run.len2 = 42;
  LineRules rules;
  PrepareLineRules(rules, run);
  ListingState listing;

  // A listing: lines of 20 to 130 bytes, now and then a filter word, a strip
  // string or a separator line.
  std::string text;
  // Offset and length of each line; views would dangle whenever text reallocates as it grows.
  std::vector<std::pair<size_t, size_t>> lines;
  unsigned seed = 12345;
  // The fixed seed yields the same listing on every run. Unsigned wrap-around is the modulus, and
  // bits 16 to 30 give values 0 to 32767.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789      .,:-/";
  while (text.size() < static_cast<size_t>(megabytes) << 16 && lines.size() < 1u << 30) {
    size_t at = text.size();
    unsigned kind = next() % 100;
    if (kind < 2) {
      text += "---------- PAGE " + std::to_string(next() % 50);
    } else {
      size_t length = 20 + next() % 111;
      std::string line;
      for (size_t i = 0; i < length; ++i) line += alphabet[next() % (sizeof alphabet - 1)];
      // Kinds 2 to 11, ten in a hundred. The position is at most length - 9, so five characters
      // always remain to replace; "PAGE" has four and shortens the line by one.
      if (kind < 12) line.replace(next() % (length - 8), 5, filterTexts[next() % 2]);
      // Offsets 30 to 49 put the marker in columns 31 to 52, inside the second span.
      if (kind > 90 && length > 60) line.replace(30 + next() % 20, 3, " **");
      text += line;
    }
    lines.emplace_back(at, text.size() - at);
  }

  SetErrorTrap();
  TextView reduced;
  long kept = 0, separators = 0;
  size_t bytes = 0;
  auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < passes; ++pass) {
    for (const auto& [at, length] : lines) {
      switch (ClassifyAndReduce(rules, listing, TextView(text.data() + at, length), reduced)) {
        case LineVerdict::Keep:
          ++kept;
          bytes += reduced.size();
          break;
        case LineVerdict::Separator: ++separators; break;
        case LineVerdict::Drop: break;
      }
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Time is divided by lines and passes, while kept, bytes and separators are totals over all
  // passes.
  printf("%zu lines, %.1f MB: %.3f s, %.1f ns/line, %.2f GB/s; kept %ld (%zu bytes), separators %ld\n", lines.size(),
         text.size() / 1e6, seconds, seconds * 1e9 / lines.size() / passes, text.size() * passes / seconds / 1e9, kept,
         bytes, separators);
  return 0;
}
