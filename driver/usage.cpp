/*
 * Answers the information options by building the whole text in memory and then writing it in one
 * go. The return value tells the caller what to do next: -1 means the arguments were no such
 * request and nothing was written, while 0 or 57 is the finished run's exit code.
 */
#include "driver/usage.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "support/host/host_io.h"
#include "support/host/standard_error.h"

namespace {

// PARELINE_VERSION is the project's version, given by the build.
constexpr std::string_view kPackageVersion = PARELINE_VERSION;

// What --help shows behind the usage line.
constexpr std::string_view kHelp =
    "Cuts plain text listings down for batch jobs, or purges lines by pattern.\n"
    "\n"
    "Reduction (the arguments hold no blank): CONFIG names the configuration.\n"
    "Its first seven lines (lines starting with \";\" are comments) are the\n"
    "input listing, the output listing (appended to), the run log or NONE, and\n"
    "the start and end columns of two column spans. Each later line \"#text\"\n"
    "drops the listing's lines holding text; each \"@text\" cuts the first text\n"
    "out of every kept line (at most 19 of each).\n"
    "\n"
    "Purge (a blank in the arguments): FILE is written anew without the lines\n"
    "holding PATTERN, everything after the first blank, in any letter case; its\n"
    "old contents become the backup, FILE's name with the extension .BAK.\n"
    "\n"
    "Files are text with CR LF line ends (see PARELINE_EOL) and DOS 8.3 names;\n"
    "the arguments are taken in capitals.\n"
    "\n"
    "Environment:\n"
    "  PLN            put in front of the configuration's name and of the error\n"
    "                 log's, PARELINE.ERR (a directory needs its trailing /)\n"
    "  PARELINE_EOL   the line ends of the files read and written: CRLF or LF\n"
    "  PARELINE_WAIT  seconds a run waits for a file that another run holds\n"
    "                 before it ends with 70\n"
    "  PARELINE_THREADS\n"
    "                 the threads a large input is worked on (unset: every\n"
    "                 processor the run may use; 1: one thread)\n"
    "\n"
    "Exit status: 0 when the run completed, else the number of the error that\n"
    "ended it, which standard error names too.\n"
    "\n"
    "pareline --version shows the version. The manual page: man pareline\n"
    "(in the source tree: man -l man/pareline.1).\n";

// Writes all of `text` to standard output; false when it cannot.
bool WriteStandardOutput(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the bytes, so each round goes on behind those already taken:
    // after 100 of 250, the next asks for 150 from offset 100.
    ssize_t n = HostWrite(STDOUT_FILENO, text.data() + done, text.size() - done);
    // A count of 0 ends the loop as well, since done would not move and the loop could spin
    // forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The version text without its trailing blank.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

int AnswerInformationRequest(int argc, const char* const* argv, std::string_view versionText) {
  // The program's name counts as one, so exactly one argument is accepted; --help with a further
  // word is left to the normal run.
  if (argc != 2) return -1;
  std::string answer;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    // Swaps the first letter for a capital, so the shared line "usage: pareline ..." opens the
    // help as "Usage: pareline ...".
    answer = "U";
    answer += kUsageLine.substr(1);
    answer += "\n";
    answer += kHelp;
  } else if (std::strcmp(argv[1], "--version") == 0) {
    answer = "pareline ";
    answer += kPackageVersion;
    answer += "\nPareline.EXE Version ";
    answer += Trimmed(versionText);
    answer += "\n";
  } else {
    return -1;
  }
  if (WriteStandardOutput(answer)) return 0;
  // Part of the answer may already be out when this is reached, so the failure is told on standard
  // error and by the code.
  SayOnStandardError("standard output", "Device I/O error (error 57)");
  return 57;
}
