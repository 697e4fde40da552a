#include "reduce/configuration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program/run_state.h"
#include "support/base/scratch_dir_testing.h"
#include "support/base/testing.h"
#include "support/files/files.h"

namespace {

namespace fs = std::filesystem;

// Each test works in a fresh directory of its own, with a fresh RunState.
class Configuration : public ::testing::Test {
 protected:
  void SetUp() override {
    RunState& run = TheRunState();
    run = RunState();
    run.programName = "Pareline";
    run.versionText = "01/18/93 ";
    ClearTables(run);
  }

  void TearDown() override { CloseAllFilesQuietly(); }

  // Writes JOB.CFG with CR LF line ends.
  static void Write(const std::vector<std::string>& lines) {
    std::ofstream out("JOB.CFG", std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\r\n";
  }

  // Loads JOB.CFG; the number of the error raised, 0 for none.
  static int Load() {
    return RaisedBy([] { LoadConfiguration("JOB.CFG"); });
  }

  ScratchCurrentDir dir;
};

// The configuration is refused with `code`, raised through the trap (the
// run then ends through Terminate with it: tests/reduce_run_test.cpp).
// The refusal leaves the configuration open, as the run's way out closes it.
#define EXPECT_REFUSED_WITH(code) \
  do {                            \
    EXPECT_EQ(Load(), code);      \
    CloseAllFilesQuietly();       \
  } while (false)

std::vector<std::string> WithSpans(const std::vector<std::string>& spans) {
  std::vector<std::string> lines = {"IN.LST", "OUT.LST", "NONE"};
  lines.insert(lines.end(), spans.begin(), spans.end());
  lines.push_back("#X");
  return lines;
}

TEST_F(Configuration, ReadsTheNightlyExample) {
  Write({"; nightly listing", "night.lst", "SHORT.LST", "Run.log ", "1", "8", "31", "72", "#PAGE", "#TOTAL", "@ **"});
  ASSERT_EQ(Load(), 0);
  const RunState& run = TheRunState();
  EXPECT_EQ(run.inName, "NIGHT.LST");
  EXPECT_EQ(run.outName, "SHORT.LST");
  EXPECT_EQ(run.logName, "RUN.LOG ");  // upper-cased, never trimmed
  EXPECT_EQ(run.settings[6], "72");
  EXPECT_EQ(run.settings[7], "");
  EXPECT_EQ(run.start1, 1);
  EXPECT_EQ(run.len1, 8);
  EXPECT_EQ(run.start2, 31);
  EXPECT_EQ(run.len2, 42);
  EXPECT_EQ(run.filterCount, 2);
  EXPECT_EQ(run.filters[0], "PAGE");
  EXPECT_EQ(run.filters[1], "TOTAL");
  EXPECT_EQ(run.filters[2], "");
  EXPECT_EQ(run.stripCount, 1);
  EXPECT_EQ(run.strips[0], " **");
  EXPECT_EQ(run.stripLengths[0], 3);
  EXPECT_EQ(run.strips[1], "");
  EXPECT_EQ(run.stripLengths[1], 0);
  // File 1 has been closed: it opens again.
  EXPECT_EQ(RaisedBy([] { OpenFile("JOB.CFG", 1, FileMode::Input); }), 0);
}

TEST_F(Configuration, BlankSettingLineShiftsTheRest) {
  Write({"; the input name was left out", "", "in.lst", "out.lst", "3", "5", "7", "9", "11"});
  ASSERT_EQ(Load(), 0);
  const RunState& run = TheRunState();
  EXPECT_EQ(run.inName, "");
  EXPECT_EQ(run.outName, "IN.LST");
  EXPECT_EQ(run.logName, "OUT.LST");
  EXPECT_EQ(run.start1, 3);
  EXPECT_EQ(run.len1, 3);
  EXPECT_EQ(run.start2, 7);
  EXPECT_EQ(run.len2, 3);
  EXPECT_EQ(run.filterCount, 0);  // "11" is an entry line of no kind
}

TEST_F(Configuration, NoneIsUpperCased) {
  Write({"in.lst", "out.lst", "none", "1", "2", "3", "4", "#X"});
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(TheRunState().logName, "NONE");
}

TEST_F(Configuration, SpanArithmetic) {
  struct Case {
    std::vector<std::string> spans;
    int start1, len1, start2, len2;
    int raised;  // an error raised instead, 0 for none
  } cases[] = {
      {{"10", "20", "30", "29"}, 10, 11, 30, 0, 0},
      {{"3", "10.5", "1", "1"}, 3, 8, 1, 1, 0},     // 8.5 goes to the even 8
      {{"3", "11.5", "1", "1"}, 3, 10, 1, 1, 0},    // 9.5 goes to the even 10
      {{"2.5", "4", "3.5", "4"}, 2, 3, 4, 1, 0},    // starts rounded, ends not
      {{"1 2", "20", "1", "1"}, 12, 9, 1, 1, 0},    // blanks inside the digits
      {{"12ABC", "12", "1", "1"}, 12, 1, 1, 1, 0},  // the rest is ignored
      {{" &H10", "16", "1", "1"}, 16, 1, 1, 1, 0},  // radix form
      {{"-3", "10", "1", "1"}, -3, 14, 1, 1, 0},    // a negative start is accepted here
      {{"1", "32767", "1", "1"}, 1, 32767, 1, 1, 0},
      {{"1", "32768", "1", "1"}, 0, 0, 0, 0, 6},  // length past 16 bits
      {{"40000", "40000", "1", "1"}, 0, 0, 0, 0, 6},
      {{"1E400", "1", "1", "1"}, 0, 0, 0, 0, 6},
      {{"1", "10.5%", "1", "1"}, 0, 0, 0, 0, 13},
      {{"0", "5", "1", "10.5%"}, 0, 0, 0, 0, 13},  // raised before the span checks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spans[0] + " " + c.spans[1] + " " + c.spans[2] + " " + c.spans[3]);
    Write(WithSpans(c.spans));
    ASSERT_EQ(Load(), c.raised);
    if (c.raised != 0) continue;
    const RunState& run = TheRunState();
    EXPECT_EQ(run.start1, c.start1);
    EXPECT_EQ(run.len1, c.len1);
    EXPECT_EQ(run.start2, c.start2);
    EXPECT_EQ(run.len2, c.len2);
    CloseAllFilesQuietly();
  }
}

TEST_F(Configuration, ZeroStartOrNegativeLengthEndsWith102) {
  const std::vector<std::vector<std::string>> cases = {
      {"0", "5", "1", "1"},                            // start 0
      {"ABC", "5", "1", "1"},                          // non-numeric start parses as 0
      {"0.4", "5", "1", "1"},                          // rounds to 0
      {"1", "1", "0", "5"},                            // second start 0
      {"5", "3", "1", "1"},                            // end two below the start: length -1
      {"1", "1", "5", "3"},   {"0", "5", "1", "10%"},  // a whole number satisfies "%"
  };
  for (const auto& spans : cases) {
    SCOPED_TRACE(spans[0] + " " + spans[1] + " " + spans[2] + " " + spans[3]);
    Write(WithSpans(spans));
    EXPECT_REFUSED_WITH(102);
  }
  // Length 0 (end one below the start) is accepted.
  Write(WithSpans({"5", "4", "1", "1"}));
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(TheRunState().len1, 0);
}

TEST_F(Configuration, Entries) {
  Write({"in", "out", "none", "1", "2", "3", "4", "#ERR  ", "#page", "@ **", "; #comment", "", "PAGE", "#", "@", "x#y",
         "@@"});
  ASSERT_EQ(Load(), 0);
  const RunState& run = TheRunState();
  ASSERT_EQ(run.filterCount, 3);
  EXPECT_EQ(run.filters[0], "ERR  ");  // trailing blanks kept
  EXPECT_EQ(run.filters[1], "page");   // not upper-cased
  EXPECT_EQ(run.filters[2], "");       // "#" alone
  EXPECT_EQ(run.filters[3], "");
  ASSERT_EQ(run.stripCount, 3);
  EXPECT_EQ(run.strips[0], " **");
  EXPECT_EQ(run.stripLengths[0], 3);
  EXPECT_EQ(run.strips[1], "");
  EXPECT_EQ(run.stripLengths[1], 0);
  EXPECT_EQ(run.strips[2], "@");
  EXPECT_EQ(run.stripLengths[2], 1);
}

std::vector<std::string> WithEntries(const std::string& mark, int count, const std::vector<std::string>& after) {
  std::vector<std::string> lines = {"in", "out", "none", "1", "2", "3", "4"};
  for (int i = 1; i <= count; ++i) lines.push_back(mark + "E" + std::to_string(i));
  lines.insert(lines.end(), after.begin(), after.end());
  return lines;
}

TEST_F(Configuration, NineteenOfEachAreAccepted) {
  std::vector<std::string> lines = WithEntries("#", 19, {});
  for (int i = 1; i <= 19; ++i) lines.push_back("@S" + std::to_string(i));
  Write(lines);
  ASSERT_EQ(Load(), 0);
  const RunState& run = TheRunState();
  EXPECT_EQ(run.filterCount, 19);
  EXPECT_EQ(run.stripCount, 19);
  EXPECT_EQ(run.filters[18], "E19");
  EXPECT_EQ(run.strips[18], "S19");
  EXPECT_EQ(run.filters[19], "");
  EXPECT_EQ(run.strips[19], "");
}

TEST_F(Configuration, TwentiethEntryEndsWith103) {
  const std::vector<std::vector<std::string>> cases = {
      WithEntries("#", 20, {}),  // the 20th is the last line
      WithEntries("@", 20, {}),
      WithEntries("#", 20, {"@S", "more"}),  // raised at once, lines after it unread
      WithEntries("@", 20, {"#F"}),
  };
  for (const auto& lines : cases) {
    SCOPED_TRACE(lines.back());
    Write(lines);
    EXPECT_REFUSED_WITH(103);
  }
  // 103 comes before the span checks.
  std::vector<std::string> lines = {"in", "out", "none", "0", "2", "3", "4"};
  for (int i = 1; i <= 20; ++i) lines.push_back("#F");
  Write(lines);
  EXPECT_REFUSED_WITH(103);
}

TEST_F(Configuration, ShortOrMissingFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool write;
    int raised;
  } cases[] = {
      {"missing", {}, false, 53},
      {"empty", {}, true, 62},
      {"six settings", {"in", "out", "none", "1", "2", "3"}, true, 62},
      {"six settings among comments", {";", "in", "out", ";x", "none", "1", "2", "3", ";"}, true, 62},
      {"nothing after the seventh", {"in", "out", "none", "1", "2", "3", "4"}, true, 62},
      {"a comment after the seventh", {"in", "out", "none", "1", "2", "3", "4", ";"}, true, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("JOB.CFG");
    if (c.write) Write(c.lines);
    EXPECT_EQ(Load(), c.raised) << c.what;
    CloseAllFilesQuietly();
  }
}

}  // namespace
