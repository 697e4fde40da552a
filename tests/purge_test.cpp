// Purge mode end to end: the target rewritten without the lines holding the
// pattern, the old contents kept as the ".BAK" backup, every refusal with
// nothing touched, and the old contents whole at every moment of a purge.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <pwd.h>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/proc_watch.h"
#include "tests/termination_line.h"

namespace {

namespace fs = std::filesystem;
using e2e::CrLf;
using e2e::ReadFile;
using e2e::RunPareline;
using e2e::ScratchDir;
using e2e::WriteFile;

// What the banner puts on a redirected standard output for `argument`.
std::string BannerBytes(const std::string& argument) {
  const std::string bar(10, '\xCD');
  return "\xC9" + bar + "\xBB\r\n" +
         "\xBA \xF4        \xBA\r\n"
         "\xBA \xB3        \xBA\r\n"
         "\xBA \xB3        \xBA\r\n"
         "\xBA \xF5        \xBA\r\n"
         "\xC8" +
         bar + "\xBC\r\n" +
         "arnholmPareline.EXE\r\n"
         "ridgeonVersion 01/18/93 \r\n"
         "ollard" +
         argument + "\r\n";
}

// The termination line after a banner (column 23 reached with blanks), then the bell.
std::string TerminationBytes(int code) { return termination::Line(code); }

// Every regular file below `root` (the error log aside) with its bytes and mode.
struct FileState {
  std::string bytes;
  fs::perms mode;
  bool operator==(const FileState&) const = default;
  friend void PrintTo(const FileState& state, std::ostream* out) {
    *out << ::testing::PrintToString(state.bytes) << " mode " << std::oct << static_cast<int>(state.mode) << std::dec;
  }
};
std::map<std::string, FileState> Snapshot(const fs::path& root) {
  std::map<std::string, FileState> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string name = fs::relative(entry.path(), root).string();
    if (name == "PARELINE.ERR") continue;
    files[name] = {ReadFile(entry.path()), entry.status().permissions()};
  }
  return files;
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class PurgeRun : public ::testing::Test {
 protected:
  e2e::RunResult Purge(const std::string& tail) { return RunPareline(dir.path(), {tail}); }
  fs::path At(const std::string& name) const { return dir / name; }

  ScratchDir dir;
};

// Lines holding the pattern in any letter case go; the others stay byte for
// byte with CR LF line ends, whatever their line ends were; the backup holds
// the old bytes.
TEST_F(PurgeRun, RemovesPatternLinesInAnyLetterCase) {
  const std::string old =
      "int main()\r\n"
      "void f();\r\n"
      "  static VOID g;\r"  // CR alone ends a line too
      "a Void b\r\n"
      "avoid the rest\r\n"  // the pattern inside a word
      "vo id stays\r\n"
      "\r\n"
      "  Keep  Me\t \r\n"
      "last line without end";
  WriteFile(At("NOTES.TXT"), old);
  auto result = Purge("NOTES.TXT VOID");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadFile(At("NOTES.TXT")),
            CrLf({"int main()", "vo id stays", "", "  Keep  Me\t ", "last line without end"}));
  EXPECT_EQ(ReadFile(At("NOTES.BAK")), old);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"NOTES.BAK", "NOTES.TXT"}));
}

// The pattern is everything after the first blank: a second blank is part of it.
TEST_F(PurgeRun, PatternKeepsItsLeadingBlank) {
  WriteFile(At("NOTES.TXT"), CrLf({"void at the start", "a void here", "tab\tvoid", "two  VOID", "avoid"}));
  auto result = Purge("NOTES.TXT  VOID");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadFile(At("NOTES.TXT")), CrLf({"void at the start", "tab\tvoid", "avoid"}));
}

// An empty pattern is found in every non-empty line and in no empty one.
TEST_F(PurgeRun, EmptyPatternKeepsOnlyEmptyLines) {
  WriteFile(At("NOTES.TXT"), "a\r\n\r\n \r\n\r\n\rb\r\n");
  auto result = Purge("NOTES.TXT ");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadFile(At("NOTES.TXT")), CrLf({"", "", ""}));
}

// Kept lines are written as read: code-page bytes, tabs, blanks, an LF inside
// a line; NUL bytes are dropped on reading and 1Ah ends the data.
TEST_F(PurgeRun, KeptLinesAreByteExact) {
  std::string old = std::string("caf\x82 \xE1\xC1\xFF\t  \r\n", 11) + "Mixed Case KEEP\r\n" +
                    "one\nline\n\r with LF\r\n" + std::string("n\0ul\r\n", 6) + "drop Me\r\n" +
                    "end\x1A"
                    "hidden DROP\r\n";
  WriteFile(At("NOTES.TXT"), old);
  auto result = Purge("NOTES.TXT DROP");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadFile(At("NOTES.TXT")), std::string("caf\x82 \xE1\xC1\xFF\t  \r\n", 11) + "Mixed Case KEEP\r\n" +
                                           "one\nline\n\r with LF\r\n" + "nul\r\n" + "end\r\n");
  EXPECT_EQ(ReadFile(At("NOTES.BAK")), old);
}

