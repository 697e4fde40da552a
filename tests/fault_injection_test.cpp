// Every host call of a whole run may fail. The fault-injection build of the
// program (pareline_faults, support/host/host_faults.h) is run once clean to learn
// how many host calls a run makes, then once for every call of it failing
// with each of EIO, ENOSPC, EACCES, EROFS and EMFILE, and taking only a few
// bytes of a write (a full disk). Each run must end with the number that
// failure of that operation gives (from the table below, written here and
// not asked of the program), and must lose nothing: the input listing and
// the configuration stay as they were, the output listing and the logs keep
// their old bytes with at most a beginning of the new ones behind them, and
// a purge keeps the old contents whole under the target's or the backup's
// name. A reduction and a purge run again under Unix line ends
// (PARELINE_EOL=LF), on their files converted to LF. The reduction and the
// purge are swept on one thread, and again in pieces of 4 KiB
// (PARELINE_PIECE_SIZE) on every thread the run may use; the purge also in
// pieces large enough that some of their lines are written straight from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/jobs.h"
#include "tests/pseudo_terminal.h"
#include "tests/termination_line.h"

namespace {

namespace fs = std::filesystem;
using e2e::CrLf;
using e2e::NightlyListing;
using e2e::ReadFile;
using e2e::ScratchDir;
using e2e::WriteFile;

// ---------------------------------------------------------------------------
// The faults, and the number each gives by operation.

enum Fault { kEio, kEnospc, kEacces, kErofs, kEmfile, kShortWrite, kFaults };

const char* const kFaultPlans[kFaults] = {"EIO", "ENOSPC", "EACCES", "EROFS", "EMFILE", "short:3"};

// The error number of each fault in each file-service operation: EIO is a
// device I/O error (57) and EROFS a write-protected disk (70) wherever they
// occur; EACCES is refused access; ENOSPC a full directory when opening
// (creating) and a full disk when writing; EMFILE too many open files, by
// the open's mode; a write that takes fewer bytes than it was handed is a
// full disk. Any other failure of an operation gives that operation's
// number for "any other failure". 0: the fault cannot hit that operation.
struct OperationNumbers {
  const char* operation;  // as the fault record names it
  int numbers[kFaults];
};
constexpr OperationNumbers kNumbers[] = {
    //                  EIO ENOSPC EACCES EROFS EMFILE short
    {"open input", {57, 53, 75, 70, 53, 0}},
    {"open output", {57, 67, 75, 70, 67, 0}},
    {"open append", {57, 67, 75, 70, 75, 0}},
    {"read", {57, 75, 75, 70, 75, 0}},
    {"write", {57, 61, 75, 70, 75, 61}},
    {"close output", {57, 61, 75, 70, 75, 61}},
    {"delete", {57, 53, 75, 70, 53, 0}},
    {"rename", {57, 5, 58, 70, 5, 0}},
    // The purge compares its target and backup names before it touches
    // anything: the names are looked up as the existence test does.
    {"compare names", {57, 53, 75, 70, 53, 0}},
    // The purge holds its target (the lock, and the look whether the name
    // still reaches the file held) as the existence test opens it.
    {"hold", {57, 53, 75, 70, 53, 0}},
    // The purge looks first whether a run killed between its two renames
    // left the target's old contents under the backup name alone, looking
    // the names up as the existence test does.
    {"restore", {57, 53, 75, 70, 53, 0}},
    // The purge counts the host files its backup name reaches, as a
    // deletion lists its directory.
    {"count spellings", {57, 53, 53, 70, 53, 0}},
    // The rewritten target takes its name (a link, a rename) as a rename.
    {"replace", {57, 5, 58, 70, 5, 0}},
};

// The current directory that cannot be had: 68, unless a device failed.
constexpr int kCurrentDirectoryNumbers[kFaults] = {57, 68, 68, 70, 68, 0};

// What a failed call must lead to: the exit code, or the clean run's ending
// when the failure is passed over.
struct Expectation {
  bool passedOver = false;
  int code = 0;
  bool errorLogCall = false;  // the call was the error log's (file 9)
  bool screenWrite = false;   // a write of the screen's: its bytes may be missing from standard output
  bool onTerminal = false;    // standard output is a terminal: the screen is checked by TerminalGivenBack
  std::string why;
};

// One line of the fault record: number, kind, operation, file number,
// subject, fault.
struct CallRecord {
  long number = 0;
  std::string kind, operation, fileNumber, subject, fault;
};

std::optional<CallRecord> ParseRecordLine(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  if (fields.size() != 6) return std::nullopt;
  CallRecord record;
  record.number = std::stol(fields[0]);
  record.kind = fields[1];
  record.operation = fields[2];
  record.fileNumber = fields[3];
  record.subject = fields[4];
  record.fault = fields[5];
  return record;
}

std::vector<CallRecord> ParseRecord(const std::string& text) {
  std::vector<CallRecord> calls;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (auto record = ParseRecordLine(line)) calls.push_back(*record);
  }
  return calls;
}

