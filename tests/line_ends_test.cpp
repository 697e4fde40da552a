// Unix line ends end to end. Under PARELINE_EOL=LF every reduction and purge
// of the other end-to-end tests whose files are fixed runs again with its
// files converted to LF: each file it leaves must be the one the CR LF run
// leaves, converted the same way, and the screen the same but for its line
// ends. The cases that depend on the CR rules (a lone CR, LF CR, a CR at the
// end) have rows of their own. Then the variable itself: a value it does not
// know, and the default rules naming an input with Unix line ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/jobs.h"
#include "tests/terminal_watch.h"
#include "tests/tmux.h"

namespace {

namespace fs = std::filesystem;
using e2e::ConfigText;
using e2e::CrLf;
using e2e::Job;
using e2e::kListing;
using e2e::kReducedLines;
using e2e::ReadFile;
using e2e::RunResult;
using e2e::ScratchDir;
using e2e::WriteFile;

// Host name (a path below the run's directory) -> bytes.
using Files = std::map<std::string, std::string>;

// ---------------------------------------------------------------------------
// Conversions and comparisons.

// Whether every CR of `bytes` stands before an LF and every LF behind a CR:
// bytes that CR LF to LF converts and LF to CR LF gives back.
bool OnlyCrLfLineEnds(const std::string& bytes) {
  for (size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\r' && (at + 1 == bytes.size() || bytes[at + 1] != '\n')) return false;
    if (bytes[at] == '\n' && (at == 0 || bytes[at - 1] != '\r')) return false;
  }
  return true;
}

std::string ToLf(const std::string& bytes) {
  std::string lf;
  for (size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') continue;
    lf += bytes[at];
  }
  return lf;
}

Files ToLf(const Files& files) {
  Files lf;
  for (const auto& [name, bytes] : files) lf[name] = ToLf(bytes);
  return lf;
}

// Lines joined with LF, each ended by LF.
std::string Lf(const std::vector<std::string>& lines) { return ToLf(CrLf(lines)); }

bool Digit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

// `bytes` with every date (MM-DD-YYYY) and time of day (HH:MM:SS, HH:MM)
// written as "MM-DD-YYYY", "hh:mm:ss" and "hh:mm", and the seconds of the
// statistics panel (" 12 Seconds") as " s Seconds": what differs from run
// to run.
std::string WithoutStamps(const std::string& bytes) {
  auto shape = [&bytes](size_t at, const char* form) {
    for (size_t i = 0; form[i] != '\0'; ++i) {
      if (at + i >= bytes.size()) return false;
      if (form[i] == '9' ? !Digit(bytes[at + i]) : bytes[at + i] != form[i]) return false;
    }
    return true;
  };
  std::string out;
  for (size_t at = 0; at < bytes.size();) {
    if (shape(at, "99-99-9999")) {
      out += "MM-DD-YYYY";
      at += 10;
    } else if (shape(at, "99:99:99")) {
      out += "hh:mm:ss";
      at += 8;
    } else if (shape(at, "99:99")) {
      out += "hh:mm";
      at += 5;
    } else if (bytes[at] == ' ' && at + 1 < bytes.size() && Digit(bytes[at + 1])) {
      size_t end = at + 1;
      while (end < bytes.size() && Digit(bytes[end])) ++end;
      if (bytes.compare(end, 8, " Seconds") == 0) {
        out += " s Seconds";
        at = end + 8;
      } else {
        out += bytes[at++];
      }
    } else {
      out += bytes[at++];
    }
  }
  return out;
}

Files WithoutStamps(const Files& files) {
  Files out;
  for (const auto& [name, bytes] : files) out[name] = WithoutStamps(bytes);
  return out;
}

// Every regular file below `root`, by its path below it.
Files FilesIn(const fs::path& root) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
  }
  return files;
}

// ---------------------------------------------------------------------------
// The runs of the other end-to-end tests.

const char kHeader[] = "  *-* Appended: hh:mm On MM-DD-YYYY *-*";

Job WithLog(std::string log) {
  Job job;
  job.log = std::move(log);
  return job;
}
Job WithInput(std::string in) {
  Job job;
  job.in = std::move(in);
  return job;
}