// Only a-z and A-Z are taken as one another: code-page letters and the
// neighbours of the ASCII letters are compared as they are.
TEST_F(PurgeRun, CaseFoldingIsAsciiOnly) {
  WriteFile(At("NOTES.TXT"), CrLf({"\x84-one", "\x8E-two", "@-three", "`-four", "[x]", "{x}"}));
  auto result = RunPareline(dir.path(), {std::string("NOTES.TXT \x8E")});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadFile(At("NOTES.TXT")), CrLf({"\x84-one", "@-three", "`-four", "[x]", "{x}"}));
  result = Purge("NOTES.TXT @");
  EXPECT_EQ(ReadFile(At("NOTES.TXT")), CrLf({"\x84-one", "`-four", "[x]", "{x}"}));
  result = Purge("NOTES.TXT [X]");
  EXPECT_EQ(ReadFile(At("NOTES.TXT")), CrLf({"\x84-one", "`-four", "{x}"}));
}

TEST_F(PurgeRun, ExistingBackupIsReplaced) {
  WriteFile(At("NOTES.TXT"), CrLf({"new contents", "void"}));
  WriteFile(At("NOTES.BAK"), CrLf({"an older backup"}));
  auto result = Purge("NOTES.TXT VOID");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadFile(At("NOTES.BAK")), CrLf({"new contents", "void"}));
  EXPECT_EQ(ReadFile(At("NOTES.TXT")), CrLf({"new contents"}));
}

// The backup sits beside the target, in the target's directory.
TEST_F(PurgeRun, BackupStaysInTheTargetsDirectory) {
  fs::create_directory(At("DIR.1"));
  WriteFile(At("DIR.1/NOTES.TXT"), CrLf({"keep", "void"}));
  WriteFile(At("DIR.BAK"), "unrelated\r\n");
  auto result = Purge("DIR.1\\NOTES.TXT VOID");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadFile(At("DIR.1/NOTES.TXT")), CrLf({"keep"}));
  EXPECT_EQ(ReadFile(At("DIR.1/NOTES.BAK")), CrLf({"keep", "void"}));
  EXPECT_EQ(ReadFile(At("DIR.BAK")), "unrelated\r\n");
}

// An empty target ends with 62 before anything is touched: the older backup
// (perhaps the only copy left of what the target held) stays, and so does
// the target, empty; without an older backup none appears.
TEST_F(PurgeRun, EmptyTargetEndsWith62AndKeepsTheOlderBackup) {
  for (bool older : {true, false}) {
    for (const std::string& old : {std::string(), std::string("\x1A"
                                                              "after the end\r\n")}) {
      SCOPED_TRACE(std::string(older ? "older backup" : "no backup") + ", target of " + std::to_string(old.size()) +
                   " bytes");
      ScratchDir scratch;
      WriteFile(scratch / "NOTES.TXT", old);
      if (older) WriteFile(scratch / "NOTES.BAK", CrLf({"the only copy"}));
      auto before = Snapshot(scratch.path());
      auto result = RunPareline(scratch.path(), {"NOTES.TXT VOID"});
      EXPECT_EQ(result.exitCode, 62);
      EXPECT_EQ(result.output, BannerBytes("NOTES.TXT") + TerminationBytes(62));
      EXPECT_EQ(Snapshot(scratch.path()), before);
    }
  }
}

// Every refusal before anything is touched: each file in the directory keeps
// its bytes and mode, no file appears or goes (the error log aside).
struct Refusal {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // host name, bytes
  std::string tail;
  int code;
};