Expectation Expect(const CallRecord& call, Fault fault) {
  Expectation result;
  result.why = call.kind + " in " + call.operation + " " + call.fileNumber;
  result.errorLogCall = call.fileNumber == "9";
  // The line on standard error (the harness's file) is said beside the
  // files and the screen: one that cannot be written, or only in part, is
  // not said, or said whole in more writes, and the run ends as it would.
  if (call.kind == "write" && call.subject.ends_with(".stderr")) {
    result.passedOver = true;
    return result;
  }
  if (fault == kShortWrite && call.kind != "write") {
    result.passedOver = true;  // only a write can take fewer bytes
    return result;
  }
  // The console's and the runtime's own calls (the screen's writes, the
  // terminal questions, the signal dispositions) change no file and no
  // result: a failed write to a redirected standard output is ignored, and
  // the rest only lose what they would have drawn or caught.
  if (call.operation == "console" || call.operation == "runtime") {
    result.passedOver = true;
    result.screenWrite = call.kind == "write";
    return result;
  }
  // The file service gives the handle back whatever close says: a file
  // open for input, or a directory listing, has nothing waiting, and the
  // way out of the program closes quietly.
  if ((call.kind == "close" && call.operation == "close input") || call.kind == "closedir" ||
      call.operation == "close quietly") {
    result.passedOver = true;
    return result;
  }
  // The worker threads' calls: processors that cannot be looked at leave
  // the run one thread, a signal mask that cannot be set no workers, the
  // main thread working the pieces itself; either writes the same bytes.
  if (call.operation == "threads") {
    result.passedOver = true;
    return result;
  }
  // Disk space reserved ahead of the writes, and given back at the close,
  // is only space: a refusal changes no byte of any file.
  if (call.kind == "fallocate" || call.kind == "give back") {
    result.passedOver = true;
    return result;
  }
  // A directory that cannot be listed only loses the lookup without regard
  // to letter case; every name of these runs is spelled as it is expanded,
  // so the run goes on as the clean one.
  if ((call.kind == "opendir" || call.kind == "readdir") && fault == kEacces) {
    result.passedOver = true;
    return result;
  }
  if (call.kind == "getcwd") {
    result.code = kCurrentDirectoryNumbers[fault];
    return result;
  }
  for (const OperationNumbers& row : kNumbers) {
    if (call.operation == row.operation && row.numbers[fault] != 0) {
      result.code = row.numbers[fault];
      return result;
    }
  }
  result.code = -1;
  result.why += ": no number for this operation";
  return result;
}

// ---------------------------------------------------------------------------
// Byte checks. Dates and times differ from run to run: a digit of a
// MM-DD-YYYY or HH:MM[:SS] in the clean run's bytes matches any digit.

bool IsDigit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

// Whether byte `at` of `bytes` lies in a date or a time.
bool InStamp(const std::string& bytes, size_t at) {
  for (const std::string pattern : {"99-99-9999", "99:99:99", "99:99"}) {
    for (size_t start = at >= pattern.size() - 1 ? at - (pattern.size() - 1) : 0; start <= at; ++start) {
      if (start + pattern.size() > bytes.size()) break;
      bool match = true;
      for (size_t i = 0; i < pattern.size() && match; ++i) {
        match = pattern[i] == '9' ? IsDigit(bytes[start + i]) : bytes[start + i] == pattern[i];
      }
      if (match) return true;
    }
  }
  return false;
}

// `actual` is the beginning (all of it, when `whole`) of `expected`.
bool MatchesStart(const std::string& actual, const std::string& expected, bool whole = false) {
  if (actual.size() > expected.size() || (whole && actual.size() != expected.size())) return false;
  auto at = actual.begin();
  for (;;) {
    at = std::mismatch(at, actual.end(), expected.begin() + (at - actual.begin())).first;
    if (at == actual.end()) return true;
    size_t i = static_cast<size_t>(at - actual.begin());
    if (!IsDigit(*at) || !IsDigit(expected[i]) || !InStamp(expected, i)) return false;
    ++at;
  }
}

// Where an append to `old` starts: at the first end-of-data byte among its
// last 128 bytes, else at its end.
size_t AppendPosition(const std::string& old) {
  size_t from = old.size() > 128 ? old.size() - 128 : 0;
  size_t mark = old.find('\x1A', from);
  return mark == std::string::npos ? old.size() : mark;
}

// CR LF line ends made LF.
std::string ToLf(const std::string& bytes) {
  std::string lf;
  for (size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] != '\r' || at + 1 == bytes.size() || bytes[at + 1] != '\n') lf += bytes[at];
  }
  return lf;
}

// The two-line record Terminate appends to the error log for `code`.
std::string ErrorRecord(int code, bool unixLineEnds) {
  std::string record = "=== On 01-01-2000 @ 00:00:00\r\nPareline Terminated w/ Error Code of " + std::to_string(code) +
                       " \r\n";
  return unixLineEnds ? ToLf(record) : record;
}

