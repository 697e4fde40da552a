// Files of a run named as standard output or standard error, and runs whose
// standard descriptors are closed: the screen, the listing and the logs each
// get their own bytes, once, in the order written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/jobs.h"
#include "tests/spawn.h"
#include "tests/termination_line.h"

namespace {

namespace fs = std::filesystem;
using e2e::KeepDropListing;
using e2e::ReadFile;
using e2e::ScratchDir;
using e2e::WriteFile;

// The header line of an output listing: "  *-* Appended: HH:MM On MM-DD-YYYY *-*".
constexpr size_t kHeaderLength = 41;
const std::regex kHeader(R"(  \*-\* Appended: \d\d:\d\d On \d\d-\d\d-\d\d\d\d \*-\*\r\n)");

// A line past the text limit: the run fails there with 5.
const std::string kTooLong = std::string(40000, 'x') + "\r\n";

// The job of these runs: columns 1-7 and 8-60, the filter DROP and the strip
// string "**".
std::string Config(const std::string& out, const std::string& log, const std::string& in = "IN.LST") {
  return e2e::ConfigText(e2e::PlainJob(in, out, log, {"1", "7", "8", "60"}, {"DROP"}, {"**"}));
}

// The elapsed seconds differ from run to run.
std::string MaskSeconds(const std::string& screen) {
  return std::regex_replace(screen, std::regex(R"(\d+ Seconds)"), "# Seconds");
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// How the program's standard output is given to it.
enum class Stream { File, Pipe };

// Runs the program in `dir` with standard output a file or a pipe, standard
// input /dev/null and standard error `err` (kNull, or "same" as output);
// returns the exit code and every byte of standard output.
struct Captured {
  int exitCode = -1;
  std::string output;
};
Captured RunOn(const ScratchDir& dir, Stream stream, bool errorToOutput = false) {
  Captured run;
  pid_t pid;
  if (stream == Stream::File) {
    const fs::path file = dir.path().parent_path() / (dir.path().filename().string() + ".out");
    int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid = e2e::Spawn(dir.path(), {"JOB.CFG"}, e2e::kNull, out, errorToOutput ? out : e2e::kNull);
    close(out);
    run.exitCode = e2e::Wait(pid);
    run.output = ReadFile(file);
    fs::remove(file);
  } else {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return run;
    pid = e2e::Spawn(dir.path(), {"JOB.CFG"}, e2e::kNull, fds[1], errorToOutput ? fds[1] : e2e::kNull);
    close(fds[1]);
    run.output = e2e::ReadAll(fds[0]);
    close(fds[0]);
    run.exitCode = e2e::Wait(pid);
  }
  return run;
}

// The same run with the output listing a file of a name as long as the
// standard name, so that its screen is the same byte for byte once the name
// is put in: the screen alone and the listing alone.
struct Reference {
  int exitCode = -1;
  std::string screen;
  std::string listing;
};
Reference ReferenceRun(const std::string& listing, const std::string& standardName) {
  ScratchDir dir;
  fs::create_directory(dir / "SUB");
  const std::string name = std::string("SUB/OUTLIST.LST").substr(15 - standardName.size());
  WriteFile(dir / "JOB.CFG", Config(name, "NONE"));
  WriteFile(dir / "IN.LST", listing);
  e2e::RunResult run = e2e::RunPareline(dir.path(), {"JOB.CFG"});
  return {run.exitCode, MaskSeconds(Replace(run.output, Upper(name), Upper(standardName))), ReadFile(dir / name)};
}

struct NameCase {
  const char* test;
  const char* name;
  Stream stream;
  bool fails;  // the listing ends in a line past the limit
  // Lines of the input listing: 120000 make it large enough to be worked
  // in pieces on the run's threads.
  int lines = 40000;
};

class StandardOutputByName : public ::testing::TestWithParam<NameCase> {};

// The listing's bytes stand once, whole and in one piece, between the
// screen's bytes written before it (banner, filters) and after it (figures,
// or the termination line of a failed run); nothing else is lost or doubled.
TEST_P(StandardOutputByName, ScreenAndListingInTheOrderWritten) {
  const NameCase& c = GetParam();
  const std::string listing = KeepDropListing(c.lines) + (c.fails ? kTooLong + "after\r\n" : "");
  const Reference reference = ReferenceRun(listing, c.name);
  ASSERT_EQ(reference.exitCode, c.fails ? 5 : 0);
  ASSERT_GT(reference.listing.size(), 1000000u);

  ScratchDir dir;
  WriteFile(dir / "JOB.CFG", Config(c.name, "NONE"));
  WriteFile(dir / "IN.LST", listing);
  Captured run = RunOn(dir, c.stream);
  EXPECT_EQ(run.exitCode, reference.exitCode);

  const size_t at = run.output.find("  *-* Appended: ");
  ASSERT_NE(at, std::string::npos);
  ASSERT_LE(at + reference.listing.size(), run.output.size());
  const std::string header = run.output.substr(at, kHeaderLength);
  EXPECT_TRUE(std::regex_match(header, kHeader)) << header;
  EXPECT_TRUE(run.output.compare(at + kHeaderLength, reference.listing.size() - kHeaderLength, reference.listing,
                                 kHeaderLength) == 0)
      << "the listing's lines are not whole in one piece";
  const std::string before = run.output.substr(0, at);
  const std::string after = run.output.substr(at + reference.listing.size());
  EXPECT_EQ(MaskSeconds(before + after), reference.screen);
  // Banner and filters before the listing; figures or the termination after.
  EXPECT_NE(before.find("Filters:"), std::string::npos);
  EXPECT_EQ(before.find("IN.LST"), std::string::npos);
  EXPECT_NE(after.find(c.fails ? termination::Line(5) : std::string("IN.LST")), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "OUTLIST.LST"));
}

INSTANTIATE_TEST_SUITE_P(Names, StandardOutputByName,
                         ::testing::Values(NameCase{"DevStdoutFile", "/DEV/STDOUT", Stream::File, false},
                                           NameCase{"DevStdoutPipe", "/DEV/STDOUT", Stream::Pipe, false},
                                           NameCase{"DevFdFile", "/dev/fd/1", Stream::File, false},
                                           NameCase{"ProcSelfFdPipe", "/proc/self/fd/1", Stream::Pipe, false},
                                           NameCase{"FailingFile", "/DEV/STDOUT", Stream::File, true},
                                           NameCase{"FailingPipe", "/DEV/STDOUT", Stream::Pipe, true},
                                           NameCase{"InPiecesToAFile", "/DEV/STDOUT", Stream::File, false, 120000},
                                           NameCase{"InPiecesToAPipe", "/DEV/STDOUT", Stream::Pipe, false, 120000},
                                           NameCase{"FailingInPiecesToAFile", "/DEV/STDOUT", Stream::File, true,
                                                    120000}),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.test; });