TEST(PurgeRefusal, NothingIsTouched) {
  const std::string text = CrLf({"keep", "void"});
  const Refusal refusals[] = {
      {"configuration file", {{"JOB.CFG", text}}, "JOB.CFG VOID", 104},
      {"configuration file, missing", {}, "JOB.CFG VOID", 104},
      {"configuration file typed in small letters", {{"job.cfg", text}}, "job.cfg void", 104},
      {"backup file", {{"NOTES.BAK", text}}, "NOTES.BAK VOID", 105},
      {"backup file, missing", {}, "NOTES.BAK VOID", 105},
      {"missing target beside an old backup", {{"NOTES.BAK", text}}, "NOTES.TXT VOID", 53},
      {"name without a dot", {{"NOTES", text}, {"NOTES.BAK", "old backup\r\n"}}, "NOTES VOID", 5},
      {"two dots in the file name", {{"REPORT.OLD.TXT", text}, {"REPORT.BAK", text}}, "REPORT.OLD.TXT X", 64},
      // A dot only in a directory name: no extension to replace, and the
      // sibling file that the first dot of the path would name stays.
      {"dot only in a directory name", {{"WORK.1/NOTES", text}, {"WORK.BAK", "sibling\r\n"}}, "WORK.1\\NOTES VOID", 5},
      {"dot only in a directory name, absolute",
       {{"WORK.1/NOTES", text}, {"WORK.BAK", "sibling\r\n"}},
       "@DIR@\\WORK.1\\NOTES VOID",
       5},
      // Expansion drops a fourth extension character.
      {"NOTES.BAKX reaches NOTES.BAK, its own backup", {{"NOTES.BAK", text}}, "NOTES.BAKX VOID", 105},
      // A host name that loses a character in expansion is not the file typed.
      {"notes.bakx on the host is not NOTES.BAK", {{"notes.bakx", text}}, "NOTES.BAKX VOID", 53},
      {"JOB.CFGX reaches the configuration JOB.CFG", {{"JOB.CFG", text}, {"JOB.BAK", "old\r\n"}}, "JOB.CFGX VOID", 104},
      // A device word is never expanded: KYBD:A.BAK, the backup, cannot be
      // opened for append.
      {"a device word followed by a name", {{"A.TXT", text}, {"A.BAK", "old\r\n"}}, "KYBD:A.TXT VOID", 54},
      {"a device word, letters in small case", {}, "kybd:notes.txt void", 54},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    ScratchDir dir;
    for (const auto& [name, bytes] : refusal.files) {
      fs::create_directories((dir / name).parent_path());
      WriteFile(dir / name, bytes);
    }
    std::string tail = refusal.tail;
    if (auto at = tail.find("@DIR@"); at != std::string::npos) {
      std::string host = dir.path().string();
      for (char& c : host) c = c == '/' ? '\\' : c;
      tail.replace(at, 5, host);
    }
    auto before = Snapshot(dir.path());
    auto result = RunPareline(dir.path(), {tail});
    EXPECT_EQ(result.exitCode, refusal.code);
    EXPECT_EQ(Snapshot(dir.path()), before);
    std::string target = tail.substr(0, tail.find(' '));
    for (char& c : target) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(result.output, BannerBytes(target) + TerminationBytes(refusal.code));
  }
}

// A backup name that reaches the target itself through a link: the old
// backup would be the target, so the purge is refused before anything.
TEST(PurgeRefusal, BackupLinkedToTheTarget) {
  for (bool symbolic : {false, true}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    ScratchDir dir;
    // An end-of-data byte near the end: an append open of the target would cut it there.
    WriteFile(dir / "NOTES.TXT", CrLf({"keep", "void"}) +
                                     "\x1A"
                                     "kept behind the end mark\r\n");
    if (symbolic) {
      fs::create_symlink("NOTES.TXT", dir / "NOTES.BAK");
    } else {
      fs::create_hard_link(dir / "NOTES.TXT", dir / "NOTES.BAK");
    }
    auto before = Snapshot(dir.path());
    auto result = RunPareline(dir.path(), {"NOTES.TXT VOID"});
    EXPECT_EQ(result.exitCode, 105);
    EXPECT_EQ(Snapshot(dir.path()), before);
    EXPECT_EQ(symbolic, fs::is_symlink(dir / "NOTES.BAK"));
  }
}

// A refusal appends the usual record to the error log.
TEST_F(PurgeRun, RefusalIsLogged) {
  auto result = Purge("JOB.CFG VOID");
  EXPECT_EQ(result.exitCode, 104);
  std::string log = ReadFile(At("PARELINE.ERR"));
  ASSERT_EQ(log.size(), 29u + 44u) << log;
  EXPECT_EQ(log.substr(0, 7), "=== On ");
  EXPECT_TRUE(e2e::IsDateText(log.substr(7, 10)));
  EXPECT_EQ(log.substr(17, 3), " @ ");
  EXPECT_TRUE(e2e::IsTimeText(log.substr(20, 8)));
  EXPECT_EQ(log.substr(28), "\r\nPareline Terminated w/ Error Code of 104 \r\n");
}

// Standard output of a purge that completes: the banner with the target name
// only, and nothing else.
TEST_F(PurgeRun, StandardOutputIsTheBanner) {
  WriteFile(At("NOTES.TXT"), CrLf({"a", "b"}));
  auto result = Purge("NOTES.TXT VOID");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, BannerBytes("NOTES.TXT"));
}