// ---------------------------------------------------------------------------
// The scenarios.

using Files = std::map<std::string, std::string>;

struct Scenario {
  std::string name;
  std::vector<std::string> args;
  Files files;                             // on disk before the run
  std::vector<std::string> kept;           // never changed: input listing, configuration
  std::vector<std::string> appended;       // output listing, run log: old bytes, then a beginning of the new
  std::string target, backup;              // a purge's two files
  bool unixLineEnds = false;               // run under PARELINE_EOL=LF
  std::map<std::string, std::string> env;  // the run's environment besides the fault plan
};

// `scenario` again, its files converted to LF, run under Unix line ends.
Scenario UnderUnixLineEnds(Scenario scenario) {
  scenario.name += ", Unix line ends";
  scenario.unixLineEnds = true;
  for (auto& [name, bytes] : scenario.files) bytes = ToLf(bytes);
  return scenario;
}

const char kErrorLog[] = "PARELINE.ERR";

// An old error log whose data ends at an end-of-data byte with bytes behind
// it: the append overwrites the byte, and the bytes behind must not show.
std::string OldErrorLog() {
  return "=== On 01-02-1993 @ 10:11:12\r\nPareline Terminated w/ Error Code of 53 \r\n\x1A" + std::string(100, 'z');
}

// A purge target of `count` lines, every fifth holding the pattern in some
// letter case: long enough to be read and written in several pieces.
std::string Notes(int count) {
  std::string text;
  for (int n = 0; n < count; ++n) {
    text += n % 5 == 0 ? "line " + std::to_string(n) + " holds a Void to purge\r\n"
                       : "line " + std::to_string(n) + " of the notes, kept as it is\r\n";
  }
  return text;
}

std::string Configuration(const std::string& startOfFirstSpan) {
  e2e::Job job = e2e::PlainJob("NIGHT.LST", "SHORT.LST", "RUN.LOG", {startOfFirstSpan, "4", "12", "60"}, {"ERR"},
                               {"**"});
  job.heading = "; nightly reduction";
  return e2e::ConfigText(job);
}

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> scenarios;

  Scenario reduce;
  reduce.name = "reduction with a run log";
  reduce.args = {"JOB.CFG"};
  reduce.files = {
      {"JOB.CFG", Configuration("1")},
      {"NIGHT.LST", NightlyListing(7000)},  // an output that fills its buffer
      {"SHORT.LST",
       CrLf({"  *-* Appended: 09:00 On 01-02-1993 *-*", "0001ALPHA    OK  "}) + "\x1A" + std::string(90, 'g')},
      {"RUN.LOG", "===01-02-1993 @ 09:00:01\r\n InFile: NIGHT.LST 1 Lines  10  Bytes\r\n\x1A" + std::string(120, 'r')},
      {kErrorLog, OldErrorLog()},
  };
  reduce.kept = {"JOB.CFG", "NIGHT.LST"};
  reduce.appended = {"SHORT.LST", "RUN.LOG"};
  reduce.env = {{"PARELINE_THREADS", "1"}};
  scenarios.push_back(reduce);

  // The same worked in pieces on the run's threads (all it may use): pieces
  // of 4 KiB, so that the listing is read in many.
  Scenario piecedReduce = reduce;
  piecedReduce.name = "reduction with a run log, in pieces on the run's threads";
  piecedReduce.env = {{"PARELINE_PIECE_SIZE", "4096"}};
  scenarios.push_back(piecedReduce);

  // The same pieces on one thread: worked on the main thread, no worker.
  Scenario oneThreadPieces = piecedReduce;
  oneThreadPieces.name = "reduction with a run log, in pieces on one thread";
  oneThreadPieces.env = {{"PARELINE_PIECE_SIZE", "4096"}, {"PARELINE_THREADS", "1"}};
  scenarios.push_back(oneThreadPieces);

  Scenario config;
  config.name = "reduction that fails in its configuration";
  config.args = {"JOB.CFG"};
  config.files = {
      {"JOB.CFG", Configuration("0")},  // a span that starts at 0: code 102
      {"NIGHT.LST", NightlyListing(10)}, {"SHORT.LST", CrLf({"old output"})},
      {"RUN.LOG", CrLf({"old log"})},    {kErrorLog, OldErrorLog()},
  };
  config.kept = {"JOB.CFG", "NIGHT.LST", "SHORT.LST", "RUN.LOG"};
  scenarios.push_back(config);

  Scenario purge;
  purge.name = "purge with an existing backup";
  purge.args = {"NOTES.TXT", "VOID"};
  purge.files = {
      {"NOTES.TXT", Notes(9000)},  // read and written in pieces
      {"NOTES.BAK", CrLf({"the old backup"})},
      {kErrorLog, OldErrorLog()},
  };
  purge.target = "NOTES.TXT";
  purge.backup = "NOTES.BAK";
  purge.env = {{"PARELINE_THREADS", "1"}};
  scenarios.push_back(purge);

  Scenario piecedPurge = purge;
  piecedPurge.name = "purge with an existing backup, in pieces on the run's threads";
  piecedPurge.env = {{"PARELINE_PIECE_SIZE", "4096"}};
  scenarios.push_back(piecedPurge);

  // In pieces whose kept lines are longer than two output buffers, so that
  // a part of them is written straight from the piece.
  Scenario largePieces = purge;
  largePieces.name = "purge with an existing backup, in large pieces";
  largePieces.files["NOTES.TXT"] = Notes(20000);
  largePieces.env = {{"PARELINE_PIECE_SIZE", "700000"}};
  scenarios.push_back(largePieces);

  Scenario terminate;
  terminate.name = "termination whose error log already exists";
  terminate.args = {"MISSING.CFG"};  // code 53
  terminate.files = {{kErrorLog, OldErrorLog()}};
  scenarios.push_back(terminate);

  scenarios.push_back(UnderUnixLineEnds(reduce));
  scenarios.push_back(UnderUnixLineEnds(purge));
  scenarios.push_back(UnderUnixLineEnds(piecedReduce));
  scenarios.push_back(UnderUnixLineEnds(piecedPurge));
  return scenarios;
}