// The run log named as standard error, which is the file standard output
// is on (`> FILE 2>&1`): the record stands whole after the figures, and the
// screen around it is the screen of a run logging to a file.
TEST(StandardErrorByName, RunLogAmongTheScreensBytes) {
  const std::string listing = KeepDropListing(2000);
  for (Stream stream : {Stream::File, Stream::Pipe}) {
    SCOPED_TRACE(stream == Stream::File ? "file" : "pipe");
    ScratchDir reference;
    WriteFile(reference / "JOB.CFG", Config("OUT.LST", "RUNLOG1.LOG"));
    WriteFile(reference / "IN.LST", listing);
    e2e::RunResult logged = e2e::RunPareline(reference.path(), {"JOB.CFG"});
    ASSERT_EQ(logged.exitCode, 0);
    const std::string record = ReadFile(reference / "RUNLOG1.LOG");
    ASSERT_EQ(record.substr(0, 3), "===");

    ScratchDir dir;
    WriteFile(dir / "JOB.CFG", Config("OUT.LST", "/DEV/STDERR"));
    WriteFile(dir / "IN.LST", listing);
    Captured run = RunOn(dir, stream, true);
    EXPECT_EQ(run.exitCode, 0);
    const size_t at = run.output.find("===");
    ASSERT_NE(at, std::string::npos);
    // The record's time of day may differ; its form and its figures do not.
    const std::string got = run.output.substr(at, record.size());
    EXPECT_EQ(std::regex_replace(got, std::regex(R"(\d\d-\d\d-\d\d\d\d @ \d\d:\d\d:\d\d)"), "T"),
              std::regex_replace(record, std::regex(R"(\d\d-\d\d-\d\d\d\d @ \d\d:\d\d:\d\d)"), "T"));
    const std::string before = run.output.substr(0, at);
    EXPECT_EQ(MaskSeconds(before + run.output.substr(at + record.size())), MaskSeconds(logged.output));
    EXPECT_NE(before.find("IN.LST"), std::string::npos) << "the record stands before the figures";
  }
}