// The output listing after a run of the usual job: what was there, the
// header, the kept lines.
std::string Reduced(const std::string& before = "") { return before + CrLf({kHeader}) + CrLf(kReducedLines); }

// The run log's record of a run of the usual job.
std::string RunLogRecord(const std::string& in = "NIGHT.LST 10 Lines  176", const std::string& out = "3 Lines  38") {
  return CrLf({"===MM-DD-YYYY @ hh:mm:ss", " InFile: " + in + "  Bytes", "OutFile: SHORT.LST " + out + "  Bytes"});
}

// The error log's record of a run that ended with `code`.
std::string ErrorRecord(int code) {
  return CrLf({"=== On MM-DD-YYYY @ hh:mm:ss", "Pareline Terminated w/ Error Code of " + std::to_string(code) + " "});
}

struct Case {
  const char* what;
  Files before;
  std::vector<std::string> tails;  // run one after the other; all but the last complete
  int code;                        // of the last
  // Every file afterwards, dates and times as WithoutStamps writes them;
  // none given: only the two runs are compared.
  Files after = {};
  std::map<std::string, std::string> env = {};
  // The files hold more than CR LF line ends: the case is run under Unix
  // line ends only, as it stands.
  bool unixOnly = false;
  friend void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }
};

const std::string kText = CrLf({"keep", "void"});