// The rewritten target keeps the host spelling and the permission bits of the
// file it replaces, neither widened (a private file) nor narrowed by the umask.
TEST(PurgeHostFile, SpellingAndPermissionBitsKept) {
  for (fs::perms mode : {fs::perms(0600), fs::perms(0664), fs::perms(0755), fs::perms(0640), fs::perms(0444)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ScratchDir dir;
    WriteFile(dir / "notes.txt", CrLf({"keep", "void"}));
    fs::permissions(dir / "notes.txt", mode);
    auto result = RunPareline(dir.path(), {"NOTES.TXT VOID"});
    EXPECT_EQ(result.exitCode, 0);
    std::vector<std::string> names = Names(dir.path());
    ASSERT_EQ(names.size(), 2u);
    std::string backup = names[0] == "notes.txt" ? names[1] : names[0];
    EXPECT_TRUE(names[0] == "notes.txt" || names[1] == "notes.txt");
    for (char& c : backup) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(backup, "NOTES.BAK");
    EXPECT_EQ(ReadFile(dir / "notes.txt"), CrLf({"keep"}));
    EXPECT_EQ(fs::status(dir / "notes.txt").permissions(), mode);
  }
}

// Run by root, the purge of a file that another user owns keeps its owner,
// group and permission bits, so that the owner can still read a private
// file and purge it again.
TEST(PurgeHostFile, OwnerAndGroupKeptWhenRunByRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  ScratchDir dir;
  WriteFile(dir / "NOTES.TXT", CrLf({"keep", "void"}));
  ASSERT_EQ(chown((dir / "NOTES.TXT").c_str(), 12345, 23456), 0);
  ASSERT_EQ(chmod((dir / "NOTES.TXT").c_str(), 0600), 0);
  auto result = RunPareline(dir.path(), {"NOTES.TXT VOID"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadFile(dir / "NOTES.TXT"), CrLf({"keep"}));
  for (const char* name : {"NOTES.TXT", "NOTES.BAK"}) {
    SCOPED_TRACE(name);
    struct stat info;
    ASSERT_EQ(stat((dir / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 12345u);
    EXPECT_EQ(info.st_gid, 23456u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
}

// A target that is no regular file (a FIFO, a socket) is refused with 75 at
// once, as a directory is, before anything is touched: nothing waits for a
// writer at the other end of the FIFO.
TEST(PurgeRefusal, TargetThatIsNoRegularFile) {
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "socket");
    ScratchDir dir;
    const fs::path target = dir / "NOTES.TXT";
    int listener = -1;
    if (fifo) {
      ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
    } else {
      listener = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(target.string().size(), sizeof address.sun_path);
      std::memcpy(address.sun_path, target.c_str(), target.string().size() + 1);
      ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(listen(listener, 1), 0);
    }
    WriteFile(dir / "NOTES.BAK", "an older backup\r\n");
    auto before = Snapshot(dir.path());
    // The run is watched from here: a run that waits is killed after a while.
    pid_t pid = e2e::StartPareline(dir.path(), "NOTES.TXT VOID", 10);
    ASSERT_GE(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "the purge waited until it was killed";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 75);
    EXPECT_EQ(Snapshot(dir.path()), before);
    EXPECT_EQ(fifo, fs::is_fifo(target));
    EXPECT_EQ(!fifo, fs::is_socket(target));
    if (listener >= 0) close(listener);
  }
}

// Two host files that the backup name reaches (notes.bak and Notes.Bak):
// the purge cannot make room for its backup without choosing one of them to
// delete, so it ends with 58 before anything is touched.
TEST(PurgeRefusal, BackupNameWithTwoHostSpellings) {
  ScratchDir dir;
  WriteFile(dir / "notes.txt", CrLf({"keep", "void"}));
  WriteFile(dir / "notes.bak", "one backup\r\n");
  WriteFile(dir / "Notes.Bak", "another backup\r\n");
  auto before = Snapshot(dir.path());
  auto result = RunPareline(dir.path(), {"NOTES.TXT VOID"});
  EXPECT_EQ(result.exitCode, 58);
  EXPECT_EQ(result.output, BannerBytes("NOTES.TXT") + TerminationBytes(58));
  EXPECT_EQ(Snapshot(dir.path()), before);
  // With one of them gone, the purge goes ahead and replaces the other.
  fs::remove(dir / "Notes.Bak");
  result = RunPareline(dir.path(), {"NOTES.TXT VOID"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadFile(dir / "notes.bak"), CrLf({"keep", "void"}));
  EXPECT_EQ(ReadFile(dir / "notes.txt"), CrLf({"keep"}));
}

// A write that fails, by a file-size limit (a full disk) or by an injected
// failure: the run ends with its number, the target keeps the old contents
// and no partial file is left; the same purge run again then completes from
// them, the original whole in the backup.
TEST(PurgeRetry, AfterAFailedWriteCompletesFromTheOldContents) {
  std::string old, purged;
  for (int n = 0; old.size() < 1000000; ++n) {
    std::string line = "line " + std::to_string(n) + (n % 7 == 0 ? " with a VOID" : " of the listing to keep") + "\r\n";
    old += line;
    if (n % 7 != 0) purged += line;
  }
  struct Failure {
    const char* what;
    long fileSizeLimit;
    const char* fault;  // for the fault-injection build: the first write fails
    int code;
  } failures[] = {
      {"file-size limit", 65536, nullptr, 61},
      {"write refused", -1, "EACCES", 75},
      {"device error while writing", -1, "EIO", 57},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.what);
    ScratchDir dir;
    WriteFile(dir / "NOTES.TXT", old);
    WriteFile(dir / "NOTES.BAK", "an older backup\r\n");
    e2e::RunOptions options;
    options.args = {"NOTES.TXT VOID"};
    options.fileSizeLimit = failure.fileSizeLimit;
    if (failure.fault != nullptr) {
      // The number of the purge's first write, from the trace of a clean run.
      ScratchDir clean;
      WriteFile(clean / "NOTES.TXT", old);
      WriteFile(clean / "NOTES.BAK", "an older backup\r\n");
      e2e::RunOptions traced = options;
      traced.binary = PARELINE_FAULTS_BINARY;
      const fs::path record = clean.path().string() + ".trace";
      traced.env = {{"PARELINE_FAULT_RECORD", record.string()}};
      ASSERT_EQ(RunPareline(clean.path(), traced).exitCode, 0);
      std::string trace = ReadFile(record);
      fs::remove(record);
      size_t at = trace.find("\twrite\twrite\t11\t");
      ASSERT_NE(at, std::string::npos);
      std::string number = trace.substr(trace.rfind('\n', at) + 1, at - trace.rfind('\n', at) - 1);
      options.binary = PARELINE_FAULTS_BINARY;
      options.env = {{"PARELINE_FAULT", number + ":" + failure.fault}};
    }
    auto result = RunPareline(dir.path(), options);
    EXPECT_EQ(result.exitCode, failure.code);
    EXPECT_EQ(result.output, BannerBytes("NOTES.TXT") + TerminationBytes(failure.code));
    EXPECT_TRUE(ReadFile(dir / "NOTES.TXT") == old);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"NOTES.TXT", "PARELINE.ERR"}));

    result = RunPareline(dir.path(), {"NOTES.TXT VOID"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(ReadFile(dir / "NOTES.TXT") == purged);
    EXPECT_TRUE(ReadFile(dir / "NOTES.BAK") == old);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"NOTES.BAK", "NOTES.TXT", "PARELINE.ERR"}));
  }
}