// ---- Closed standard descriptors -------------------------------------------

struct ClosedCase {
  const char* test;
  bool in, out, err;  // closed
};

class ClosedDescriptors : public ::testing::TestWithParam<ClosedCase> {};

// With standard input, output or error closed, no file of the run takes its
// place: the output listing holds its old line, then its header and lines
// and nothing of the screen or of standard error, also when the run fails;
// KYBD: reads nothing (not the output listing's old line).
TEST_P(ClosedDescriptors, FilesKeepOnlyTheirOwnBytes) {
  const ClosedCase& c = GetParam();
  auto descriptor = [](bool closed) { return closed ? e2e::kClosed : e2e::kNull; };
  struct Job {
    const char* name;
    std::string in;
    std::string listing;
    int code;
  } jobs[] = {
      {"complete", "IN.LST", KeepDropListing(3000), 0},
      {"failing", "IN.LST", KeepDropListing(3000) + kTooLong, 5},
      {"keyboard", "KYBD:", "", 62},
  };
  const std::string old = "old line\r\n";
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.name);
    ScratchDir reference;
    WriteFile(reference / "JOB.CFG", Config("OUT.LST", "NONE", job.in));
    WriteFile(reference / "IN.LST", job.listing);
    WriteFile(reference / "OUT.LST", old + "\x1A");
    ASSERT_EQ(e2e::RunPareline(reference.path(), {"JOB.CFG"}).exitCode, job.code);
    const std::string expected = ReadFile(reference / "OUT.LST");
    ASSERT_GE(expected.size(), old.size() + kHeaderLength);

    ScratchDir dir;
    WriteFile(dir / "JOB.CFG", ReadFile(reference / "JOB.CFG"));
    WriteFile(dir / "IN.LST", job.listing);
    WriteFile(dir / "OUT.LST", old + "\x1A");
    pid_t pid = e2e::Spawn(dir.path(), {"JOB.CFG"}, descriptor(c.in), descriptor(c.out), descriptor(c.err));
    EXPECT_EQ(e2e::Wait(pid), job.code);
    const std::string listing = ReadFile(dir / "OUT.LST");
    ASSERT_GE(listing.size(), old.size() + kHeaderLength);
    EXPECT_EQ(listing.substr(0, old.size()), old);
    EXPECT_TRUE(std::regex_match(listing.substr(old.size(), kHeaderLength), kHeader));
    EXPECT_EQ(listing.substr(old.size() + kHeaderLength), expected.substr(old.size() + kHeaderLength));
    EXPECT_EQ(ReadFile(dir / "IN.LST"), job.listing);
  }
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedDescriptors,
                         ::testing::Values(ClosedCase{"Input", true, false, false},
                                           ClosedCase{"Output", false, true, false},
                                           ClosedCase{"Error", false, false, true},
                                           ClosedCase{"All", true, true, true}),
                         [](const ::testing::TestParamInfo<ClosedCase>& info) { return info.param.test; });

}  // namespace
