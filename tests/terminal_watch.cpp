/*
 * Runs a command in a tmux pane under a shell script stepped by the Enter key, and checks the
 * bytes sent to the pane. Script and test meet through files in the run's directory: one marks
 * that the shell is ready, others hold the terminal settings and the raw stream. The calls go
 * Start, WaitForEnd, Finish, with Raw and the later settings read once the end marker is out.
 * Foreign keeps no state and takes such a stream as a plain string.
 */
#include "tests/terminal_watch.h"

#include <chrono>
#include <cstdio>
#include <regex>

#include "support/base/cp437.h"
#include "tests/harness.h"

namespace watch {

namespace fs = std::filesystem;

namespace {

tmux::Options Make(const fs::path& dir, const std::string& command, const std::map<std::string, std::string>& env) {
  tmux::Options options;
  options.cwd = dir;
  options.env = env;
  // INT gets a no-op handler, not an ignore, because a command would inherit an ignored signal.
  // The status goes into s before stty overwrites $?, and the last subshell hands it on.
  options.command = "trap : INT; stty -a > before.txt; : > ready; read go; " + command +
                    "\ns=$?; stty -a > after.txt; printf 'run-ended\\n'; read done; (exit $s)";
  return options;
}

}  // namespace

std::string Glyphs(const std::string& bytes) {
  std::string text;
  for (char byte : bytes) {
    if (byte == '\a') continue;
    text += Cp437Utf8(static_cast<uint8_t>(byte));
  }
  return text;
}

// The C1 entry is split into adjacent literals because a hex escape takes every hex digit that
// follows: "\x9b31" would be one escape.
const std::vector<Hostile>& HostileTexts() {
  // Each with a word of its own to look for.
  static const std::vector<Hostile> texts = {
      {"OSC title", "\x1b]0;PWNED\a"},
      {"OSC title, ST", "\x1b]2;PWNTWO\x1b\\"},
      {"OSC 52 clipboard", "\x1b]52;c;Q0xJUA==\a"},
      {"CSI moves and modes", "\x1b[77;77H\x1b[?1049h\x1b[8mHIDDEN"},
      {"DCS", "\x1bP1$qm\x1b\\DCSX"},
      {"C1 CSI, OSC, ST",
       "\x9b"
       "31mREDC1\x9d"
       "0;TITLEC1\x9c"},
      {"lone ESC at the end", "LONEESC\x1b"},
  };
  return texts;
}

std::string Foreign(const std::string& raw) {
  // Matches "", "0", "0;37;40" and "0;37;40;5", but not "0;37", which lacks a background.
  static const std::regex kSgr("0(;(3[0-7]|9[0-7]);4[0-7](;5)?)?");
  for (size_t i = 0; i < raw.size();) {
    unsigned char byte = static_cast<unsigned char>(raw[i]);
    if (byte == 0x1B) {
      if (i + 1 >= raw.size() || raw[i + 1] != '[') return "ESC not followed by [ at " + std::to_string(i);
      size_t end = i + 2;
      while (end < raw.size() && ((raw[end] >= '0' && raw[end] <= '9') || raw[end] == ';' || raw[end] == '?')) ++end;
      if (end >= raw.size()) return "unfinished CSI at " + std::to_string(i);
      std::string parameters = raw.substr(i + 2, end - i - 2);
      char final = raw[end];
      // A final byte without a case below leaves this false, so unknown sequences are reported.
      bool fine = false;
      bool digits = parameters.find_first_not_of("0123456789") == std::string::npos;
      if (final == 'm') fine = std::regex_match(parameters, kSgr);
      if (final == 'H') {
        int row = 0, column = 0;
        char rest = 0;
        // A count of 2 means nothing followed the column; "5;7x" gives 3 and fails, as does
        // "77;77" by its row.
        fine = parameters.empty() || (sscanf(parameters.c_str(), "%d;%d%c", &row, &column, &rest) == 2 && row >= 1 &&
                                      row <= 25 && column >= 1 && column <= 80);
      }
      if (final == 'A' || final == 'B' || final == 'G') fine = digits;
      if (final == 'J') fine = parameters == "2";
      if (final == 'h' || final == 'l') fine = parameters == "?25";
      // The start position: the cursor-position query, and the scroll region
      // of the rows above the last one, set and reset.
      if (final == 'n') fine = parameters == "6";
      if (final == 'r') fine = parameters.empty() || std::regex_match(parameters, std::regex("1;[0-9]+"));
      if (!fine) return "CSI " + parameters + final + " at " + std::to_string(i);
      i = end + 1;
      continue;
    }
    if (byte < 0x20) {
      if (byte != '\r' && byte != '\n' && byte != '\a' && byte != 0x18) {
        return "control byte " + std::to_string(byte) + " at " + std::to_string(i);
      }
      ++i;
      continue;
    }
    if (byte < 0x80) {
      ++i;
      continue;
    }
    // Length 0 covers stray continuation bytes, so a bare 0x9B is bad UTF-8; the pair C2 9B
    // decodes to 0x9B and is caught as a C1 control.
    size_t length = byte >= 0xF8 ? 0 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > raw.size()) return "bad UTF-8 at " + std::to_string(i);
    unsigned point = byte & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(raw[i + k]);
      if ((next & 0xC0) != 0x80) return "bad UTF-8 at " + std::to_string(i);
      point = (point << 6) | (next & 0x3F);
    }
    if (point >= 0x80 && point <= 0x9F) return "C1 control at " + std::to_string(i);
    i += length;
  }
  return "";
}

GuardedRun::GuardedRun(const fs::path& dir, const std::string& command, const std::map<std::string, std::string>& env)
    : dir_(dir), session_(Make(dir, command, env)) {}

bool GuardedRun::Start() {
  if (!session_.Started()) return false;
  if (!e2e::WaitUntil([&] { return fs::exists(dir_ / "ready"); })) return false;
  title_ = session_.Format("#{pane_title}");
  session_.Command({"pipe-pane", "-t", "main", "cat > " + tmux::Quote((dir_ / "raw.bin").string())});
  // Sent last, since Enter releases the command.
  session_.SendKeys({"Enter"});
  return true;
}

bool GuardedRun::WaitForEnd() {
  return e2e::WaitUntil([&] {
    // The redirection creates after.txt before stty fills it; the marker, printed later, shows it
    // is complete.
    return fs::exists(dir_ / "after.txt") && session_.WaitForText("run-ended", std::chrono::milliseconds(1));
  });
}

// Call after WaitForEnd, or the command itself may read the Enter. Gives -1 if the shell does not
// exit.
int GuardedRun::Finish() {
  session_.SendKeys({"Enter"});
  if (!session_.WaitForExit()) return -1;
  return session_.ExitStatus();
}

// The pane can show the marker before cat has written it, hence the wait on the file. If it never
// arrives, all bytes so far are returned.
std::string GuardedRun::Raw() {
  e2e::WaitUntil([&] { return e2e::ReadFile(dir_ / "raw.bin").find("run-ended") != std::string::npos; });
  std::string raw = e2e::ReadFile(dir_ / "raw.bin");
  size_t marker = raw.find("run-ended");
  return marker == std::string::npos ? raw : raw.substr(0, marker + 9);
}

std::string GuardedRun::Settings(const char* name) { return e2e::ReadFile(dir_ / name); }

}  // namespace watch