// ---------------------------------------------------------------------------
// Runs.

struct Outcome {
  e2e::RunResult result;
  Files files;  // every file in the directory afterwards
  std::string record;
  bool settingsKept = true;  // on a terminal: its settings afterwards are those it had before
};

// The scenario's run, with standard output redirected to a file, or
// (`onTerminal`) on a pseudo-terminal that answers the cursor query.
Outcome RunScenario(const Scenario& scenario, const std::string& plan, bool onTerminal = false) {
  ScratchDir dir;
  for (const auto& [name, bytes] : scenario.files) WriteFile(dir / name, bytes);
  fs::path record = dir.path().parent_path() / (dir.path().filename().string() + ".faults");
  e2e::RunOptions options;
  options.binary = PARELINE_FAULTS_BINARY;
  options.args = scenario.args;
  options.env = scenario.env;
  options.env["PARELINE_FAULT_RECORD"] = record.string();
  if (!plan.empty()) options.env["PARELINE_FAULT"] = plan;
  if (scenario.unixLineEnds) options.env["PARELINE_EOL"] = "LF";
  Outcome outcome;
  if (onTerminal) {
    pty::Terminal terminal;
    std::vector<std::string> argv = {options.binary};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    if (terminal.Start(dir.path(), argv, options.env) && terminal.Wait() >= 0) {
      outcome.result.exitCode = terminal.ExitCode();
      outcome.result.signal = terminal.Signal();
    }
    outcome.result.output = terminal.Output();
    outcome.settingsKept = pty::SameSettings(terminal.Settings(), terminal.SettingsBefore());
  } else {
    outcome.result = e2e::RunPareline(dir.path(), options);
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    outcome.files[entry.path().filename().string()] = ReadFile(entry.path());
  }
  outcome.record = ReadFile(record);
  fs::remove(record);
  return outcome;
}

