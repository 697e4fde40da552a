// Watching a terminal for what a program sends it, under tmux: hostile
// texts, a check of the pane's raw output stream, and a pane whose shell
// notes the terminal's settings before and after a command.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/tmux.h"

namespace watch {

// The glyphs the console shows for `bytes`: BEL (which sounds the bell)
// shows nothing, every other byte of these texts its code page 437 glyph.
std::string Glyphs(const std::string& bytes);

// Hostile texts: terminal control sequences a listing or a setting may hold.
struct Hostile {
  const char* name;
  std::string bytes;
};
const std::vector<Hostile>& HostileTexts();

// What the pane's raw output may hold: the console's own sequences (colour
// resets and the colours it uses, moves within 80 x 25, clears, the cursor
// shown or hidden), CR, LF, BEL, CAN and UTF-8 text without C1 controls.
// Returns the first thing found outside that, or "".
std::string Foreign(const std::string& raw);

// A pane whose shell (which outlives a break) notes the terminal's settings
// (stty -a, before.txt),
// then waits for Enter, so that the title can be read and the raw stream
// tapped (raw.bin) before anything runs; then it runs `command`, notes the
// settings again (after.txt), shows "run-ended" and waits for Enter once
// more before it ends with the command's status.
class GuardedRun {
 public:
  GuardedRun(const std::filesystem::path& dir, const std::string& command,
             const std::map<std::string, std::string>& env = {});
  bool Start();
  bool WaitForEnd();  // the command has ended and its settings are noted
  int Finish();       // lets the shell end; the command's status
  std::string Raw();  // what the pane wrote up to the shell's marker
  std::string Settings(const char* name);
  const std::string& TitleBefore() const { return title_; }
  tmux::Session& session() { return session_; }

 private:
  std::filesystem::path dir_;
  tmux::Session session_;
  std::string title_;
};

}  // namespace watch
