// Installation: `cmake --install` into a scratch prefix gives a program that
// runs from there and a manual page that renders without warnings.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::CrLf;
using e2e::ReadFile;
using e2e::ScratchDir;
using e2e::SplitCrLf;
using e2e::WriteFile;

// The exit code stays -1 when fork failed or a signal ended the command, so comparing it with 0
// covers those cases too.
struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs argv[0] (a full path) in `dir` with exactly `env`, capturing both outputs.
CommandResult RunCommand(const std::vector<std::string>& args, const fs::path& dir,
                         const std::vector<std::string>& env) {
  // The captures get a directory of their own, so a command run in "/" or in the install prefix
  // leaves no capture files there.
  ScratchDir capture;
  fs::path outFile = capture / "out";
  fs::path errFile = capture / "err";
  std::vector<std::string> argText = args;
  std::vector<std::string> envText = env;
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  CommandResult result;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = ReadFile(outFile);
  result.err = ReadFile(errFile);
  return result;
}

// The full path of `name` in the usual system directories, or empty.
fs::path FindTool(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    fs::path candidate = fs::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// One installation per test process, into a prefix of its own.
class InstallTree : public testing::Test {
 protected:
  // Runs once, before the suite's first test. `cmake --install` copies what is already built and
  // compiles nothing itself, so the build directory must be up to date. A failed install is only
  // recorded here; SetUp reports it.
  static void SetUpTestSuite() {
    prefix_ = new ScratchDir;
    installResult_ = new CommandResult(
        RunCommand({PARELINE_CMAKE_COMMAND, "--install", PARELINE_BUILD_DIR, "--prefix", prefix_->path().string()},
                   prefix_->path(), {"PATH=/usr/bin:/bin"}));
  }
  static void TearDownTestSuite() {
    delete installResult_;
    delete prefix_;
  }
  // A fatal failure in SetUp keeps the test body from running, so a broken install shows its own
  // output instead of a missing file.
  void SetUp() override { ASSERT_EQ(installResult_->exitCode, 0) << installResult_->out << installResult_->err; }
  static fs::path Program() { return prefix_->path() / "bin" / "pareline"; }
  static fs::path ManualPage() { return prefix_->path() / "share" / "man" / "man1" / "pareline.1"; }

  // Shared by the suite's tests, which only read the prefix; null until SetUpTestSuite has run.
  static ScratchDir* prefix_;
  static CommandResult* installResult_;
};

ScratchDir* InstallTree::prefix_ = nullptr;
CommandResult* InstallTree::installResult_ = nullptr;

TEST_F(InstallTree, PutsProgramInBinAndManualPageInMan1) {
  struct stat program {};
  ASSERT_EQ(stat(Program().c_str(), &program), 0) << Program();
  EXPECT_TRUE(S_ISREG(program.st_mode));
  EXPECT_NE(program.st_mode & S_IXUSR, 0u) << "the installed program is not executable";
  ASSERT_TRUE(fs::is_regular_file(ManualPage())) << ManualPage();
  // The page must arrive byte for byte, neither compressed nor rewritten by the install.
  EXPECT_EQ(ReadFile(ManualPage()), ReadFile(fs::path(PARELINE_SOURCE_DIR) / "man" / "pareline.1"));
}

// Rendered by whichever of man-db and groff the machine has (both where both are
// there); the page must produce no warning and must carry its sections.
TEST_F(InstallTree, ManualPageRendersWithoutWarnings) {
  // A fixed environment keeps the rendering independent of who runs the test: the width and locale
  // are set, and a home directory that does not exist keeps personal man settings out.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "MANWIDTH=80", "HOME=/nonexistent"};
  fs::path man = FindTool("man");
  fs::path groff = FindTool("groff");
  ASSERT_FALSE(man.empty() && groff.empty()) << "neither man (man-db) nor groff (groff-base) is installed";
  if (!man.empty()) {
    // -l takes the page as a file instead of searching the manual path. --warnings sends the
    // formatter's warnings to standard error, which therefore has to stay empty.
    CommandResult shown = RunCommand({man.string(), "--warnings", "-l", ManualPage().string()}, "/", env);
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.err, "") << "man --warnings reported";
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "CONFIGURATION FILE", "ENVIRONMENT", "FILES",
                                "SCREEN", "EXIT STATUS", "HOST NOTES", "EXAMPLES", "SEE ALSO"}) {
      // The line breaks on both sides demand a heading alone at the left margin; the same word
      // within the text does not count.
      EXPECT_NE(shown.out.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
    }
    EXPECT_NE(shown.out.find("pareline FILE PATTERN"), std::string::npos);
  }
  if (!groff.empty()) {
    // -ww turns on all warnings and -z drops the formatted output, leaving only the diagnostics.
    CommandResult checked = RunCommand({groff.string(), "-man", "-ww", "-z", ManualPage().string()}, "/", env);
    EXPECT_EQ(checked.exitCode, 0);
    EXPECT_EQ(checked.err, "") << "groff -ww reported";
  }
}

