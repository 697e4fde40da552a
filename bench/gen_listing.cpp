// Writes a deterministic nightly-style listing of about SIZE bytes for the
// benchmark: CR LF lines of varied lengths, some holding the filter words
// DEBUG or HEARTBEAT, some the strip marker " ~~". With "full", separator
// lines (a new one every few dozen lines, now and then repeated) and empty
// lines are mixed in; with "plain" there are none, so the standard-tool
// pipeline must produce the same lines as the reduction.
//
// The shapes of the benchmark matrix (bench/matrix.sh), none with separator
// lines:
//   kept     the plain listing: about four lines in five kept
//   dropped  job lines of which about three in four hold DEBUG or HEARTBEAT
//   long     job lines of 400-600 bytes, DEBUG and HEARTBEAT as in plain
//   prose    a text of short lines (20-78 bytes) in paragraphs, an empty
//            line before each; " the" often, "WARRANTY" or "Software" in
//            about one line in twelve
//   many     job lines holding now and then one of 19 filter words (about
//            a third of the lines) and up to three of the 19 strip markers
//            " ~A~" .. " ~S~"
//
// With "lf" after FILE every line ends with LF alone. SIZE still counts the
// CR LF bytes, so an LF listing holds exactly the lines of the CR LF listing
// of the same SIZE and the two compare line for line.
//
// Usage: gen_listing plain|full|kept|dropped|long|prose|many SIZE FILE [lf]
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

// The filter words and strip markers of the "many" shape, in the order of
// the benchmark's configuration.
const char* const kManyFilters[] = {"ABEND",   "ALERT",   "BACKOUT", "CANCEL",  "DEADLOCK", "DUMPED",   "EXPIRED",
                                    "FLUSHED", "HALTED",  "IGNORED", "LOCKED",  "NOTIFY",   "OVERFLOW", "PURGED",
                                    "RETRY",   "SKIPPED", "SUSPEND", "TIMEOUT", "WAITING"};
constexpr int kManyCount = sizeof kManyFilters / sizeof kManyFilters[0];

const char* const kProseWords[] = {"the",     "of",      "to",         "and",    "a",          "in",      "any",
                                   "or",      "this",    "License",    "work",   "that",       "you",     "is",
                                   "for",     "with",    "by",         "be",     "copy",       "may",     "not",
                                   "other",   "terms",   "under",      "source", "code",       "program", "conditions",
                                   "covered", "rights",  "distribute", "modify", "permission", "notice",  "such",
                                   "from",    "Program", "each",       "object", "form",       "party",   "patent",
                                   "version", "all",     "as"};
constexpr int kProseCount = sizeof kProseWords / sizeof kProseWords[0];

// The head of a job line: job, step, time.
void JobHead(std::string& line, uint64_t number) {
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
}

// A word or a number of a job line.
void AppendWord(std::string& line) {
  if (Below(4) == 0) {
    AppendNumber(line, Below(1000000), 1 + Below(7));
  } else {
    line += kWords[Below(kWordCount)];
  }
}

// One job line: a fixed-width head (job, step, time), then words, numbers and
// now and then a filter word or the strip marker, 20 to about 170 bytes;
// `debug` and `beat` are the percentages of lines holding DEBUG and
// HEARTBEAT.
void JobLine(std::string& line, uint64_t number, uint32_t debug = 12, uint32_t beat = 8) {
  JobHead(line, number);
  uint32_t words = 1 + Below(20);
  uint32_t filterAt = Below(100) < debug ? Below(words) : words;
  uint32_t beatAt = Below(100) < beat ? Below(words) : words;
  uint32_t markAt = Below(100) < 35 ? Below(words) : words;  // about 35% marked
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

// A job line of 400 to 600 bytes.
void LongLine(std::string& line, uint64_t number) {
  JobHead(line, number);
  size_t length = 400 + Below(201);
  bool debug = Below(100) < 12, beat = Below(100) < 8, mark = Below(100) < 35;
  while (line.size() < length) {
    line += ' ';
    uint32_t pick = Below(40);
    if (debug && pick == 0) {
      line += "DEBUG";
      debug = false;
    } else if (beat && pick == 1) {
      line += "HEARTBEAT";
      beat = false;
    } else if (mark && pick == 2) {
      line += " ~~";
      mark = false;
    } else {
      AppendWord(line);
    }
  }
  line.resize(length);
}

// A job line of the "many" shape.
void ManyLine(std::string& line, uint64_t number) {
  JobHead(line, number);
  uint32_t words = 1 + Below(20);
  uint32_t filterAt = Below(100) < 35 ? Below(words) : words;
  uint32_t marks = Below(100) < 40 ? 1 + Below(3) : 0;
  for (uint32_t w = 0; w < words; ++w) {
    line += ' ';
    if (w == filterAt) {
      line += kManyFilters[Below(kManyCount)];
    } else {
      AppendWord(line);
    }
    if (marks > 0 && Below(3) == 0) {
      line += " ~";
      line += static_cast<char>('A' + Below(kManyCount));
      line += '~';
      --marks;
    }
  }
}

// One line of prose, 20 to 78 bytes.
void ProseLine(std::string& line) {
  line.clear();
  size_t length = 20 + Below(59);
  while (line.size() < length) {
    if (!line.empty()) line += ' ';
    uint32_t pick = Below(200);
    if (pick == 0) {
      line += "WARRANTY";
    } else if (pick == 1) {
      line += "Software";
    } else {
      line += kProseWords[Below(kProseCount)];
    }
  }
  if (line.size() > 78) line.resize(78);
}

}  // namespace

int main(int argc, char** argv) {
  const char* shapes[] = {"plain", "full", "kept", "dropped", "long", "prose", "many"};
  int shape = -1;
  bool lf = argc == 5 && strcmp(argv[4], "lf") == 0;
  for (int k = 0; (argc == 4 || lf) && k < 7; ++k) {
    if (strcmp(argv[1], shapes[k]) == 0) shape = k;
  }
  if (shape < 0) {
    fprintf(stderr, "usage: gen_listing plain|full|kept|dropped|long|prose|many SIZE FILE [lf]\n");
    return 2;
  }
  bool full = shape == 1;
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
  uint32_t paragraph = 0;  // prose lines left in the paragraph
  while (written < size) {
    if (shape >= 3) {
      switch (shape) {
        case 3: JobLine(line, ++number, 60, 40); break;
        case 4: LongLine(line, ++number); break;
        case 5:
          if (paragraph == 0) {
            line.clear();
            paragraph = 1 + Below(6);
          } else {
            ProseLine(line);
            --paragraph;
          }
          break;
        default: ManyLine(line, ++number); break;
      }
    } else if (full && untilSeparator == 0) {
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
    written += line.size() + 2;
    line += lf ? "\n" : "\r\n";
    fwrite(line.data(), 1, line.size(), out);
  }
  if (fclose(out) != 0) {
    perror(argv[3]);
    return 1;
  }
  return 0;
}