std::vector<Case> Cases() {
  const std::string listing = CrLf(kListing);
  const std::string config = ConfigText(Job{});
  Job noFilters = WithLog("NONE");
  noFilters.filters = {};
  Job nineteen = WithLog("NONE");
  nineteen.filters = {"ERR",  "WARN",  "TOTAL", "ABEND", "CANCEL", "RETRY", "SKIP",   "DUMP", "TRACE", "DEBUG",
                      "HOLD", "PURGE", "QUEUE", "SPOOL", "ALERT",  "FAIL",  "SYSOUT", "IEF",  "EOJ"};
  Job twenty = nineteen;
  twenty.filters.push_back("ONE MORE");
  Job negative;
  negative.spans[0] = "-2";
  negative.spans[1] = "3";
  Job impossible;
  impossible.spans[0] = "0";
  std::string big;
  std::string bigReduced;
  for (int i = 0; i < 123456; ++i) {
    big += "ABCDEFGHIJ\r\n";
    bigReduced += "ABCD\r\n";
  }
  const std::string earlier = "earlier run\r\n";

  std::vector<Case> cases = {
      // Reductions.
      {"appends the header, the kept lines and the changed separators",
       {{"JOB.CFG", config}, {"NIGHT.LST", listing}, {"SHORT.LST", earlier}},
       {"JOB.CFG"},
       0,
       {{"JOB.CFG", config}, {"NIGHT.LST", listing}, {"SHORT.LST", Reduced(earlier)}, {"RUN.LOG", RunLogRecord()}}},
      {"two runs append twice",
       {{"JOB.CFG", config}, {"NIGHT.LST", listing}},
       {"JOB.CFG", "JOB.CFG"},
       0,
       {{"JOB.CFG", config},
        {"NIGHT.LST", listing},
        {"SHORT.LST", Reduced(Reduced())},
        {"RUN.LOG", RunLogRecord() + RunLogRecord()}}},
      {"a run log NONE in any letter case",
       {{"JOB.CFG", ConfigText(WithLog("None"))}, {"NIGHT.LST", listing}},
       {"JOB.CFG"},
       0,
       {{"JOB.CFG", ConfigText(WithLog("None"))}, {"NIGHT.LST", listing}, {"SHORT.LST", Reduced()}}},
      {"no filters", {{"JOB.CFG", ConfigText(noFilters)}, {"NIGHT.LST", listing}}, {"JOB.CFG"}, 0, {}},
      {"nineteen filters", {{"JOB.CFG", ConfigText(nineteen)}, {"NIGHT.LST", listing}}, {"JOB.CFG"}, 0, {}},
      {"a configuration behind the prefix",
       {{"JOBS/JOB.CFG", config}, {"NIGHT.LST", listing}},
       {"job.cfg"},
       0,
       {{"JOBS/JOB.CFG", config}, {"NIGHT.LST", listing}, {"SHORT.LST", Reduced()}, {"RUN.LOG", RunLogRecord()}},
       {{"PLN", "JOBS\\"}}},
      {"a listing of empty lines only",
       {{"JOB.CFG", ConfigText(WithInput("EMPTY.LST"))}, {"EMPTY.LST", "\r\n\r\n\r\n"}},
       {"JOB.CFG"},
       0,
       {{"JOB.CFG", ConfigText(WithInput("EMPTY.LST"))},
        {"EMPTY.LST", "\r\n\r\n\r\n"},
        {"SHORT.LST", CrLf({kHeader})},
        {"RUN.LOG", RunLogRecord("EMPTY.LST 3 Lines  0", "0 Lines  0")}}},
      {"six-digit counts",
       {{"JOB.CFG", ConfigText(WithInput("BIG.LST"))}, {"BIG.LST", big}},
       {"JOB.CFG"},
       0,
       {{"JOB.CFG", ConfigText(WithInput("BIG.LST"))},
        {"BIG.LST", big},
        {"SHORT.LST", CrLf({kHeader}) + bigReduced},
        {"RUN.LOG", RunLogRecord("BIG.LST 123456 Lines  1234560", "123456 Lines  493824")}}},
      {"a missing input",
       {{"JOB.CFG", ConfigText(WithInput("absent.lst"))}, {"SHORT.LST", earlier}},
       {"JOB.CFG"},
       53,
       {{"JOB.CFG", ConfigText(WithInput("absent.lst"))}, {"SHORT.LST", earlier}, {"PARELINE.ERR", ErrorRecord(53)}}},
      {"a missing input and no output listing",
       {{"JOB.CFG", ConfigText(WithInput("absent.lst"))}},
       {"JOB.CFG"},
       53,
       {{"JOB.CFG", ConfigText(WithInput("absent.lst"))}, {"PARELINE.ERR", ErrorRecord(53)}}},
      {"an empty input",
       {{"JOB.CFG", ConfigText(WithInput("void.lst"))}, {"VOID.LST", ""}, {"SHORT.LST", earlier}},
       {"JOB.CFG"},
       62,
       {{"JOB.CFG", ConfigText(WithInput("void.lst"))},
        {"VOID.LST", ""},
        {"SHORT.LST", earlier + CrLf({kHeader})},
        {"PARELINE.ERR", ErrorRecord(62)}}},
      {"a span that starts below 1",
       {{"JOB.CFG", ConfigText(negative)}, {"NIGHT.LST", listing}},
       {"JOB.CFG"},
       5,
       {{"JOB.CFG", ConfigText(negative)},
        {"NIGHT.LST", listing},
        {"SHORT.LST", CrLf({kHeader, "---------- PAGE 1"})},
        {"PARELINE.ERR", ErrorRecord(5)}}},
      {"a run log in a missing directory",
       {{"JOB.CFG", ConfigText(WithLog("nodir\\run.log"))}, {"NIGHT.LST", listing}},
       {"JOB.CFG"},
       76,
       {{"JOB.CFG", ConfigText(WithLog("nodir\\run.log"))},
        {"NIGHT.LST", listing},
        {"SHORT.LST", Reduced()},
        {"PARELINE.ERR", ErrorRecord(76)}}},
      {"a span that starts at 0",
       {{"JOB.CFG", ConfigText(impossible)}, {"NIGHT.LST", listing}},
       {"JOB.CFG"},
       102,
       {{"JOB.CFG", ConfigText(impossible)}, {"NIGHT.LST", listing}, {"PARELINE.ERR", ErrorRecord(102)}}},
      {"a twentieth filter",
       {{"JOB.CFG", ConfigText(twenty)}, {"NIGHT.LST", listing}},
       {"JOB.CFG"},
       103,
       {{"JOB.CFG", ConfigText(twenty)}, {"NIGHT.LST", listing}, {"PARELINE.ERR", ErrorRecord(103)}}},

      // Purges.
      {"the pattern keeps its leading blank",
       {{"NOTES.TXT", CrLf({"void at the start", "a void here", "tab\tvoid", "two  VOID", "avoid"})}},
       {"NOTES.TXT  VOID"},
       0,
       {{"NOTES.TXT", CrLf({"void at the start", "tab\tvoid", "avoid"})},
        {"NOTES.BAK", CrLf({"void at the start", "a void here", "tab\tvoid", "two  VOID", "avoid"})}}},
      {"case folding is ASCII only",
       {{"NOTES.TXT", CrLf({"\x84-one", "\x8E-two", "@-three", "`-four", "[x]", "{x}"})}},
       {"NOTES.TXT \x8E", "NOTES.TXT @", "NOTES.TXT [X]"},
       0,
       {{"NOTES.TXT", CrLf({"\x84-one", "`-four", "{x}"})}, {"NOTES.BAK", CrLf({"\x84-one", "`-four", "[x]", "{x}"})}}},
      {"an older backup is replaced",
       {{"NOTES.TXT", CrLf({"new contents", "void"})}, {"NOTES.BAK", CrLf({"an older backup"})}},
       {"NOTES.TXT VOID"},
       0,
       {{"NOTES.TXT", CrLf({"new contents"})}, {"NOTES.BAK", CrLf({"new contents", "void"})}}},
      {"the backup stays in the target's directory",
       {{"DIR.1/NOTES.TXT", kText}, {"DIR.BAK", "unrelated\r\n"}},
       {"DIR.1\\NOTES.TXT VOID"},
       0,
       {{"DIR.1/NOTES.TXT", CrLf({"keep"})}, {"DIR.1/NOTES.BAK", kText}, {"DIR.BAK", "unrelated\r\n"}}},
      {"the host spelling is kept",
       {{"notes.txt", kText}},
       {"NOTES.TXT VOID"},
       0,
       {{"notes.txt", CrLf({"keep"})}, {"NOTES.BAK", kText}}},
      // An empty target: what it leaves is the purge's own test's to say
      // (tests/purge_test.cpp); here both line ends must leave the same.
      {"an empty target", {{"NOTES.TXT", ""}, {"NOTES.BAK", CrLf({"an older backup"})}}, {"NOTES.TXT VOID"}, 62, {}},
      {"a target whose data ends at once",
       {{"NOTES.TXT",
         "\x1A"
         "after the end\r\n"}},
       {"NOTES.TXT VOID"},
       62,
       {}},
      {"a backup name with two host spellings",
       {{"notes.txt", kText}, {"notes.bak", "one backup\r\n"}, {"Notes.Bak", "another backup\r\n"}},
       {"NOTES.TXT VOID"},
       58,
       {{"notes.txt", kText},
        {"notes.bak", "one backup\r\n"},
        {"Notes.Bak", "another backup\r\n"},
        {"PARELINE.ERR", ErrorRecord(58)}}},
  };

  // The refusals: nothing is touched.
  struct Refusal {
    const char* what;
    Files files;
    std::string tail;
    int code;
  };
  const Refusal refusals[] = {
      {"refused: a configuration file", {{"JOB.CFG", kText}}, "JOB.CFG VOID", 104},
      {"refused: a missing configuration file", {}, "JOB.CFG VOID", 104},
      {"refused: a configuration file in small letters", {{"job.cfg", kText}}, "job.cfg void", 104},
      {"refused: a backup file", {{"NOTES.BAK", kText}}, "NOTES.BAK VOID", 105},
      {"refused: a missing backup file", {}, "NOTES.BAK VOID", 105},
      {"refused: a missing target beside an old backup", {{"NOTES.BAK", kText}}, "NOTES.TXT VOID", 53},
      {"refused: a name without a dot", {{"NOTES", kText}, {"NOTES.BAK", "old backup\r\n"}}, "NOTES VOID", 5},
      {"refused: two dots", {{"REPORT.OLD.TXT", kText}, {"REPORT.BAK", kText}}, "REPORT.OLD.TXT X", 64},
      {"refused: a dot only in a directory name",
       {{"WORK.1/NOTES", kText}, {"WORK.BAK", "sibling\r\n"}},
       "WORK.1\\NOTES VOID",
       5},
      {"refused: NOTES.BAKX", {{"NOTES.BAK", kText}}, "NOTES.BAKX VOID", 105},
      {"refused: notes.bakx on the host", {{"notes.bakx", kText}}, "NOTES.BAKX VOID", 53},
      {"refused: JOB.CFGX", {{"JOB.CFG", kText}, {"JOB.BAK", "old\r\n"}}, "JOB.CFGX VOID", 104},
      {"refused: a device word and a name", {{"A.TXT", kText}, {"A.BAK", "old\r\n"}}, "KYBD:A.TXT VOID", 54},
      {"refused: a device word in small letters", {}, "kybd:notes.txt void", 54},
  };
  for (const Refusal& refusal : refusals) {
    Files after = refusal.files;
    after["PARELINE.ERR"] = ErrorRecord(refusal.code);
    cases.push_back({refusal.what, refusal.files, {refusal.tail}, refusal.code, after});
  }

  // Under Unix line ends only: what the CR rules read otherwise.
  Job lfJob;
  lfJob.in = "NIGHT.LST";
  cases.push_back({"a lone CR, LF CR and a CR at the end in a listing",
                   {{"JOB.CFG", ToLf(ConfigText(lfJob))},
                    {"NIGHT.LST",
                     "---------- PAGE 1\n"
                     "0001 LOAD  ALPHA    OK  **\r\n"
                     "0002 SORT\rBETA     ERR 17\n"   // one line, which holds a filter
                     "0003 MERGE GAMMA\r   OK  **\n"  // one line, kept with its CR
                     "\n\r0005 TOTAL\n"               // an empty line, then one that starts with a CR
                     "0004 PRINT DELTA    OK\r"},     // the last line: its CR stays
                    {"SHORT.LST", "earlier run\n"}},
                   {"JOB.CFG"},
                   0,
                   {{"JOB.CFG", ToLf(ConfigText(lfJob))},
                    {"NIGHT.LST",
                     "---------- PAGE 1\n"
                     "0001 LOAD  ALPHA    OK  **\r\n"
                     "0002 SORT\rBETA     ERR 17\n"
                     "0003 MERGE GAMMA\r   OK  **\n"
                     "\n\r0005 TOTAL\n"
                     "0004 PRINT DELTA    OK\r"},
                    {"SHORT.LST", Lf({"earlier run", kHeader, "---------- PAGE 1", "0001ALPHA    OK  ",
                                      "0003GAMMA\r   OK  ", "0004DELTA    OK\r"})},
                    {"RUN.LOG", Lf({"===MM-DD-YYYY @ hh:mm:ss", " InFile: NIGHT.LST 7 Lines  128  Bytes",
                                    "OutFile: SHORT.LST 3 Lines  50  Bytes"})}},
                   {},
                   true});
  const std::string mixedConfig =
      "; a configuration of LF and CR LF lines\n"
      "NIGHT.LST\r\n"
      "SHORT.LST\n"
      "NONE\n"
      "1\n4\r\n12\n26\n"
      "#ERR\r\n"
      "#WAR\rN\n"  // a filter that holds a CR: no line holds it
      "@**\n";
  cases.push_back({"a configuration of LF and CR LF lines",
                   {{"JOB.CFG", mixedConfig}, {"NIGHT.LST", ToLf(listing)}},
                   {"JOB.CFG"},
                   0,
                   {{"JOB.CFG", mixedConfig},
                    {"NIGHT.LST", ToLf(listing)},
                    {"SHORT.LST", Lf({kHeader, "---------- PAGE 1", "0001ALPHA    OK  ", "0003GAMMA    OK  ",
                                      "---------- PAGE 2", "0004DELTA    WARN 3", "TOTAS", "----"})}},
                   {},
                   true});
  const std::string lfNotes =
      "keep\rboth halves\n"
      "drop VOID\rand its second half\n"
      "kept\r\n"
      "a\n\rVOID behind an LF CR\n"
      "end with a CR\r";
  cases.push_back({"a lone CR, LF CR and a CR at the end in a purge target",
                   {{"NOTES.TXT", lfNotes}},
                   {"NOTES.TXT VOID"},
                   0,
                   {{"NOTES.TXT", Lf({"keep\rboth halves", "kept", "a", "end with a CR\r"})}, {"NOTES.BAK", lfNotes}},
                   {},
                   true});
  const std::string lfExact = std::string("caf\x82 \xE1\xC1\xFF\t  \n") + "Mixed Case KEEP\n" +
                              std::string("n\0ul\n", 5) + std::string("cr\r\0\nNUL\n", 9) + "drop Me\n" +
                              "end\x1A"
                              "hidden DROP\n";
  cases.push_back(
      {"kept lines are byte exact",
       {{"NOTES.TXT", lfExact}},
       {"NOTES.TXT DROP"},
       0,
       {{"NOTES.TXT", std::string("caf\x82 \xE1\xC1\xFF\t  \n") + Lf({"Mixed Case KEEP", "nul", "cr\r", "NUL", "end"})},
        {"NOTES.BAK", lfExact}},
       {},
       true});
  cases.push_back({"an empty pattern keeps only the empty lines",
                   {{"NOTES.TXT", "a\n\n \r\n\r\n\rb\n"}},
                   {"NOTES.TXT "},
                   0,
                   {{"NOTES.TXT", "\n\n"}, {"NOTES.BAK", "a\n\n \r\n\r\n\rb\n"}},
                   {},
                   true});
  return cases;
}