// The installed program, run from the prefix as a user would, reduces the
// bundled nightly listing with its configuration, in a scratch copy.
TEST_F(InstallTree, InstalledProgramReducesTheBundledExample) {
  ScratchDir work;
  fs::path examples = fs::path(PARELINE_SOURCE_DIR) / "examples";
  for (const char* name : {"NIGHTLY.CFG", "NIGHTLY.LST"}) fs::copy_file(examples / name, work / name);

  // The argument is in lower case while the copied file is NIGHTLY.CFG, so the run also depends on
  // the program finding the name regardless of case.
  CommandResult run = RunCommand({Program().string(), "nightly.cfg"}, work.path(),
                                 {"PATH=/usr/bin:/bin", "TZ=UTC", "HOME=" + work.path().string()});
  ASSERT_EQ(run.exitCode, 0) << run.out;

  std::vector<std::string> listing = SplitCrLf(ReadFile(work / "SHORT.LST"));
  // One header and the 13 lines compared below; the check is fatal because the indexing that
  // follows relies on it.
  ASSERT_EQ(listing.size(), 14u) << ReadFile(work / "SHORT.LST");
  const std::string& header = listing[0];
  // 39 is 16 + 5 + 4 + 10 + 4, the pieces taken apart below. Time and date change from run to run,
  // so only their form is tested.
  ASSERT_EQ(header.size(), 39u) << header;
  EXPECT_EQ(header.substr(0, 16), "  *-* Appended: ");
  // The header holds only HH:MM; ":00" completes it to the eight characters IsTimeText asks for.
  EXPECT_TRUE(e2e::IsTimeText(header.substr(16, 5) + ":00")) << header;
  EXPECT_EQ(header.substr(21, 4), " On ");
  EXPECT_TRUE(e2e::IsDateText(header.substr(25, 10))) << header;
  EXPECT_EQ(header.substr(35), " *-*");
  // Comparing whole vectors also checks the order, the repeated lines and the blanks within each
  // line. SplitCrLf marks a last line without CR LF, so a missing line end fails here too.
  EXPECT_EQ(std::vector<std::string>(listing.begin() + 1, listing.end()),
            (std::vector<std::string>{"---------- NIGHTLY BATCH RUN 01-17-93        PAGE 1",
                                      "PAYROLL 00     12480  COMPLETED", "PAYROLL 00     12480  COMPLETED",
                                      "LEDGER  00     88213  COMPLETED", "LEDGER  12         0  ABEND S0C7",
                                      "LEDGER  00     88213  COMPLETED", "INVENT  00     40917  COMPLETED",
                                      "INVENT  00     40917  COMPLETED",
                                      "---------- NIGHTLY BATCH RUN 01-17-93        PAGE 2",
                                      "BILLING 00    150264  COMPLETED",
                                      "BILLING 08        17  REJECTS WRITTEN TO BILLREJ",
                                      "BACKUP  00         0  COMPLETED", "----------"}));

  std::vector<std::string> log = SplitCrLf(ReadFile(work / "RUN.LOG"));
  ASSERT_EQ(log.size(), 3u) << ReadFile(work / "RUN.LOG");
  EXPECT_EQ(log[0].substr(0, 3), "===");
  EXPECT_TRUE(e2e::IsDateText(log[0].substr(3, 10))) << log[0];
  EXPECT_EQ(log[0].substr(13, 3), " @ ");
  EXPECT_TRUE(e2e::IsTimeText(log[0].substr(16))) << log[0];
  EXPECT_EQ(log[1], " InFile: NIGHTLY.LST 30 Lines  1307  Bytes");
  // The totals match the ten job lines alone, counted without CR LF: eight of 31 bytes, one of 32
  // and one of 48 make 328. The "Appended" header and the three lines beginning with dashes are in
  // the file but not in these figures, which is why 10 stands here against 14 above.
  EXPECT_EQ(log[2], "OutFile: SHORT.LST 10 Lines  328  Bytes");
  EXPECT_FALSE(fs::exists(work / "PARELINE.ERR"));
}

}  // namespace