// Killed at any moment, a purge leaves the old contents whole under the
// target's name or the backup's.
class PurgeKill : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 0; old.size() < (16u << 20); ++n) {
      std::string line = (n % 3 == 0 ? "  void entry " : "  kept entry ") + std::to_string(n) +
                         " of a large listing, padded out to a usual length\r\n";
      old += line;
      if (n % 3 != 0) purged += line;
    }
  }

  // Starts a purge of a fresh copy beside an older backup, waits until
  // `ready` holds (polling the directory and the process) or the purge
  // ends, kills it and checks what is left, then runs the purge again, which
  // must complete from the old contents. True when the kill landed while
  // the purge ran.
  template <typename Ready>
  bool KillWhen(const std::string& moment, Ready ready) {
    SCOPED_TRACE(moment);
    ScratchDir dir;
    WriteFile(dir / "BIG.TXT", old);
    WriteFile(dir / "BIG.BAK", "an older backup\r\n");
    pid_t pid = e2e::StartPareline(dir.path(), "BIG.TXT VOID");
    if (pid < 0) ADD_FAILURE() << "fork failed";
    bool ended = false;
    while (!ready(dir.path(), pid)) {
      if (e2e::HasEnded(pid)) {
        ended = true;
        break;
      }
    }
    if (!ended) kill(pid, SIGKILL);
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    const e2e::ProcessIo io = e2e::IoOf(pid);
    lastCalls = io.reads + io.writes;
    int status = 0;
    waitpid(pid, &status, 0);
    bool targetWhole = ReadFile(dir / "BIG.TXT") == old;
    bool backupWhole = ReadFile(dir / "BIG.BAK") == old;
    EXPECT_TRUE(targetWhole || backupWhole);
    if (!WIFSIGNALED(status)) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_TRUE(backupWhole);
    }
    // Run again: a purge that was killed before the target took the new
    // contents completes from the old ones; one that had finished purges
    // its own result, which holds no pattern line.
    bool done = !targetWhole;
    EXPECT_EQ(RunPareline(dir.path(), {"BIG.TXT VOID"}).exitCode, 0);
    EXPECT_TRUE(ReadFile(dir / "BIG.TXT") == purged);
    EXPECT_TRUE(ReadFile(dir / "BIG.BAK") == (done ? purged : old));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"BIG.BAK", "BIG.TXT"}));
    return WIFSIGNALED(status);
  }

  // The size of the file being written: the one beside the target that is
  // neither the target nor the backup.
  static uintmax_t RewriteSize(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (name != "BIG.TXT" && name != "BIG.BAK") return SizeOf(entry.path());
    }
    return 0;
  }

  static uintmax_t SizeOf(const fs::path& file) {
    struct stat info;
    return stat(file.c_str(), &info) == 0 ? static_cast<uintmax_t>(info.st_size) : 0;
  }

  std::string old, purged;
  long long lastCalls = 0;  // the read and write calls the last purge made
};