struct Outcome {
  int code = -1;
  std::string output;  // standard output of the last run
  std::string errors;  // standard error of every run
  Files files;
};

Outcome RunCase(const Case& c, const Files& files, bool unixLineEnds) {
  ScratchDir dir;
  for (const auto& [name, bytes] : files) {
    fs::create_directories((dir / name).parent_path());
    WriteFile(dir / name, bytes);
  }
  e2e::RunOptions options;
  options.env = c.env;
  if (unixLineEnds) options.env["PARELINE_EOL"] = "LF";
  Outcome outcome;
  for (size_t k = 0; k < c.tails.size(); ++k) {
    options.args = {c.tails[k]};
    RunResult result = e2e::RunPareline(dir.path(), options);
    if (k + 1 < c.tails.size()) {
      EXPECT_EQ(result.exitCode, 0) << "run " << k + 1;
    }
    outcome.code = result.exitCode;
    outcome.output = result.output;
    outcome.errors += result.errors;
  }
  outcome.files = FilesIn(dir.path());
  return outcome;
}

// The screen without its line ends' CRs, and without the seconds.
std::string ScreenLines(const std::string& output) { return WithoutStamps(ToLf(output)); }

class LineEndsDifferential : public ::testing::TestWithParam<Case> {};

TEST_P(LineEndsDifferential, UnixLineEndsGiveTheSameFilesConverted) {
  const Case& c = GetParam();
  if (c.unixOnly) {
    Outcome lf = RunCase(c, c.before, true);
    EXPECT_EQ(lf.code, c.code);
    EXPECT_EQ(WithoutStamps(lf.files), c.after);
    EXPECT_EQ(lf.errors, "");
    return;
  }
  for (const auto& [name, bytes] : c.before) ASSERT_TRUE(OnlyCrLfLineEnds(bytes)) << name;
  for (const auto& [name, bytes] : c.after) ASSERT_TRUE(OnlyCrLfLineEnds(bytes)) << name;

  Outcome crLf = RunCase(c, c.before, false);
  EXPECT_EQ(crLf.code, c.code);
  if (!c.after.empty()) {
    EXPECT_EQ(WithoutStamps(crLf.files), c.after);
  }

  Outcome lf = RunCase(c, ToLf(c.before), true);
  EXPECT_EQ(lf.code, c.code);
  if (!c.after.empty()) {
    EXPECT_EQ(WithoutStamps(lf.files), ToLf(c.after));
  }
  EXPECT_EQ(WithoutStamps(lf.files), WithoutStamps(ToLf(crLf.files)));
  EXPECT_EQ(ScreenLines(lf.output), ScreenLines(crLf.output));
  EXPECT_EQ(lf.errors, crLf.errors);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  bool upper = true;
  for (const char* p = info.param.what; *p != '\0'; ++p) {
    if (isalnum(static_cast<unsigned char>(*p))) {
      name += upper ? static_cast<char>(toupper(static_cast<unsigned char>(*p))) : *p;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Runs, LineEndsDifferential, ::testing::ValuesIn(Cases()), CaseName);

// ---------------------------------------------------------------------------
// The variable itself.

// A value other than CRLF and LF ends the run with 5 before any file is
// opened, the variable named on standard error; unset, empty and CRLF are
// the CR rules.
TEST(LineEndsVariable, UnknownValueEndsWith5BeforeAnyFile) {
  for (const char* value : {"lf", "crlf", "LF ", " LF", "CR", "UNIX", "CR LF"}) {
    SCOPED_TRACE(std::string("PARELINE_EOL=") + value);
    ScratchDir dir;
    WriteFile(dir / "JOB.CFG", ConfigText(Job{}));
    WriteFile(dir / "NIGHT.LST", CrLf(kListing));
    WriteFile(dir / "NOTES.TXT", kText);
    for (const char* tail : {"JOB.CFG", "NOTES.TXT VOID"}) {
      e2e::RunOptions options;
      options.args = {tail};
      options.env = {{"PARELINE_EOL", value}};
      RunResult result = e2e::RunPareline(dir.path(), options);
      EXPECT_EQ(result.exitCode, 5) << tail;
      EXPECT_EQ(result.errors.rfind("pareline: PARELINE_EOL: \"" + std::string(value) + "\"", 0), 0u) << result.errors;
    }
    Files after = WithoutStamps(FilesIn(dir.path()));
    EXPECT_EQ(after, (Files{{"JOB.CFG", ConfigText(Job{})},
                            {"NIGHT.LST", CrLf(kListing)},
                            {"NOTES.TXT", kText},
                            {"PARELINE.ERR", ErrorRecord(5) + ErrorRecord(5)}}));
  }
  for (const char* value : {"", "CRLF"}) {
    SCOPED_TRACE(std::string("PARELINE_EOL=") + value);
    ScratchDir dir;
    WriteFile(dir / "NOTES.TXT", kText + "lf\nline\r\n");
    e2e::RunOptions options;
    options.args = {"NOTES.TXT VOID"};
    options.env = {{"PARELINE_EOL", value}};
    RunResult result = e2e::RunPareline(dir.path(), options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "NOTES.TXT"), CrLf({"keep", "lf\nline"}));
    EXPECT_EQ(result.errors, "");
  }
}

// The keyboard and a terminal read by name: Enter ends a typed line by the
// run's line ends, so that under Unix line ends it is a line of its own and
// is written with LF.
TEST(LineEndsTerminal, EnterEndsATypedLine) {
  if (!tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  struct Typed {
    const char* input;
    const char* lineEnds;
    std::vector<std::string> keys;  // behind the typed line and Enter
    int status;
    std::string lineEnd;
  } typed[] = {
      {"KYBD:", "LF", {}, 5, "\n"},  // the keyboard has no end test: 5 behind the first line
      {"KYBD:", "CRLF", {}, 5, "\r\n"},
      {"/DEV/TTY", "LF", {"C-d"}, 0, "\n"},
      {"/DEV/TTY", "CRLF", {"C-d"}, 0, "\r\n"},
  };
  for (const Typed& t : typed) {
    SCOPED_TRACE(std::string(t.input) + " under PARELINE_EOL=" + t.lineEnds);
    ScratchDir dir;
    WriteFile(dir / "JOB.CFG", CrLf({t.input, "OUT.LST", "NONE", "1", "4", "12", "26", "#TOTAL", "@**"}));
    tmux::Options options;
    options.cwd = dir.path();
    options.env = {{"PARELINE_EOL", t.lineEnds}};
    options.command = tmux::Quote(PARELINE_BINARY) + " JOB.CFG";
    tmux::Session session(options);
    ASSERT_TRUE(session.Started());
    // Keys are typed once the program has the terminal: no line mode, no echo.
    ASSERT_TRUE(e2e::WaitUntil([&session] {
      int fd = open(session.Format("#{pane_tty}").c_str(), O_RDWR | O_NOCTTY);
      if (fd < 0) return false;
      struct termios settings {};
      bool taken = tcgetattr(fd, &settings) == 0 && (settings.c_lflag & (ICANON | ECHO)) == 0;
      close(fd);
      return taken;
    }));
    session.SendKeys({"-l", "0001 LOAD  ALPHA    OK  **"});
    session.SendKeys({"Enter"});
    for (const std::string& key : t.keys) session.SendKeys({key});
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitStatus(), t.status);
    std::string out = WithoutStamps(ReadFile(dir / "OUT.LST"));
    EXPECT_EQ(out, kHeader + t.lineEnd + "0001ALPHA    OK  " + t.lineEnd);
  }
}

// Under the CR rules an input whose first line holds an LF before any CR
// (the configuration, the listing, the purge target) is named on standard
// error, once, by the name it was opened by; the run is as it was.
TEST(LineEndsVariable, DefaultRulesNameAnInputWithUnixLineEnds) {
  const std::string hint = ": Unix (LF) line ends, read as one line; PARELINE_EOL=LF reads them\n";
  struct Hint {
    const char* what;
    Files files;
    std::string tail;
    std::map<std::string, std::string> env;
    int code;
    std::string errors;
  } hints[] = {
      {"a configuration",
       {{"JOB.CFG", ToLf(ConfigText(Job{}))}},
       "job.cfg",
       {},
       62,
       "pareline: JOB.CFG" + hint + "pareline: JOB.CFG: Input past end of file (error 62)\n"},
      {"a configuration behind the prefix",
       {{"JOBS/JOB.CFG", ToLf(ConfigText(Job{}))}},
       "JOB.CFG",
       {{"PLN", "JOBS\\"}},
       62,
       "pareline: JOBS\\JOB.CFG" + hint + "pareline: JOBS\\JOB.CFG: Input past end of file (error 62)\n"},
      {"a listing",
       {{"JOB.CFG", ConfigText(Job{})}, {"NIGHT.LST", ToLf(CrLf(kListing))}},
       "JOB.CFG",
       {},
       0,
       "pareline: NIGHT.LST" + hint},
      {"a listing whose one line is too long",
       {{"JOB.CFG", ConfigText(Job{})}, {"NIGHT.LST", std::string(40000, 'x') + "\n" + std::string(40000, 'y') + "\n"}},
       "JOB.CFG",
       {},
       5,
       "pareline: NIGHT.LST" + hint + "pareline: NIGHT.LST: Illegal function call (error 5)\n"},
      {"a purge target", {{"NOTES.TXT", "keep\nvoid\n"}}, "notes.txt void", {}, 0, "pareline: NOTES.TXT" + hint},
      {"an LF in a later line only", {{"NOTES.TXT", "keep\r\nlf\nvoid\r\n"}}, "NOTES.TXT VOID", {}, 0, ""},
      {"a CR before the first LF", {{"NOTES.TXT", "keep\rlf\nvoid\n"}}, "NOTES.TXT VOID", {}, 0, ""},
      {"CR LF line ends", {{"JOB.CFG", ConfigText(Job{})}, {"NIGHT.LST", CrLf(kListing)}}, "JOB.CFG", {}, 0, ""},
  };
  for (const Hint& h : hints) {
    SCOPED_TRACE(h.what);
    ScratchDir dir;
    for (const auto& [name, bytes] : h.files) {
      fs::create_directories((dir / name).parent_path());
      WriteFile(dir / name, bytes);
    }
    e2e::RunOptions options;
    options.args = {h.tail};
    options.env = h.env;
    RunResult result = e2e::RunPareline(dir.path(), options);
    EXPECT_EQ(result.exitCode, h.code);
    EXPECT_EQ(result.errors, h.errors);
    // Under Unix line ends the same files are named nowhere.
    options.env["PARELINE_EOL"] = "LF";
    ScratchDir again;
    for (const auto& [name, bytes] : h.files) {
      fs::create_directories((again / name).parent_path());
      WriteFile(again / name, bytes);
    }
    EXPECT_EQ(e2e::RunPareline(again.path(), options).errors.find("Unix (LF) line ends"), std::string::npos);
  }
}

}  // namespace
