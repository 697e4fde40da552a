// Writes a deterministic nightly-style listing of about SIZE bytes for the
// benchmark: CR LF lines of varied lengths, some holding the filter words
// DEBUG or HEARTBEAT, some the strip marker " ~~". With "full", separator
// lines (a new one every few dozen lines, now and then repeated) and empty
// lines are mixed in; with "plain" there are none, so the standard-tool
// pipeline must produce the same lines as the reduction.
//
// Usage: gen_listing plain|full SIZE FILE
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint64_t state = 0x9E3779B97F4A7C15ull;

// xorshift64*: the same stream on every machine.
uint32_t Next() {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
}
uint32_t Below(uint32_t n) { return Next() % n; }

const char* const kWords[] = {"LOAD",   "SORT",    "MERGE",  "PRINT",  "COPY",   "VERIFY", "RECORDS", "WRITTEN",
                              "READ",   "BLOCKS",  "TAPE",   "VOLUME", "STEP",   "ENDED",  "RC=0000", "RC=0004",
                              "CPU",    "ELAPSED", "PAGES",  "SPOOL",  "CLASS",  "QUEUE",  "DATASET", "CATALOG",
                              "LEDGER", "PAYROLL", "INVENT", "BILL",   "BACKUP", "INDEX",  "UPDATE",  "REPORT"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

void AppendNumber(std::string& line, uint32_t value, int width) {
  char text[16];
  snprintf(text, sizeof text, "%0*u", width, value);
  line += text;
}

// One job line: a fixed-width head (job, step, time), then words, numbers and
// now and then a filter word or the strip marker, 20 to about 170 bytes.
void JobLine(std::string& line, uint64_t number) {
  line.clear();
  line += "JOB";
  AppendNumber(line, static_cast<uint32_t>(number % 100000), 5);
  line += " STEP";
  AppendNumber(line, Below(100), 2);
  line += ' ';
  AppendNumber(line, Below(24), 2);
  line += ':';
  AppendNumber(line, Below(60), 2);
  line += ':';
  AppendNumber(line, Below(60), 2);
  uint32_t words = 1 + Below(20);
  uint32_t filterAt = Below(100) < 12 ? Below(words) : words;   // about 12% DEBUG
  uint32_t beatAt = Below(100) < 8 ? Below(words) : words;      // about 8% HEARTBEAT
  uint32_t markAt = Below(100) < 35 ? Below(words) : words;     // about 35% marked
  for (uint32_t w = 0; w < words; ++w) {
    line += ' ';
    if (w == filterAt) {
      line += "DEBUG";
    } else if (w == beatAt) {
      line += "HEARTBEAT";
    } else if (Below(4) == 0) {
      AppendNumber(line, Below(1000000), 1 + Below(7));
    } else {
      line += kWords[Below(kWordCount)];
    }
    if (w == markAt) line += " ~~";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (strcmp(argv[1], "plain") != 0 && strcmp(argv[1], "full") != 0)) {
    fprintf(stderr, "usage: gen_listing plain|full SIZE FILE\n");
    return 2;
  }
  bool full = strcmp(argv[1], "full") == 0;
  uint64_t size = strtoull(argv[2], nullptr, 10);
  FILE* out = fopen(argv[3], "wb");
  if (out == nullptr) {
    perror(argv[3]);
    return 1;
  }
  static char buffer[1 << 16];
  setvbuf(out, buffer, _IOFBF, sizeof buffer);

  std::string line;
  uint64_t written = 0, number = 0, page = 1;
  uint32_t untilSeparator = 0;
  while (written < size) {
    if (full && untilSeparator == 0) {
      // A new page; one in four times the same separator comes again.
      if (Below(4) != 0) ++page;
      line = "---------- NIGHTLY RUN PAGE ";
      AppendNumber(line, static_cast<uint32_t>(page), 1);
      untilSeparator = 20 + Below(60);
    } else if (full && Below(100) < 5) {
      line.clear();
      if (untilSeparator > 0) --untilSeparator;
    } else {
      JobLine(line, ++number);
      if (untilSeparator > 0) --untilSeparator;
    }
    line += "\r\n";
    fwrite(line.data(), 1, line.size(), out);
    written += line.size();
  }
  if (fclose(out) != 0) {
    perror(argv[3]);
    return 1;
  }
  return 0;
}