TEST_F(PurgeKill, OldContentsWholeWhileTheTargetIsWritten) {
  const uintmax_t size = old.size();
  // Early in the writing, so that the kill lands before the purge ends even
  // when this process is slow to see the size.
  for (uintmax_t written : {uintmax_t{1}, size / 64, size / 32, size / 12}) {
    bool landed = KillWhen("rewrite past " + std::to_string(written) + " bytes",
                           [written, size](const fs::path& d, pid_t) {
                             return SizeOf(d / "BIG.TXT") == size && RewriteSize(d) >= written;
                           });
    EXPECT_TRUE(landed) << "the purge ended before the target reached " << written << " bytes";
  }
}

// Kills spread over the whole run by the read and write calls the purge has
// made: after each of its first calls, where the old backup goes, at every
// sixteenth of the run, and after its last ones, where the renames are made.
TEST_F(PurgeKill, OldContentsWholeAtEveryMoment) {
  KillWhen("never", [](const fs::path&, pid_t) { return false; });
  const long long whole = lastCalls;
  ASSERT_GT(whole, 40);
  std::vector<long long> moments;
  for (long long calls = 0; calls <= 32; ++calls) moments.push_back(calls);
  for (int part = 1; part < 16; ++part) moments.push_back(whole * part / 16);
  for (long long calls = whole - 3; calls <= whole; ++calls) moments.push_back(calls);
  int landed = 0;
  for (long long calls : moments) {
    landed += KillWhen("after " + std::to_string(calls) + " of " + std::to_string(whole) + " read and write calls",
                       [calls](const fs::path&, pid_t pid) {
                         const e2e::ProcessIo io = e2e::IoOf(pid);
                         return io.reads >= 0 && io.reads + io.writes >= calls;
                       });
  }
  EXPECT_GE(landed, static_cast<int>(moments.size()) / 2) << "too few kills landed while the purge ran";
}

// ---------------------------------------------------------------------------
// A host without hard links: the old file is renamed to the backup and the
// new one to the target, and a run killed between the two renames leaves no
// target.