std::optional<std::string> Get(const Files& files, const std::string& name) {
  auto it = files.find(name);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

// The termination line a failed run leaves on standard output.
bool ShowsTermination(const std::string& output, int code, bool unixLineEnds) {
  return output.find(termination::Text(code, unixLineEnds ? "\n" : "\r\n")) != std::string::npos;
}

// Checks one faulted run against the clean one; returns what is wrong, if
// anything.
std::vector<std::string> Check(const Scenario& scenario, const Outcome& clean, const Outcome& run,
                               const Expectation& expected) {
  std::vector<std::string> problems;
  const int cleanCode = clean.result.exitCode;
  const int code = run.result.exitCode;
  const int wanted = expected.passedOver ? cleanCode : expected.code;
  if (code != wanted) {
    problems.push_back("exit code " + std::to_string(code) + " (signal " + std::to_string(run.result.signal) +
                       "), expected " + std::to_string(wanted));
  }
  if (code != 0 && !expected.screenWrite && !expected.onTerminal &&
      !ShowsTermination(run.result.output, code, scenario.unixLineEnds)) {
    problems.push_back("no termination line for " + std::to_string(code));
  }
  // A failure passed over leaves the screen's bytes on standard output as
  // the clean run wrote them, less what a failed write of them lost.
  if (expected.passedOver && !expected.onTerminal &&
      (expected.screenWrite ? run.result.output.size() > clean.result.output.size()
                            : run.result.output.size() != clean.result.output.size())) {
    problems.push_back("standard output holds " + std::to_string(run.result.output.size()) +
                       " bytes, the clean run's " + std::to_string(clean.result.output.size()));
  }
  // A failure of the error log's own: the ending starts over once, so the
  // screen shows the first code's termination line, then the new one's.
  if (expected.errorLogCall && code != cleanCode) {
    size_t first = run.result.output.find("Program Termination Error Code:  " + std::to_string(cleanCode) + " ");
    size_t second = run.result.output.find("Program Termination Error Code:  " + std::to_string(code) + " ");
    if (first == std::string::npos || second == std::string::npos || second < first) {
      problems.push_back("the screen does not show " + std::to_string(cleanCode) + " and then " + std::to_string(code));
    }
  }

  // No file appears that neither the old state nor the clean run has.
  for (const auto& [name, bytes] : run.files) {
    if (!scenario.files.count(name) && !clean.files.count(name)) problems.push_back("a new file " + name);
  }

  for (const std::string& name : scenario.kept) {
    if (Get(run.files, name) != Get(scenario.files, name)) problems.push_back(name + " was changed");
  }

  // The output listing and the run log: the old bytes up to the append
  // position, then a beginning of what the clean run appended; or nothing
  // appended at all.
  for (const std::string& name : scenario.appended) {
    const std::string& old = scenario.files.at(name);
    std::optional<std::string> now = Get(run.files, name);
    if (!now) {
      problems.push_back(name + " is gone");
      continue;
    }
    if (*now == old) continue;
    size_t keep = AppendPosition(old);
    const std::string cleanNew = clean.files.at(name).substr(keep);
    // An append that failed before its first byte was written over the
    // end-of-data byte leaves the file cut just behind that byte.
    if (keep < old.size() && *now == old.substr(0, keep + 1)) continue;
    if (now->compare(0, keep, old, 0, keep) != 0 || !MatchesStart(now->substr(std::min(keep, now->size())), cleanNew)) {
      problems.push_back(name + " holds " + e2e::ShowBytes(*now));
    }
  }

  // The error log: its old bytes, then nothing for a complete run; else the
  // record of the exit code, behind what an ending that failed left of the
  // record of the clean run's code.
  {
    const std::string& old = scenario.files.at(kErrorLog);
    std::optional<std::string> now = Get(run.files, kErrorLog);
    size_t keep = AppendPosition(old);
    if (!now) {
      problems.push_back("the error log is gone");
    } else if (code == 0) {
      if (*now != old) problems.push_back("the error log changed in a complete run: " + e2e::ShowBytes(*now));
    } else {
      const std::string last = ErrorRecord(code, scenario.unixLineEnds);
      std::string added = now->size() >= keep ? now->substr(keep) : std::string();
      bool good = now->compare(0, keep, old, 0, keep) == 0 && added.size() >= last.size() &&
                  MatchesStart(added.substr(added.size() - last.size()), last, true) &&
                  MatchesStart(added.substr(0, added.size() - last.size()),
                               ErrorRecord(cleanCode, scenario.unixLineEnds));
      if (!good) problems.push_back("the error log holds " + e2e::ShowBytes(*now));
    }
  }

  // A purge: the old contents whole under one of the two names; the target
  // otherwise a beginning of the purged contents, the backup otherwise the
  // old backup or gone (the purge deletes it first).
  if (!scenario.target.empty()) {
    const std::string& oldTarget = scenario.files.at(scenario.target);
    const std::string& oldBackup = scenario.files.at(scenario.backup);
    std::optional<std::string> target = Get(run.files, scenario.target);
    std::optional<std::string> backup = Get(run.files, scenario.backup);
    if (target != oldTarget && backup != oldTarget) problems.push_back("the old contents are lost");
    if (target && *target != oldTarget && !MatchesStart(*target, clean.files.at(scenario.target))) {
      problems.push_back("the target holds " + e2e::ShowBytes(*target));
    }
    if (backup && *backup != oldTarget && *backup != oldBackup) {
      problems.push_back("the backup holds " + e2e::ShowBytes(*backup));
    }
  }

  // A complete run, or one whose failure was passed over, is the clean run.
  if (code == 0 || expected.passedOver) {
    for (const auto& [name, bytes] : clean.files) {
      std::optional<std::string> now = Get(run.files, name);
      if (!now || !MatchesStart(*now, bytes, true)) problems.push_back(name + " differs from the clean run");
    }
  }
  return problems;
}

struct Case {
  const Scenario* scenario;
  const Outcome* clean;
  long call;
  Fault fault;
  bool onTerminal = false;
};

// The terminal as a run leaves it: its settings as before, and in the bytes
// the run sent it, the cursor shown again and the colours reset behind the
// last sequence that hid it or set them.
std::vector<std::string> TerminalGivenBack(const Outcome& run) {
  std::vector<std::string> problems;
  if (!run.settingsKept) problems.push_back("the terminal's settings are not given back");
  const std::string& out = run.result.output;
  size_t hidden = out.rfind("\x1b[?25l");
  size_t shown = out.rfind("\x1b[?25h");
  if (hidden != std::string::npos && (shown == std::string::npos || shown < hidden)) {
    problems.push_back("the cursor is left hidden");
  }
  size_t coloured = out.rfind("\x1b[0;");
  size_t reset = out.rfind("\x1b[0m");
  if (coloured != std::string::npos && (reset == std::string::npos || reset < coloured)) {
    problems.push_back("the colours are not reset");
  }
  return problems;
}

struct CaseResult {
  int exitCode = -1;
  std::string failure;  // empty when every check holds
};

// Runs one case and checks it.
CaseResult RunCase(const Case& c) {
  const std::string plan = std::to_string(c.call) + ":" + kFaultPlans[c.fault];
  Outcome run = RunScenario(*c.scenario, plan, c.onTerminal);
  std::vector<CallRecord> fired = ParseRecord(run.record);
  const std::vector<CallRecord> trace = ParseRecord(c.clean->record);
  std::vector<std::string> problems;
  Expectation expected;
  if (fired.size() != 1 || fired[0].number != c.call || c.call > static_cast<long>(trace.size()) ||
      fired[0].kind != trace[static_cast<size_t>(c.call) - 1].kind) {
    problems.push_back("the fault did not hit call " + std::to_string(c.call) +
                       " of the clean run: " + e2e::ShowBytes(run.record));
  } else {
    expected = Expect(fired[0], c.fault);
    expected.onTerminal = c.onTerminal;
    problems = Check(*c.scenario, *c.clean, run, expected);
    if (c.onTerminal) {
      for (const std::string& problem : TerminalGivenBack(run)) problems.push_back(problem);
    }
  }
  CaseResult result;
  result.exitCode = run.result.exitCode;
  if (!problems.empty()) {
    result.failure = c.scenario->name + ", call " + std::to_string(c.call) + " (" + expected.why + ") " +
                     kFaultPlans[c.fault] + ":";
    for (const std::string& problem : problems) result.failure += "\n    " + problem;
  }
  return result;
}

// Runs `cases` on a few threads; returns a description of every failed one.
std::vector<std::string> RunCases(const std::vector<Case>& cases) {
  std::vector<std::string> failures;
  std::mutex lock;
  std::atomic<size_t> next{0};
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < cases.size(); i = next++) {
        std::string failure = RunCase(cases[i]).failure;
        if (!failure.empty()) {
          std::lock_guard<std::mutex> guard(lock);
          failures.push_back(failure);
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::sort(failures.begin(), failures.end());
  return failures;
}

std::string Report(const std::vector<std::string>& failures) {
  std::string text;
  for (size_t i = 0; i < failures.size() && i < 40; ++i) text += failures[i] + "\n";
  if (failures.size() > 40) text += "... and " + std::to_string(failures.size() - 40) + " more\n";
  return text;
}

// The clean runs behave as each scenario means: the fault build, left
// without a plan, is the program.
TEST(FaultInjection, CleanRunsEndAsTheirScenariosSay) {
  std::map<std::string, int> codes = {{"reduction with a run log", 0},
                                      {"reduction with a run log, in pieces on the run's threads", 0},
                                      {"reduction with a run log, in pieces on one thread", 0},
                                      {"purge with an existing backup, in pieces on the run's threads", 0},
                                      {"purge with an existing backup, in large pieces", 0},
                                      {"reduction that fails in its configuration", 102},
                                      {"purge with an existing backup", 0},
                                      {"termination whose error log already exists", 53},
                                      {"reduction with a run log, Unix line ends", 0},
                                      {"purge with an existing backup, Unix line ends", 0},
                                      {"reduction with a run log, in pieces on the run's threads, Unix line ends", 0},
                                      {"purge with an existing backup, in pieces on the run's threads, Unix line ends",
                                       0}};
  for (const Scenario& scenario : Scenarios()) {
    Outcome clean = RunScenario(scenario, "");
    EXPECT_EQ(clean.result.exitCode, codes.at(scenario.name)) << scenario.name;
    EXPECT_GT(ParseRecord(clean.record).size(), 5u) << scenario.name;
    // Every file the run wrote has the line ends of the run, and every
    // line of the input was read as one.
    for (const auto& [name, bytes] : clean.files) {
      if (name == kErrorLog || !scenario.unixLineEnds) continue;
      EXPECT_EQ(bytes.find('\r'), std::string::npos) << scenario.name << ": " << name;
    }
  }
}

// Every host call of every scenario failing with every fault.
TEST(FaultInjection, EveryCallOfEveryRunFailingLosesNothing) {
  const std::vector<Scenario> scenarios = Scenarios();
  std::vector<Outcome> cleans;
  for (const Scenario& scenario : scenarios) cleans.push_back(RunScenario(scenario, ""));
  std::vector<Case> cases;
  for (size_t s = 0; s < scenarios.size(); ++s) {
    long calls = static_cast<long>(ParseRecord(cleans[s].record).size());
    ASSERT_GT(calls, 0) << scenarios[s].name;
    for (long call = 1; call <= calls; ++call) {
      for (int fault = 0; fault < kFaults; ++fault) cases.push_back({&scenarios[s], &cleans[s], call, Fault(fault)});
    }
  }
  std::vector<std::string> failures = RunCases(cases);
  std::cout << "fault injection: " << cases.size() << " cases run, " << failures.size() << " failed\n";
  EXPECT_TRUE(failures.empty()) << Report(failures);
}

// The scenarios once more on a terminal, and an empty tail, whose
// termination line is drawn where the terminal's cursor stands (asked of
// the terminal): every call of the console and the runtime failing, among
// them the writes to the terminal, the settings changed for the cursor
// query and the poll for its answer. Each run ends as the clean one, with
// the same files, and gives the terminal back.
TEST(FaultInjection, EveryConsoleCallOnATerminalFailingGivesTheTerminalBack) {
  std::vector<Scenario> scenarios = Scenarios();
  Scenario empty;
  empty.name = "empty tail";
  empty.files = {{kErrorLog, OldErrorLog()}};
  scenarios.push_back(empty);
  std::vector<Outcome> cleans;
  for (const Scenario& scenario : scenarios) cleans.push_back(RunScenario(scenario, "", true));
  std::vector<Case> cases;
  std::map<std::string, int> kinds;
  for (size_t s = 0; s < scenarios.size(); ++s) {
    EXPECT_TRUE(TerminalGivenBack(cleans[s]).empty()) << scenarios[s].name;
    for (const CallRecord& call : ParseRecord(cleans[s].record)) {
      if (call.operation != "console" && call.operation != "runtime") continue;
      ++kinds[call.kind];
      cases.push_back({&scenarios[s], &cleans[s], call.number, kEio, true});
      if (call.kind == "write") cases.push_back({&scenarios[s], &cleans[s], call.number, kShortWrite, true});
    }
  }
  EXPECT_EQ(cleans[0].result.exitCode, 0);
  EXPECT_EQ(cleans.back().result.exitCode, 101);
  for (const char* kind : {"write", "tcsetattr", "tcgetattr", "poll", "read", "window size", "tcgetpgrp"}) {
    EXPECT_GT(kinds[kind], 0) << "no " << kind << " of the console's on the terminal";
  }
  std::vector<std::string> failures = RunCases(cases);
  std::cout << "fault injection on a terminal: " << cases.size() << " cases run, " << failures.size() << " failed\n";
  EXPECT_TRUE(failures.empty()) << Report(failures);
}

// The faults the sweep found, each kept as a case of its own: the call of
// the clean run it hits (by kind, operation, file number and the end of its
// path), the fault, and the exit code it must give now.
struct Regression {
  const char* what;  // what the run did before the mend
  const char* scenario;
  const char* kind;
  const char* operation;
  const char* fileNumber;
  const char* subject;  // "" for any
  Fault fault;
  int code;
  friend void PrintTo(const Regression& regression, std::ostream* out) { *out << regression.what; }
};

const Regression kRegressions[] = {
    {"a directory of the path that could not be examined was taken for a missing one (76)", "reduction with a run log",
     "stat", "open input", "2", "", kEio, 57},
    {"a name whose lstat failed was found by the listing, the failure passed over (0)", "reduction with a run log",
     "lstat", "open append", "3", "/SHORT.LST", kEio, 57},
    {"the already-open test's stat failing let the open go on (0)", "reduction with a run log", "stat", "open append",
     "3", "/SHORT.LST", kEacces, 75},
    {"a directory listing that failed was taken for an absent name, the file created anew (0)",
     "purge with an existing backup", "opendir", "replace", "11", "", kEmfile, 5},
    {"a directory listing that failed during a rename was passed over (0)", "purge with an existing backup", "readdir",
     "replace", "11", "", kEio, 57},
    {"the purge's comparison of its names passed a failing stat over (0)", "purge with an existing backup", "stat",
     "compare names", "0", "/NOTES.TXT", kErofs, 70},
    {"a failing stat of the file whose permission bits the new target takes gave 53", "purge with an existing backup",
     "fstat", "open output", "11", "/NOTES.TXT", kEio, 57},
    {"a current directory lost to a device failure gave 68", "reduction with a run log", "getcwd", "open input", "1",
     "", kEio, 57},
    {"a failed cut at the end-of-data byte left the old bytes behind the new run-log record",
     "reduction with a run log", "ftruncate", "close output", "4", "/RUN.LOG", kEio, 57},
    {"a failed cut at the end-of-data byte left the old bytes behind the new error-log record",
     "termination whose error log already exists", "ftruncate", "close output", "9", "/PARELINE.ERR", kEacces, 75},
};

class FaultRegression : public ::testing::TestWithParam<Regression> {};

TEST_P(FaultRegression, EndsWithItsNumberAndLosesNothing) {
  const Regression& regression = GetParam();
  const std::vector<Scenario> scenarios = Scenarios();
  auto scenario = std::find_if(scenarios.begin(), scenarios.end(),
                               [&](const Scenario& s) { return s.name == regression.scenario; });
  ASSERT_NE(scenario, scenarios.end());
  Outcome clean = RunScenario(*scenario, "");
  long call = 0;
  for (const CallRecord& record : ParseRecord(clean.record)) {
    const std::string subject = regression.subject;
    if (record.kind == regression.kind && record.operation == regression.operation &&
        record.fileNumber == regression.fileNumber && record.subject.size() >= subject.size() &&
        record.subject.compare(record.subject.size() - subject.size(), subject.size(), subject) == 0) {
      call = record.number;
      break;
    }
  }
  ASSERT_NE(call, 0) << "the clean run makes no such call";
  CaseResult result = RunCase({&*scenario, &clean, call, regression.fault});
  EXPECT_EQ(result.exitCode, regression.code) << regression.what;
  EXPECT_EQ(result.failure, "") << regression.what;
}

INSTANTIATE_TEST_SUITE_P(Mended, FaultRegression, ::testing::ValuesIn(kRegressions));

// The purge's last steps fail. The rewritten target cannot take the
// target's name: the old contents keep it and lose their second, backup
// name again (the give-back); should the give-back fail too, the rewrite
// stays beside the target as the mark of the unfinished purge. The host
// gives the old file no second name (no hard links): it is renamed to the
// backup and the rewrite to the target; when the second rename fails, the
// old file gets its name back. Each failed run ends with the rename's
// number, the target holds the old contents, and the same purge run again
// completes from them.
TEST(FaultInjection, FailedLastStepsAreUndoneAndTheRetryCompletes) {
  const std::vector<Scenario> scenarios = Scenarios();
  const Scenario& purge = *std::find_if(scenarios.begin(), scenarios.end(),
                                        [](const Scenario& s) { return s.name == "purge with an existing backup"; });
  Outcome clean = RunScenario(purge, "");
  long link = 0, rename = 0;
  for (const CallRecord& record : ParseRecord(clean.record)) {
    if (record.kind == "link") link = record.number;
    if (record.kind == "rename over") rename = record.number;
  }
  ASSERT_NE(link, 0) << "the clean purge gives the old file no second name";
  ASSERT_EQ(rename, link + 1) << "the clean purge's final rename does not follow the link";
  const std::string oldTarget = purge.files.at("NOTES.TXT");
  const std::string temporary = ".NOTES.TXT.pareline-new";
  struct Case {
    const char* what;
    std::string plan;
    std::vector<std::string> faultedCalls;  // the kinds of call the faults hit
    int code;
    std::vector<std::string> left;  // the files the run leaves
  } cases[] = {
      {"give-back done", std::to_string(rename) + ":EACCES", {"rename over"}, 58, {"NOTES.TXT", "PARELINE.ERR"}},
      {"give-back failing",
       std::to_string(rename) + ":EACCES," + std::to_string(rename + 1) + ":EIO",
       {"rename over", "unlink"},
       58,
       {temporary, "NOTES.BAK", "NOTES.TXT", "PARELINE.ERR"}},
      {"no hard links", std::to_string(link) + ":EPERM", {"link"}, 0, {"NOTES.BAK", "NOTES.TXT", "PARELINE.ERR"}},
      {"no hard links, the rewrite's rename failing",
       std::to_string(link) + ":EPERM," + std::to_string(link + 2) + ":EACCES",
       {"link", "rename"},
       58,
       {"NOTES.TXT", "PARELINE.ERR"}},
  };
  auto names = [](const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const auto& [name, bytes] : purge.files) WriteFile(dir / name, bytes);
    const fs::path record = dir.path().string() + ".faults";
    e2e::RunOptions options;
    options.binary = PARELINE_FAULTS_BINARY;
    options.args = purge.args;
    options.env = purge.env;
    options.env["PARELINE_FAULT"] = c.plan;
    options.env["PARELINE_FAULT_RECORD"] = record.string();
    e2e::RunResult result = e2e::RunPareline(dir.path(), options);
    std::vector<std::string> hit;
    for (const CallRecord& call : ParseRecord(ReadFile(record))) hit.push_back(call.kind);
    fs::remove(record);
    EXPECT_EQ(hit, c.faultedCalls);
    EXPECT_EQ(result.exitCode, c.code);
    EXPECT_EQ(names(dir.path()), c.left);
    if (c.code == 0) {
      EXPECT_TRUE(ReadFile(dir / "NOTES.TXT") == clean.files.at("NOTES.TXT"));
      EXPECT_TRUE(ReadFile(dir / "NOTES.BAK") == oldTarget);
      continue;
    }
    EXPECT_TRUE(ReadFile(dir / "NOTES.TXT") == oldTarget);

    result = e2e::RunPareline(dir.path(), purge.args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(ReadFile(dir / "NOTES.TXT") == clean.files.at("NOTES.TXT"));
    EXPECT_TRUE(ReadFile(dir / "NOTES.BAK") == oldTarget);
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"NOTES.BAK", "NOTES.TXT", "PARELINE.ERR"}));
  }
}

}  // namespace
