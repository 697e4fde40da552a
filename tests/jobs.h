// The reductions of the end-to-end tests: a configuration as a record (Job,
// written out by ConfigText) and the listings the runs reduce. Test code only.
#pragma once

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.h"

namespace e2e {

// The nightly listing: separator lines (one repeated), an empty line, lines
// the filters hit, and a nine-hyphen line that is no separator. 10 lines,
// 176 bytes.
inline const std::vector<std::string> kListing = {
    "---------- PAGE 1",
    "0001 LOAD  ALPHA    OK  **",
    "",
    "0002 SORT  BETA     ERR 17",
    "---------- PAGE 1",
    "0003 MERGE GAMMA    OK  **",
    "---------- PAGE 2",
    "0004 PRINT DELTA    WARN 3",
    "TOTAL 4 JOBS",
    "---------",
};

// The nightly job's filters, and what it leaves of the nightly listing.
inline const std::vector<std::string> kFourFilters = {"ERR", "WARN", "PAGE", "TOTAL"};
inline const std::vector<std::string> kReducedLines = {
    "---------- PAGE 1", "0001ALPHA    OK  ", "0003GAMMA    OK  ", "---------- PAGE 2", "----",
};

// A reduction's configuration: the seven settings (input, output, run log,
// the first and last column of each of the two spans), then a "#" line for
// each filter and an "@" line for each strip string. `heading` is a comment
// line in front of the settings and `stripsHeading` one in front of the
// strip strings; an empty one is left out. The defaults are the nightly job.
struct Job {
  std::string in = "night.lst";
  std::string out = "short.lst";
  std::string log = "run.log";
  std::vector<std::string> spans = {"1", "4", "12", "26"};
  std::vector<std::string> filters = kFourFilters;
  std::vector<std::string> strips = {"**"};
  std::string heading = "; nightly reduction";
  std::string stripsHeading = "; strip the markers";
};

// The configuration file of `job`, CR LF line ends.
inline std::string ConfigText(const Job& job) {
  std::vector<std::string> lines;
  if (!job.heading.empty()) lines.push_back(job.heading);
  lines.insert(lines.end(), {job.in, job.out, job.log});
  lines.insert(lines.end(), job.spans.begin(), job.spans.end());
  for (const auto& filter : job.filters) lines.push_back("#" + filter);
  if (!job.stripsHeading.empty()) lines.push_back(job.stripsHeading);
  for (const auto& strip : job.strips) lines.push_back("@" + strip);
  return CrLf(lines);
}

// A job of these settings and entries, without comment lines.
inline Job PlainJob(std::string in, std::string out, std::string log, std::vector<std::string> spans,
                    std::vector<std::string> filters, std::vector<std::string> strips) {
  return {.in = std::move(in),
          .out = std::move(out),
          .log = std::move(log),
          .spans = std::move(spans),
          .filters = std::move(filters),
          .strips = std::move(strips),
          .heading = "",
          .stripsHeading = ""};
}

// The job of the step listings (StepListing): columns 1-12 and 20-40, the
// filter VOID and the strip string "**".
inline Job StepJob(const std::string& in, const std::string& out, const std::string& log) {
  return PlainJob(in, out, log, {"1", "12", "20", "40"}, {"VOID"}, {"**"});
}

// A listing of `bytes` bytes or a little more: separator lines now and then,
// lines StepJob's filter drops, and lines that are kept and reduced.
inline std::string StepListing(size_t bytes) {
  std::string text;
  for (long n = 0; text.size() < bytes; ++n) {
    if (n % 40 == 0) {
      text += "---------- PAGE " + std::to_string(n / 40) + "\r\n";
    } else {
      text += "JOB" + std::to_string(100000 + n) + (n % 3 == 0 ? " VOID " : " KEEP ") +
              "** step output of the nightly run, column forty on\r\n";
    }
  }
  return text;
}

// A listing of `count` lines like the nightly one's: jobs that the filter
// ERR drops or keeps, and separator lines (three of them, repeated).
inline std::string NightlyListing(int count) {
  std::string text;
  for (int n = 0; n < count; ++n) {
    std::string job = std::to_string(10000 + n).substr(1);
    if (n % 50 == 0) {
      text += "---------- PAGE " + std::to_string(n / 50 % 3) + "\r\n";
    } else if (n % 7 == 0) {
      text += job + " SORT  BETA     ERR 17 and a tail of text\r\n";
    } else {
      text += job + " LOAD  ALPHA    OK  ** and a tail of text that is cut\r\n";
    }
  }
  return text;
}

// A listing of `lines` lines, kept ones of many lengths, ones the filter
// DROP drops and separators.
inline std::string KeepDropListing(int lines) {
  std::string bytes;
  for (int k = 0; k < lines; ++k) {
    if (k % 100 == 0) {
      bytes += "---------- PAGE " + std::to_string(k / 100) + "\r\n";
    } else if (k % 7 == 0) {
      bytes += std::to_string(100000 + k) + " DROP this line\r\n";
    } else {
      bytes += std::to_string(100000 + k) + " KEEP ** " + std::string(static_cast<size_t>(k % 90), 'k') + "\r\n";
    }
  }
  return bytes;
}

// A listing of `lines` lines of every kind the reduction meets, drawn from
// `seed`: kept lines, lines the filter DROP drops, separators, empty lines,
// NULs, lone LFs, CR-only ends.
inline std::string MixedListing(int lines, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  for (int k = 0; k < lines; ++k) {
    switch (random() % 8) {
      case 0: bytes += "---------- PAGE " + std::to_string(k / 50) + "\r\n"; break;
      case 1: bytes += "0" + std::to_string(k) + " DROP this one\r\n"; break;
      case 2: bytes += "\r\n"; break;
      case 3: bytes += std::string("NUL\0in\0the line **\0", 19) + "\r"; break;
      case 4: bytes += "lone\nLF and more text " + std::to_string(k) + "\r\n"; break;
      default: bytes += std::to_string(k) + " KEEP ** " + std::string(random() % 120, 'k') + "\r\n"; break;
    }
  }
  return bytes;
}

}  // namespace e2e