// The exit code of a watched run; -1 when a signal ended it.
int Finish(const e2e::WatchedRun& run) {
  int status = 0;
  waitpid(run.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every entry of `dir` (hidden ones too) with its bytes.
std::map<std::string, std::string> Everything(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = ReadFile(entry.path());
  return files;
}

class PurgeWithoutLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n = 0; n < 400; ++n) {
      std::string line = "note " + std::to_string(n) + (n % 4 == 0 ? " holds a Void" : " is kept") + "\r\n";
      old += line;
      if (n % 4 != 0) purged += line;
    }
  }

  // The fault build's environment: every link refused, as a file system
  // without hard links refuses it, unless the place refuses links itself.
  std::map<std::string, std::string> Env(bool seam, const std::string& plan = "") const {
    std::map<std::string, std::string> env;
    if (seam) env["PARELINE_FAULT_ALWAYS"] = "link:EPERM";
    if (!plan.empty()) env["PARELINE_FAULT"] = plan;
    return env;
  }

  static void Clear(const fs::path& place) {
    for (const auto& entry : fs::directory_iterator(place)) fs::remove_all(entry.path());
  }

  void Lay(const fs::path& place) const {
    Clear(place);
    WriteFile(place / "NOTES.TXT", old);
    WriteFile(place / "NOTES.BAK", "an older backup\r\n");
  }

  // A purge in `place` stopped before host call `call` and killed there.
  void KillBefore(const fs::path& place, bool seam, long call) const {
    e2e::WatchedRun run = e2e::StartWatched(place, "NOTES.TXT VOID", Env(seam, std::to_string(call) + ":stop"),
                                            PARELINE_FAULTS_BINARY);
    int status = 0;
    waitpid(run.pid, &status, WUNTRACED);  // stopped, or ended before the call came
    kill(run.pid, SIGKILL);
    if (WIFSTOPPED(status)) waitpid(run.pid, &status, 0);
    fs::remove(run.errors);
  }

  // Kills a purge before every host call it makes; each time the old
  // contents are whole under the target's name or the backup's, and the
  // purge run again completes from them. Returns how often the kill left no
  // target (between the two renames).
  int SweepKills(const fs::path& place, bool seam) {
    Lay(place);
    const fs::path record = place.parent_path() / (place.filename().string() + ".trace");
    std::map<std::string, std::string> traced = Env(seam);
    traced["PARELINE_FAULT_RECORD"] = record.string();
    e2e::WatchedRun clean = e2e::StartWatched(place, "NOTES.TXT VOID", traced, PARELINE_FAULTS_BINARY);
    EXPECT_EQ(Finish(clean), 0);
    fs::remove(clean.errors);
    EXPECT_EQ(ReadFile(place / "NOTES.TXT"), purged);
    EXPECT_EQ(ReadFile(place / "NOTES.BAK"), old);
    std::string trace = ReadFile(record);
    fs::remove(record);
    long calls = std::count(trace.begin(), trace.end(), '\n');
    EXPECT_GT(calls, 20);
    int betweenRenames = 0;
    for (long call = 1; call <= calls; ++call) {
      SCOPED_TRACE("killed before call " + std::to_string(call));
      Lay(place);
      KillBefore(place, seam, call);
      bool targetThere = fs::exists(place / "NOTES.TXT");
      std::string target = targetThere ? ReadFile(place / "NOTES.TXT") : std::string();
      std::string backup = ReadFile(place / "NOTES.BAK");
      EXPECT_TRUE(target == old || backup == old) << "the old contents are lost";
      betweenRenames += !targetThere;
      bool done = targetThere && target == purged;
      e2e::WatchedRun again = e2e::StartWatched(place, "NOTES.TXT VOID", Env(seam), PARELINE_FAULTS_BINARY);
      EXPECT_EQ(Finish(again), 0) << ReadFile(again.errors);
      fs::remove(again.errors);
      EXPECT_EQ(ReadFile(place / "NOTES.TXT"), purged);
      EXPECT_EQ(ReadFile(place / "NOTES.BAK"), done ? purged : old);
      std::vector<std::string> names = Names(place);
      EXPECT_EQ(names, (std::vector<std::string>{"NOTES.BAK", "NOTES.TXT"}));
      if (::testing::Test::HasFailure()) break;
    }
    return betweenRenames;
  }

  std::string old, purged;
};

// The fault seam refuses every link with EPERM: killed before any host call
// of the purge, between the two renames too, the purge run again completes:
// the target is the old contents without the pattern lines and the backup
// the old contents.
TEST_F(PurgeWithoutLinks, KilledAtEveryStepTheRetryCompletes) {
  ScratchDir dir;
  fs::create_directory(dir / "W");
  EXPECT_GE(SweepKills(dir / "W", true), 1) << "no kill fell between the two renames";
}

// The same on a file system without hard links, where one can be mounted.
TEST_F(PurgeWithoutLinks, KilledAtEveryStepOnVfat) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a vfat image";
  ScratchDir dir;
  const fs::path image = dir / "VFAT.IMG", place = dir / "MNT";
  fs::create_directory(place);
  {
    std::ofstream(image, std::ios::binary).close();
    fs::resize_file(image, 16u << 20);
  }
  std::string make = "mkfs.vfat " + image.string() + " >/dev/null 2>&1";
  std::string mount = "mount -t vfat -o loop,quiet,uid=0,gid=0,umask=022 " + image.string() + " " + place.string() +
                      " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "mkfs.vfat (dosfstools) is not there";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "a vfat image cannot be mounted here";
  int betweenRenames = SweepKills(place, false);
  Clear(place);
  EXPECT_EQ(std::system(("umount " + place.string()).c_str()), 0);
  EXPECT_GE(betweenRenames, 1) << "no kill fell between the two renames";
}

