// Standard error and the information requests: every failed run names its
// error there in one line (the file, the text, the number) besides the
// screen and the error log, unless standard error is the terminal the
// console draws on; --help, -h and --version answer on standard output and
// touch nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/jobs.h"
#include "tests/termination_line.h"
#include "tests/tmux.h"

namespace {

namespace fs = std::filesystem;
using e2e::CrLf;
using e2e::ReadFile;
using e2e::RunOptions;
using e2e::RunPareline;
using e2e::RunResult;
using e2e::ScratchDir;
using e2e::WriteFile;

// A configuration of the seven settings and `filters`, with a comment line
// where there are none.
std::string Config(const std::string& in, const std::string& out, const std::vector<std::string>& filters = {}) {
  e2e::Job job = e2e::PlainJob(in, out, "NONE", {"1", "10", "20", "30"}, filters, {});
  if (filters.empty()) job.stripsHeading = ";";
  return e2e::ConfigText(job);
}

std::vector<std::string> Filters(int count) {
  std::vector<std::string> filters;
  for (int k = 0; k < count; ++k) filters.push_back("F" + std::to_string(k));
  return filters;
}

struct ErrorCase {
  std::string name;
  std::function<void(const ScratchDir&)> setUp;
  std::vector<std::string> args;
  int code;
  std::string line;  // all that standard error receives
  long fileSizeLimit = -1;
  std::map<std::string, std::string> env = {};
  std::string stdinText = "";
};

const std::string kUsageText =
    "No configuration or file given; usage: pareline CONFIG | pareline FILE PATTERN (error 101)\n";

std::vector<ErrorCase> ErrorCases() {
  const std::string listing = CrLf({"KEEP this line, one of the listing's", "KEEP and one more"});
  return {
      {"MissingConfiguration",
       [](const ScratchDir&) {},
       {"nightly.cfg"},
       53,
       "pareline: NIGHTLY.CFG: File not found (error 53)\n"},
      {"MissingInputListing",
       [](const ScratchDir& dir) { WriteFile(dir / "JOB.CFG", Config("NIGHTLY.LST", "SHORT.LST")); },
       {"job.cfg"},
       53,
       "pareline: NIGHTLY.LST: File not found (error 53)\n"},
      {"PrefixedConfigurationInAMissingDirectory",
       [](const ScratchDir&) {},
       {"job.cfg"},
       76,
       // The error log, behind the same prefix, fails too: the ending starts
       // over once with its number, and says so.
       "pareline: NOWHERE/JOB.CFG: Path not found (error 76)\npareline: NOWHERE/Pareline.ERR: Path not found (error 76)\n",
       -1,
       {{"PLN", "NOWHERE/"}}},
      {"PurgeOfAFifo",
       [](const ScratchDir& dir) { ASSERT_EQ(mkfifo((dir / "PIPE.TXT").c_str(), 0600), 0); },
       {"pipe.txt", "void"},
       75,
       "pareline: PIPE.TXT: Path/File access error (error 75)\n"},
      {"PurgeOfADirectory",
       [](const ScratchDir& dir) { fs::create_directory(dir / "WORK.TXT"); },
       {"work.txt", "void"},
       75,
       "pareline: WORK.TXT: Path/File access error (error 75)\n"},
      {"OutputListingOnAFullDevice",
       // The close writes out the bytes that failed once more and meets the
       // same error: the ending starts over, and says it once.
       [listing](const ScratchDir& dir) {
         WriteFile(dir / "JOB.CFG", Config("IN.LST", "/DEV/FULL"));
         WriteFile(dir / "IN.LST", listing);
       },
       {"job.cfg"},
       57,
       "pareline: /DEV/FULL: Device I/O error (error 57)\n"},
      {"FullDiskUnderTheOutputListing",
       [listing](const ScratchDir& dir) {
         WriteFile(dir / "JOB.CFG", Config("IN.LST", "SHORT.LST"));
         WriteFile(dir / "IN.LST", listing + listing + listing);
       },
       {"job.cfg"},
       61,
       "pareline: SHORT.LST: Disk full (error 61)\n",
       100},
      {"FullDiskUnderAPurge",
       [listing](const ScratchDir& dir) { WriteFile(dir / "NOTES.TXT", listing + listing + listing + listing); },
       {"notes.txt", "void"},
       61,
       "pareline: NOTES.TXT: Disk full (error 61)\n",
       120},
      {"EmptyConfiguration",
       [](const ScratchDir& dir) { WriteFile(dir / "JOB.CFG", ""); },
       {"job.cfg"},
       62,
       "pareline: JOB.CFG: Input past end of file (error 62)\n"},
      {"ConfigurationWithUnixLineEnds",
       [](const ScratchDir& dir) { WriteFile(dir / "JOB.CFG", "IN.LST\nOUT.LST\nNONE\n1\n10\n20\n30\n;\n"); },
       {"job.cfg"},
       62,
       "pareline: JOB.CFG: Unix (LF) line ends, read as one line; PARELINE_EOL=LF reads them\n"
       "pareline: JOB.CFG: Input past end of file (error 62)\n"},
      // A device word keeps its own colon, and no second one follows.
      {"KeyboardPastEnd",
       [](const ScratchDir& dir) { WriteFile(dir / "JOB.CFG", Config("KYBD:", "SHORT.LST")); },
       {"job.cfg"},
       62,
       "pareline: KYBD: Input past end of file (error 62)\n"},
      {"KeyboardWithUnixLineEnds",
       [](const ScratchDir& dir) { WriteFile(dir / "JOB.CFG", Config("KYBD:", "SHORT.LST")); },
       {"job.cfg"},
       5,
       "pareline: KYBD: Unix (LF) line ends, read as one line; PARELINE_EOL=LF reads them\n"
       "pareline: KYBD: Illegal function call (error 5)\n",
       -1,
       {},
       "KEEP one\nKEEP two\n"},
      {"OutputListingOnTheKeyboard",
       [listing](const ScratchDir& dir) {
         WriteFile(dir / "JOB.CFG", Config("IN.LST", "kybd:"));
         WriteFile(dir / "IN.LST", listing);
       },
       {"job.cfg"},
       54,
       "pareline: KYBD: Bad file mode (error 54)\n"},
      {"PurgeOfAnEmptyFile",
       [](const ScratchDir& dir) { WriteFile(dir / "EMPTY.TXT", ""); },
       {"empty.txt", "x"},
       62,
       "pareline: EMPTY.TXT: Input past end of file (error 62)\n"},
      {"LineOverTheLimit",
       [](const ScratchDir& dir) {
         WriteFile(dir / "JOB.CFG", Config("LONG.LST", "SHORT.LST"));
         WriteFile(dir / "LONG.LST", std::string(40000, 'x') + "\r\n");
       },
       {"job.cfg"},
       5,
       "pareline: LONG.LST: Illegal function call (error 5)\n"},
      {"PurgeOfANameWithoutADot",
       [listing](const ScratchDir& dir) { WriteFile(dir / "NOTES", listing); },
       {"notes", "void"},
       5,
       "pareline: NOTES: Illegal function call (error 5)\n"},
      {"EmptyTail", [](const ScratchDir&) {}, {}, 101, "pareline: " + kUsageText},
      {"BlankTail", [](const ScratchDir&) {}, {"  "}, 101, "pareline: " + kUsageText},
      {"SpanStartingAt0",
       [](const ScratchDir& dir) {
         WriteFile(dir / "JOB.CFG", CrLf({"IN.LST", "OUT.LST", "NONE", "0", "10", "20", "30", ";"}));
       },
       {"job.cfg"},
       102,
       "pareline: JOB.CFG: Column span with a start of 0 or a negative length (error 102)\n"},
      {"TwentiethFilter",
       [](const ScratchDir& dir) { WriteFile(dir / "JOB.CFG", Config("IN.LST", "OUT.LST", Filters(20))); },
       {"job.cfg"},
       103,
       "pareline: JOB.CFG: More than 19 filters or strip strings (error 103)\n"},
      {"PurgeOfAConfiguration",
       [](const ScratchDir& dir) { WriteFile(dir / "JOB.CFG", ";\r\n"); },
       {"job.cfg", "x"},
       104,
       "pareline: JOB.CFG: Purge of a configuration file (.CFG) refused (error 104)\n"},
      {"PurgeOfABackup",
       [](const ScratchDir& dir) { WriteFile(dir / "NOTES.BAK", "a\r\n"); },
       {"notes.bak", "x"},
       105,
       "pareline: NOTES.BAK: Purge of a backup file (.BAK, or the file's own backup) refused (error 105)\n"},
      {"PurgeOfANameThatReachesABackup",
       [](const ScratchDir& dir) { WriteFile(dir / "NOTES.BAK", "a\r\n"); },
       {"notes.bakx", "x"},
       105,
       "pareline: NOTES.BAKX: Purge of a backup file (.BAK, or the file's own backup) refused (error 105)\n"},
      {"BackupNameReachingTwoFiles",
       [listing](const ScratchDir& dir) {
         WriteFile(dir / "notes.txt", listing);
         WriteFile(dir / "notes.bak", "");
         WriteFile(dir / "Notes.Bak", "");
       },
       {"notes.txt", "void"},
       58,
       "pareline: NOTES.BAK: File already exists (error 58)\n"},
  };
}

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class StandardErrorLine : public ::testing::TestWithParam<ErrorCase> {};

// The line names the file and the error, and nothing else changes: the
// screen shows the termination line (the line's only copy on a terminal)
// and the error log has its record.
TEST_P(StandardErrorLine, NamesTheFileAndTheError) {
  const ErrorCase& c = GetParam();
  ScratchDir dir;
  c.setUp(dir);
  RunOptions options;
  options.args = c.args;
  options.fileSizeLimit = c.fileSizeLimit;
  options.env = c.env;
  options.stdinText = c.stdinText;
  RunResult run = RunPareline(dir.path(), options);
  EXPECT_EQ(run.exitCode, c.code);
  EXPECT_EQ(run.errors, c.line);
  // The file-size limit holds for the redirected screen too, which it cuts.
  if (c.fileSizeLimit < 0) {
    EXPECT_NE(run.output.find(termination::Text(c.code)), std::string::npos) << run.output;
  }
  if (c.env.empty()) {
    EXPECT_NE(ReadFile(dir / "PARELINE.ERR").find("Error Code of " + std::to_string(c.code) + " \r\n"),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, StandardErrorLine, ::testing::ValuesIn(ErrorCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST(StandardError, CompletedRunsSayNothing) {
  ScratchDir dir;
  WriteFile(dir / "JOB.CFG", Config("IN.LST", "OUT.LST"));
  WriteFile(dir / "IN.LST", CrLf({"KEEP one line"}));
  WriteFile(dir / "NOTES.TXT", CrLf({"a VOID line", "a kept one"}));
  for (std::vector<std::string> args : {std::vector<std::string>{"job.cfg"}, {"notes.txt", "void"}}) {
    RunResult run = RunPareline(dir.path(), args);
    EXPECT_EQ(run.exitCode, 0) << args[0];
    EXPECT_EQ(run.errors, "") << args[0];
  }
}

// The files of a scratch directory, by name.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(InformationRequests, HelpShowsTheUsageAndTouchesNothing) {
  for (const char* request : {"--help", "-h"}) {
    ScratchDir dir;
    RunResult run = RunPareline(dir.path(), {request});
    EXPECT_EQ(run.exitCode, 0) << request;
    EXPECT_EQ(run.errors, "") << request;
    EXPECT_EQ(run.output.rfind("Usage: pareline CONFIG | pareline FILE PATTERN\n", 0), 0u) << run.output;
    for (const char* covered : {"Reduction", "Purge", "NONE", "#text", "@text", ".BAK", "PLN", "PARELINE_EOL",
                                "CRLF or LF", "PARELINE_WAIT", "70", "man pareline", "man -l man/pareline.1"}) {
      EXPECT_NE(run.output.find(covered), std::string::npos) << request << " covers " << covered;
    }
    // Plain lines: no CR, no bell, no cursor moves or colours.
    EXPECT_EQ(run.output.find_first_of("\r\a\x1b"), std::string::npos);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{}) << request;
  }
}

TEST(InformationRequests, VersionShowsThePackageAndTheProgramVersion) {
  ScratchDir dir;
  RunResult run = RunPareline(dir.path(), {"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "pareline " PARELINE_PROJECT_VERSION "\nPareline.EXE Version 01/18/93\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
}

// Only the one argument alone is a request: anything else is a command
// tail as it always was: here a configuration or a purge target that is
// not there (53), or a configuration to purge (104).
TEST(InformationRequests, OnlyTheSingleArgumentCounts) {
  struct Tail {
    std::vector<std::string> args;
    int code;
  };
  for (const Tail& tail : {Tail{{"--HELP"}, 53}, Tail{{"--Version"}, 53}, Tail{{"-H"}, 53}, Tail{{"--help", "x"}, 53},
                           Tail{{"--version", "--version"}, 53}, Tail{{"x.cfg", "-h"}, 104}}) {
    ScratchDir dir;
    RunResult run = RunPareline(dir.path(), tail.args);
    EXPECT_EQ(run.exitCode, tail.code) << tail.args[0];
    EXPECT_EQ(run.output.find("Usage:"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "PARELINE.ERR")) << tail.args[0];
  }
}

TEST(InformationRequests, AnAnswerThatCannotBeWrittenEndsWith57) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  RunOptions options;
  options.binary = "/bin/sh";
  options.args = {"-c", std::string("exec ") + PARELINE_BINARY + " --version >/dev/full"};
  RunResult run = RunPareline(dir.path(), options);
  EXPECT_EQ(run.exitCode, 57);
  EXPECT_EQ(run.errors, "pareline: standard output: Device I/O error (error 57)\n");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
}

// On a terminal: the line is left out while standard error is the
// terminal the console draws on, and said when either of the two goes
// elsewhere.
class OnTheTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  // Runs `command` (a /bin/sh command line, the program as "$P") in a
  // terminal and returns the screen's text.
  std::string Screen(const std::string& command) {
    tmux::Options options;
    options.cwd = dir.path();
    options.command = "P=" + tmux::Quote(PARELINE_BINARY) + "; " + command;
    tmux::Session session(options);
    EXPECT_TRUE(session.Started());
    EXPECT_TRUE(session.WaitForExit());
    std::string text;
    for (const std::string& row : session.Text()) text += row + "\n";
    return text;
  }
  ScratchDir dir;
};

TEST_F(OnTheTerminal, LeftOutWhereTheScreenShowsTheTermination) {
  std::string screen = Screen("\"$P\" nightly.cfg");
  EXPECT_NE(screen.find("Program Termination Error Code:  53"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("pareline:"), std::string::npos) << screen;
}

TEST_F(OnTheTerminal, SaidToAFileWhileTheScreenIsTheTerminal) {
  std::string screen = Screen("\"$P\" nightly.cfg 2>ERR.TXT");
  EXPECT_NE(screen.find("Program Termination Error Code:  53"), std::string::npos) << screen;
  EXPECT_EQ(ReadFile(dir / "ERR.TXT"), "pareline: NIGHTLY.CFG: File not found (error 53)\n");
}

TEST_F(OnTheTerminal, SaidOnTheTerminalWhenTheScreenIsRedirected) {
  std::string screen = Screen("\"$P\" nightly.cfg >OUT.TXT");
  EXPECT_NE(screen.find("pareline: NIGHTLY.CFG: File not found (error 53)"), std::string::npos) << screen;
  EXPECT_NE(ReadFile(dir / "OUT.TXT").find(termination::Text(53)), std::string::npos);
}

// An answer on the terminal is plain text below what was there: the screen
// is not cleared.
TEST_F(OnTheTerminal, AnswersLeaveTheScreenAsItWas) {
  std::string screen = Screen("echo before; \"$P\" --version");
  EXPECT_EQ(screen.rfind("before\npareline " PARELINE_PROJECT_VERSION "\nPareline.EXE Version 01/18/93\n", 0), 0u)
      << screen;
  EXPECT_FALSE(fs::exists(dir / "PARELINE.ERR"));
}

}  // namespace