// Killed between the two renames, and then the backup changed: the purge
// cannot be sure the backup is the old file, so it ends with 53, says so,
// and touches nothing.
TEST_F(PurgeWithoutLinks, ChangedBackupBetweenTheRenamesIsLeftAlone) {
  ScratchDir dir;
  const fs::path place = dir / "W";
  fs::create_directory(place);
  Lay(place);
  const fs::path record = dir.path() / "trace";
  std::map<std::string, std::string> traced = Env(true);
  traced["PARELINE_FAULT_RECORD"] = record.string();
  e2e::WatchedRun clean = e2e::StartWatched(place, "NOTES.TXT VOID", traced, PARELINE_FAULTS_BINARY);
  ASSERT_EQ(Finish(clean), 0);
  // The last rename of the clean run is the replacement taking the name.
  std::string trace = ReadFile(record);
  size_t at = trace.rfind("\trename\treplace\t");
  ASSERT_NE(at, std::string::npos) << trace;
  long call = std::stol(trace.substr(trace.rfind('\n', at) + 1));
  Lay(place);
  KillBefore(place, true, call);
  ASSERT_FALSE(fs::exists(place / "NOTES.TXT"));
  ASSERT_EQ(ReadFile(place / "NOTES.BAK"), old);
  WriteFile(place / "NOTES.BAK", old + "a line added since\r\n");
  auto before = Everything(place);
  e2e::WatchedRun again = e2e::StartWatched(place, "NOTES.TXT VOID", Env(true), PARELINE_FAULTS_BINARY);
  EXPECT_EQ(Finish(again), 53);
  std::string errors = ReadFile(again.errors);
  EXPECT_EQ(errors.rfind("pareline: NOTES.TXT: not found; a purge cut short left its new contents in ", 0), 0u)
      << errors;
  auto after = Everything(place);
  after.erase("PARELINE.ERR");
  EXPECT_EQ(after, before);
  // Put back by hand, the purge goes ahead.
  WriteFile(place / "NOTES.BAK", old);
  fs::rename(place / "NOTES.BAK", place / "NOTES.TXT");
  again = e2e::StartWatched(place, "NOTES.TXT VOID", Env(true), PARELINE_FAULTS_BINARY);
  EXPECT_EQ(Finish(again), 0);
  EXPECT_EQ(ReadFile(place / "NOTES.TXT"), purged);
  EXPECT_EQ(ReadFile(place / "NOTES.BAK"), old);
  EXPECT_EQ(Names(place), (std::vector<std::string>{"NOTES.BAK", "NOTES.TXT", "PARELINE.ERR"}));
}

// ---------------------------------------------------------------------------
// Refusals known in advance, as the user nobody.

// Runs the purge `tail` in `dir` as the user nobody, with the program at
// `program`; its exit code.
int PurgeAsNobody(const fs::path& dir, const fs::path& program, const std::string& tail) {
  const passwd* nobody = getpwnam("nobody");
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(dir.c_str()) != 0 || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
        setuid(nobody->pw_uid) != 0) {
      _exit(127);
    }
    dup2(null, 0);
    dup2(null, 1);
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("TZ=UTC"), nullptr};
    execle(program.c_str(), program.c_str(), tail.c_str(), static_cast<char*>(nullptr), envp);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a purge cannot do is found before the older backup goes: in a
// world-writable sticky directory, nobody cannot give the new file the
// owner of root's 0666 target; in a directory it cannot write, it cannot
// make the new file at all. Either way nothing is touched, and the older
// backup, nobody's own (which it could delete), stays.
TEST(PurgeRefusal, KnownBeforeTheOlderBackupGoes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the purge as the user nobody";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  for (bool sticky : {true, false}) {
    SCOPED_TRACE(sticky ? "world-writable sticky directory" : "directory nobody cannot write");
    ScratchDir scratch;
    fs::permissions(scratch.path(), fs::perms(0755));
    // A copy of the program that nobody can run, wherever the build lies.
    const fs::path program = scratch / "pareline";
    fs::copy_file(PARELINE_BINARY, program);
    fs::permissions(program, fs::perms(0755));
    const fs::path dir = scratch / "SHARED";
    fs::create_directory(dir);
    fs::permissions(dir, sticky ? fs::perms(01777) : fs::perms(0755));
    WriteFile(dir / "NOTES.TXT", CrLf({"keep", "void"}));
    fs::permissions(dir / "NOTES.TXT", fs::perms(0666));
    WriteFile(dir / "NOTES.BAK", CrLf({"the older backup"}));
    fs::permissions(dir / "NOTES.BAK", fs::perms(0666));
    ASSERT_EQ(chown((dir / "NOTES.BAK").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    auto before = Everything(dir);
    EXPECT_EQ(PurgeAsNobody(dir, program, "NOTES.TXT VOID"), 75);
    auto after = Everything(dir);
    after.erase("PARELINE.ERR");
    EXPECT_EQ(after, before);
  }
}

}  // namespace
