// The terminal is never reached raw and always given back. Under tmux, with
// real processes: hostile texts through every route to the terminal reach it
// only as glyphs (the pane's title and clipboard untouched, nothing of them
// in the pane's raw output stream); every way out leaves the terminal's
// settings, cursor and colours as they were; a stop and `fg` give the
// terminal back and take it again; and too little memory ends a run with a
// report, never with a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/base/cp437.h"
#include "tests/harness.h"
#include "tests/proc_watch.h"
#include "tests/pseudo_terminal.h"
#include "tests/terminal_watch.h"
#include "tests/tmux.h"

namespace {

namespace fs = std::filesystem;
using e2e::CrLf;
using e2e::ReadFile;
using e2e::WaitUntil;
using e2e::WriteFile;
using watch::GuardedRun;
using watch::Hostile;
using watch::HostileTexts;

#define REQUIRE_TMUX() \
  if (!tmux::Available()) GTEST_SKIP() << "tmux is not installed"

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

std::string Program() { return tmux::Quote(PARELINE_BINARY); }

// ---- Hostile texts ------------------------------------------------------------

struct Route {
  const char* name;
  // Sets up the scratch directory and returns the command and environment.
  std::function<std::string(const fs::path&, std::map<std::string, std::string>&)> prepare;
  // The glyph texts the final screen shows (its rows run together).
  std::vector<std::string> (*shown)();
};

std::vector<std::string> EachText() {
  std::vector<std::string> texts;
  for (const Hostile& text : HostileTexts()) texts.push_back(watch::Glyphs(text.bytes));
  return texts;
}

// The tail is raised to capitals.
std::vector<std::string> TailText() {
  std::string tail;
  for (const Hostile& text : HostileTexts()) tail += text.bytes;
  for (char& c : tail) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return {watch::Glyphs(tail)};
}

std::vector<std::string> Names() { return {"RawFile: IN¢¥£.LST", "TrimFile: OUT¢¥.LST"}; }

std::string HostileListing() {
  std::vector<std::string> lines;
  for (const Hostile& text : HostileTexts()) lines.push_back(text.bytes);
  return CrLf(lines);
}

std::string ListingTo(const fs::path& dir, const std::string& output) {
  WriteFile(dir / "HOST.LST", HostileListing());
  WriteFile(dir / "JOB.CFG", CrLf({"HOST.LST", output, "NONE", "1", "40", "1", "0", "#NOMATCH"}));
  return Program() + " JOB.CFG";
}

const std::vector<Route>& Routes() {
  static const std::vector<Route> routes = {
      {"ListingToDevTty", [](const fs::path& dir, auto&) { return ListingTo(dir, "/DEV/TTY"); }, EachText},
      {"ListingToDevStdout", [](const fs::path& dir, auto&) { return ListingTo(dir, "/DEV/STDOUT"); }, EachText},
      {"ListingToDevFd1", [](const fs::path& dir, auto&) { return ListingTo(dir, "/DEV/FD/1"); }, EachText},
      {"No87",
       [](const fs::path&, std::map<std::string, std::string>& env) {
         std::string all;
         for (const Hostile& text : HostileTexts()) all += text.bytes + " ";
         env["NO87"] = all;
         return Program();  // an empty tail: 101, without a clear
       },
       EachText},
      {"Tail",
       [](const fs::path&, auto&) {
         // One text at a time would need seven runs; the banner shows the
         // tail, so the ones without a blank go together.
         std::string tail;
         for (const Hostile& text : HostileTexts()) tail += text.bytes;
         return Program() + " " + tmux::Quote(tail);
       },
       TailText},
      {"Filter",
       [](const fs::path& dir, auto&) {
         WriteFile(dir / "IN.LST", CrLf({"a line"}));
         std::vector<std::string> config = {"IN.LST", "OUT.LST", "NONE", "1", "10", "1", "0"};
         for (const Hostile& text : HostileTexts()) config.push_back("#" + text.bytes);
         WriteFile(dir / "JOB.CFG", CrLf(config));
         return Program() + " JOB.CFG";
       },
       EachText},
      {"FileName",
       [](const fs::path& dir, auto&) {
         // Control codes make a name malformed; the C1 bytes pass into the
         // names shown by the panel.
         std::string name = "IN\x9b\x9d\x9c.LST";
         WriteFile(dir / name, CrLf({"a line"}));
         WriteFile(dir / "JOB.CFG", CrLf({name, "OUT\x9b\x9d.LST", "NONE", "1", "10", "1", "0", "#NOMATCH"}));
         return Program() + " JOB.CFG";
       },
       Names},
  };
  return routes;
}

void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

class HostileText : public ::testing::TestWithParam<Route> {};

TEST_P(HostileText, ReachesTheTerminalOnlyAsGlyphs) {
  REQUIRE_TMUX();
  const Route& route = GetParam();
  e2e::ScratchDir dir;
  std::map<std::string, std::string> env;
  std::string command = route.prepare(dir.path(), env);
  GuardedRun run(dir.path(), command, env);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForEnd()) << Join(run.session().Text());
  std::vector<std::string> text = run.session().Text();
  std::string all = Join(text);
  std::string rows;  // the rows run together, as the wrap runs them on
  for (const std::string& row : text) rows += row;
  EXPECT_EQ(run.session().Format("#{pane_title}"), run.TitleBefore());
  EXPECT_EQ(run.session().Command({"list-buffers"}), "") << "the clipboard was written";
  EXPECT_EQ(run.session().Format("#{alternate_on}"), "0");
  std::string raw = run.Raw();
  EXPECT_EQ(watch::Foreign(raw), "") << route.name;
  for (const std::string& shown : route.shown()) EXPECT_NE(rows.find(shown), std::string::npos) << shown << "\n" << all;
  EXPECT_EQ(run.Settings("after.txt"), run.Settings("before.txt"));
  EXPECT_TRUE(run.session().Cursor().visible);
  run.Finish();
}

INSTANTIATE_TEST_SUITE_P(Routes, HostileText, ::testing::ValuesIn(Routes()),
                         [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

// ---- Every way out gives the terminal back -------------------------------------

// The process the pane's shell is running, or 0.
int RunningChild(tmux::Session& session) {
  std::string shell = session.Format("#{pane_pid}");
  std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
  int pid = 0;
  return children >> pid ? pid : 0;
}

// The pane's terminal as the program has set it: false while it is in the
// terminal's own line mode (canonical input with echo).
bool ProgramSettings(tmux::Session& session) {
  int fd = open(session.Format("#{pane_tty}").c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  struct termios settings {};
  bool changed = tcgetattr(fd, &settings) == 0 && (settings.c_lflag & (ICANON | ECHO)) == 0;
  close(fd);
  return changed;
}

struct WayOut {
  const char* name;
  const char* scene;   // "kybd": a reduction reading KYBD:; "tty": reading /DEV/TTY; "prompt": the key prompt;
                       // "fifo": a listing to /DEV/TTY, its input a FIFO without a writer
  const char* ending;  // keys typed ("keys:..." tmux key names, blank-separated) or a signal name
  int status;          // the command's status as the shell tells it
};

void PrintTo(const WayOut& way, std::ostream* out) { *out << way.name; }

std::string Prepare(const fs::path& dir, const WayOut& way) {
  std::string scene = way.scene;
  if (scene == "prompt") return tmux::Quote(CONSOLE_SCREEN_PROGRAM) + " prompt";
  std::string input = scene == "kybd" ? "KYBD:" : scene == "tty" ? "/DEV/TTY" : "FIFO.LST";
  std::string output = scene == "fifo" ? "/DEV/TTY" : "OUT.LST";
  if (scene == "fifo") mkfifo((dir / "FIFO.LST").c_str(), 0644);
  WriteFile(dir / "JOB.CFG", CrLf({input, output, "NONE", "1", "40", "1", "0", "#NOMATCH"}));
  return Program() + " JOB.CFG";
}

class WayOutTest : public ::testing::TestWithParam<WayOut> {};

TEST_P(WayOutTest, LeavesTheTerminalAsItWas) {
  REQUIRE_TMUX();
  const WayOut& way = GetParam();
  e2e::ScratchDir dir;
  GuardedRun run(dir.path(), Prepare(dir.path(), way));
  ASSERT_TRUE(run.Start());
  tmux::Session& session = run.session();
  std::string scene = way.scene;
  if (scene == "fifo") {
    ASSERT_TRUE(session.WaitForText("Filters:")) << Join(session.Text());
  } else {
    // Reading the keyboard, or at the prompt: the program's settings are on.
    ASSERT_TRUE(WaitUntil([&] { return ProgramSettings(session); })) << Join(session.Text());
  }
  if (scene == "kybd" || scene == "tty") {
    // Typed keys are echoed by the program through the console, where the
    // console stands (below the filter list), not by the terminal.
    session.SendKeys({"-l", "hellp"});
    session.SendKeys({"BSpace"});
    session.SendKeys({"-l", "o world"});
    ASSERT_TRUE(session.WaitForText("hello world")) << Join(session.Text());
    std::vector<std::string> text = session.Text();
    EXPECT_EQ(text[9].substr(0, 11), "hello world") << Join(text);
    EXPECT_EQ(text[8].find("hello"), std::string::npos) << Join(text);
  }
  std::string ending = way.ending;
  if (scene == "prompt" && ending == "keys:x") {
    // Keys typed before the prompt's pause ends are discarded: the key goes
    // once the program waits in its read of one.
    int pid = RunningChild(session);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(e2e::WaitForSystemCall(pid, {SYS_read})) << Join(session.Text());
    session.SendKeys({"x"});
  } else if (ending.rfind("keys:", 0) == 0) {
    std::istringstream keys(ending.substr(5));
    for (std::string key; keys >> key;) session.SendKeys({key});
  } else {
    int pid = RunningChild(session);
    ASSERT_GT(pid, 0);
    int number = ending == "INT" ? SIGINT : ending == "TERM" ? SIGTERM : ending == "HUP" ? SIGHUP : SIGQUIT;
    ASSERT_EQ(kill(pid, number), 0);
  }
  ASSERT_TRUE(run.WaitForEnd()) << Join(session.Text());
  EXPECT_EQ(run.Settings("after.txt"), run.Settings("before.txt"));
  EXPECT_TRUE(session.Cursor().visible);
  // The shell's marker is in the terminal's default colours.
  std::vector<std::string> text = session.Text();
  std::vector<std::vector<tmux::Cell>> cells = session.Cells();
  bool found = false;
  for (size_t row = 0; row < text.size(); ++row) {
    size_t at = text[row].find("run-ended");
    if (at == std::string::npos) continue;
    found = true;
    for (size_t column = at; column < at + 9; ++column) {
      EXPECT_EQ(cells[row][column].foreground, -1);
      EXPECT_EQ(cells[row][column].background, -1);
      EXPECT_FALSE(cells[row][column].blink);
    }
  }
  EXPECT_TRUE(found) << Join(text);
  std::string raw = run.Raw();
  std::string foreign = watch::Foreign(raw);
  EXPECT_EQ(foreign, "")
      << raw.substr(foreign.empty() ? 0 : std::max<size_t>(std::stoul(foreign.substr(foreign.rfind(' ') + 1)), 20) - 20,
                    60);
  EXPECT_EQ(run.Finish(), way.status) << Join(session.Text());
}

INSTANTIATE_TEST_SUITE_P(Ways, WayOutTest,
                         // The keyboard has no end-of-file test: a reduction of KYBD: ends with 5.
                         ::testing::Values(WayOut{"ErrorEnd", "kybd", "keys:Enter", 5},
                                           WayOut{"InterruptKey", "kybd", "keys:C-c", 128 + SIGINT},
                                           WayOut{"Term", "kybd", "TERM", 128 + SIGTERM},
                                           WayOut{"Hangup", "kybd", "HUP", 128 + SIGHUP},
                                           WayOut{"Quit", "kybd", "QUIT", 128 + SIGQUIT},
                                           WayOut{"TtyByNameTerm", "tty", "TERM", 128 + SIGTERM},
                                           WayOut{"NormalEnd", "tty", "keys:Enter C-d", 0},
                                           WayOut{"PromptKey", "prompt", "keys:x", 5},
                                           WayOut{"PromptInterrupt", "prompt", "keys:C-c", 128 + SIGINT},
                                           WayOut{"PromptTerm", "prompt", "TERM", 128 + SIGTERM},
                                           WayOut{"ListingOnTtyTerm", "fifo", "TERM", 128 + SIGTERM},
                                           WayOut{"ListingOnTtyHangup", "fifo", "HUP", 128 + SIGHUP}),
                         [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

// ---- Ctrl-Z and fg ------------------------------------------------------------

// A reduction waiting for its input (a FIFO without a writer) is stopped
// with Ctrl-Z: the shell gets the terminal back as it was; after fg the
// program draws its screen again over what the shell wrote, and the run
// then completes.
TEST(StopAndContinue, AReductionWaitingForItsInput) {
  REQUIRE_TMUX();
  e2e::ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "FIFO.LST").c_str(), 0644), 0);
  WriteFile(dir / "JOB.CFG", CrLf({"FIFO.LST", "OUT.LST", "NONE", "1", "40", "1", "0", "#NOMATCH"}));
  GuardedRun run(dir.path(),
                 "set -m; " + Program() + " JOB.CFG; stty -a > stopped.txt; printf 'stopped-mark\\n'; read x; fg");
  ASSERT_TRUE(run.Start());
  tmux::Session& session = run.session();
  ASSERT_TRUE(session.WaitForText("Filters:")) << Join(session.Text());
  std::vector<std::string> drawn = session.Text();
  drawn.resize(9);

  session.SendKeys({"C-z"});
  ASSERT_TRUE(session.WaitForText("stopped-mark")) << Join(session.Text());
  EXPECT_EQ(ReadFile(dir / "stopped.txt"), run.Settings("before.txt"));
  EXPECT_TRUE(session.Cursor().visible);
  std::vector<std::string> text = session.Text();
  std::vector<std::vector<tmux::Cell>> cells = session.Cells();
  for (size_t row = 0; row < text.size(); ++row) {
    size_t at = text[row].find("stopped-mark");
    if (at == std::string::npos) continue;
    EXPECT_EQ(cells[row][at].foreground, -1);
    EXPECT_EQ(cells[row][at].background, -1);
  }

  session.SendKeys({"Enter"});  // on to fg
  EXPECT_TRUE(WaitUntil([&] {
    std::vector<std::string> now = session.Text();
    std::string all = Join(now);
    now.resize(9);
    return now == drawn && all.find("stopped-mark") == std::string::npos;
  })) << Join(session.Text());
  EXPECT_FALSE(session.Cursor().visible);

  int writer = open((dir / "FIFO.LST").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  std::string line = "a line\r\n";
  EXPECT_EQ(write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(writer);
  ASSERT_TRUE(run.WaitForEnd()) << Join(session.Text());
  EXPECT_TRUE(session.WaitForText("Misc Stats:")) << Join(session.Text());
  EXPECT_EQ(run.Settings("after.txt"), run.Settings("before.txt"));
  EXPECT_TRUE(session.Cursor().visible);
  EXPECT_EQ(run.Finish(), 0) << Join(session.Text());
}

// ---- The cursor question ------------------------------------------------------

// An empty tail's termination line is drawn where the terminal's cursor
// stands, which the console asks of the terminal. Here the terminal is a
// pseudo-terminal that never answers (tmux always would), with a shell
// that has job control: while the console waits for the answer, every
// signal that ends or stops the run gives the terminal's settings back,
// SIGQUIT among them. A stopped run continued with fg waits the rest of
// the time out, starts on a new line and ends with 101, and the terminal
// has its settings once more.
struct QuerySignal {
  const char* name;
  int number;
  bool stops;
};

void PrintTo(const QuerySignal& signal, std::ostream* out) { *out << signal.name; }

class CursorQuerySignal : public ::testing::TestWithParam<QuerySignal> {};

TEST_P(CursorQuerySignal, GivesTheTerminalsSettingsBack) {
  const QuerySignal& ending = GetParam();
  e2e::ScratchDir dir;
  pty::Terminal terminal("");
  // The shell traps INT with a handler (not ignored), so the program gets
  // the default disposition and the shell lives on past its end.
  std::string script = "trap : INT; stty -g > before.txt; set -m; " + Program() +
                       "; echo $? > status.txt; stty -g > after.txt; echo after-mark; read x; fg; "
                       "stty -g > final.txt; echo final-mark; read x";
  ASSERT_TRUE(terminal.Start(dir.path(), {"/bin/sh", "-c", script}));
  ASSERT_TRUE(terminal.ReadUntil([](const std::string& out) { return out.find("\x1b[6n") != std::string::npos; }))
      << terminal.Output();
  std::ifstream children("/proc/" + std::to_string(terminal.Pid()) + "/task/" + std::to_string(terminal.Pid()) +
                         "/children");
  int program = 0;
  ASSERT_TRUE(children >> program);
  ASSERT_EQ(kill(program, ending.number), 0);
  ASSERT_TRUE(terminal.ReadUntil([](const std::string& out) { return out.find("after-mark") != std::string::npos; }))
      << terminal.Output();
  EXPECT_EQ(ReadFile(dir / "status.txt"), std::to_string(128 + ending.number) + "\n");
  EXPECT_EQ(ReadFile(dir / "after.txt"), ReadFile(dir / "before.txt"));
  terminal.Type("\n");  // on to fg
  ASSERT_TRUE(terminal.ReadUntil([](const std::string& out) { return out.find("final-mark") != std::string::npos; }))
      << terminal.Output();
  EXPECT_EQ(ReadFile(dir / "final.txt"), ReadFile(dir / "before.txt"));
  if (ending.stops) {
    size_t query = terminal.Output().find("\x1b[6n");
    size_t line = terminal.Output().find("Program Termination Error Code: ", query);
    ASSERT_NE(line, std::string::npos) << terminal.Output();
    EXPECT_NE(terminal.Output().substr(query, line - query).find("\r\n"), std::string::npos)
        << "no new line: " << terminal.Output();
  }
  terminal.Type("\n");
  EXPECT_EQ(terminal.Wait(), 0);
  EXPECT_TRUE(pty::SameSettings(terminal.Settings(), terminal.SettingsBefore()));
}

INSTANTIATE_TEST_SUITE_P(Table, CursorQuerySignal,
                         ::testing::Values(QuerySignal{"Interrupt", SIGINT, false}, QuerySignal{"Term", SIGTERM, false},
                                           QuerySignal{"Hangup", SIGHUP, false}, QuerySignal{"Quit", SIGQUIT, false},
                                           QuerySignal{"Stop", SIGTSTP, true},
                                           QuerySignal{"BackgroundRead", SIGTTIN, true},
                                           QuerySignal{"BackgroundWrite", SIGTTOU, true}),
                         [](const ::testing::TestParamInfo<QuerySignal>& info) {
                           return std::string(info.param.name);
                         });

// Only a well-formed reply, ESC [ row ; column R, gives the start position;
// anything else read while waiting ends the wait, and no reply in time
// ends it too. Without a position the termination line starts on a new
// line, its tab to column 23 writing 22 blanks; with one it stays on the
// row the terminal named, behind column 9.
struct Reply {
  const char* name;
  std::string bytes;
  bool placed;
};

void PrintTo(const Reply& reply, std::ostream* out) { *out << reply.name; }

class CursorReply : public ::testing::TestWithParam<Reply> {};

TEST_P(CursorReply, OnlyAWellFormedOneGivesThePosition) {
  const Reply& reply = GetParam();
  e2e::ScratchDir dir;
  pty::Terminal terminal(reply.bytes);
  ASSERT_TRUE(terminal.Start(dir.path(), {PARELINE_BINARY}));
  EXPECT_EQ(terminal.Wait(), 101);
  EXPECT_EQ(terminal.Queries(), 1);
  const std::string& out = terminal.Output();
  size_t query = out.find("\x1b[6n");
  size_t line = out.find("Program Termination Error Code: ", query);
  ASSERT_NE(line, std::string::npos) << out;
  std::string between = out.substr(query + 4, line - query - 4);
  EXPECT_EQ(between.find("\r\n") != std::string::npos, !reply.placed) << testing::PrintToString(between);
  size_t blanks = between.size() - 1 - between.find_last_not_of(' ');
  EXPECT_EQ(blanks, reply.placed ? 14u : 22u) << testing::PrintToString(between);
  EXPECT_TRUE(pty::SameSettings(terminal.Settings(), terminal.SettingsBefore()));
}

INSTANTIATE_TEST_SUITE_P(Replies, CursorReply,
                         ::testing::Values(Reply{"WellFormed", "\x1b[3;9R", true}, Reply{"None", "", false},
                                           Reply{"Cut", "\x1b[3;9", false}, Reply{"AKeyFirst", "x\x1b[3;9R", false},
                                           Reply{"TypedR", "R", false}, Reply{"NoColumn", "\x1b[3;R", false},
                                           Reply{"NoRow", "\x1b[;9R", false}, Reply{"RowZero", "\x1b[0;9R", false},
                                           Reply{"OtherFinal", "\x1b[3;9H", false}),
                         [](const ::testing::TestParamInfo<Reply>& info) { return std::string(info.param.name); });

// ---- Ctrl-Z, bg and fg ------------------------------------------------------------

// A reduction waiting for its input is stopped with Ctrl-Z and continued in
// the background with bg: it draws nothing over the shell and takes no
// terminal setting while it is there, whatever it does meanwhile; after fg
// it draws its whole screen anew, as after a stop, and completes.
TEST(StopAndContinue, InTheBackgroundItDrawsNothingUntilFg) {
  REQUIRE_TMUX();
  e2e::ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "FIFO.LST").c_str(), 0644), 0);
  WriteFile(dir / "JOB.CFG", CrLf({"FIFO.LST", "OUT.LST", "NONE", "1", "40", "1", "0", "#NOMATCH"}));
  GuardedRun run(dir.path(), "set -m; " + Program() +
                                 " JOB.CFG; bg; printf 'background-mark\\n'; read x; stty -a > background.txt; "
                                 "printf 'settings-mark\\n'; read x; fg");
  ASSERT_TRUE(run.Start());
  tmux::Session& session = run.session();
  ASSERT_TRUE(session.WaitForText("Filters:")) << Join(session.Text());
  std::vector<std::string> drawn = session.Text();
  drawn.resize(9);
  int writer = open((dir / "FIFO.LST").c_str(), O_WRONLY);  // the program has opened it
  ASSERT_GE(writer, 0);

  session.SendKeys({"C-z"});
  ASSERT_TRUE(session.WaitForText("background-mark")) << Join(session.Text());
  // In the background the run reads on: a line of its listing, and the
  // run is known to have taken it once the FIFO is empty again.
  std::string line = "a line\r\n";
  ASSERT_EQ(write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ASSERT_TRUE(WaitUntil([&] {
    int waiting = 0;
    return ioctl(writer, FIONREAD, &waiting) == 0 && waiting == 0;
  }));
  session.SendKeys({"Enter"});  // the shell notes the settings with the run in the background
  ASSERT_TRUE(session.WaitForText("settings-mark")) << Join(session.Text());
  EXPECT_EQ(ReadFile(dir / "background.txt"), run.Settings("before.txt"));
  std::vector<std::string> text = session.Text();
  std::string all = Join(text);
  // The shell's lines are where it wrote them, below what the run drew
  // before the stop (and the terminal's echo of Ctrl-Z behind it), and
  // nothing was drawn over them.
  for (size_t row = 0; row < 9; ++row) {
    EXPECT_EQ(text[row].substr(0, 22), drawn[row].substr(0, 22)) << all;
  }
  EXPECT_EQ(text[8].substr(22, 2), "^Z") << all;
  for (const std::string mark : {"background-mark", "settings-mark"}) {
    auto row = std::find_if(text.begin() + 9, text.end(), [&](const std::string& r) { return r.rfind(mark, 0) == 0; });
    EXPECT_NE(row, text.end()) << mark << "\n" << all;
  }
  EXPECT_TRUE(session.Cursor().visible) << all;

  session.SendKeys({"Enter"});  // on to fg
  EXPECT_TRUE(WaitUntil([&] {
    std::vector<std::string> now = session.Text();
    std::string shown = Join(now);
    now.resize(9);
    return now == drawn && shown.find("background-mark") == std::string::npos;
  })) << Join(session.Text());
  EXPECT_FALSE(session.Cursor().visible);
  close(writer);
  ASSERT_TRUE(run.WaitForEnd()) << Join(session.Text());
  EXPECT_TRUE(session.WaitForText("Misc Stats:")) << Join(session.Text());
  EXPECT_EQ(run.Settings("after.txt"), run.Settings("before.txt"));
  EXPECT_TRUE(session.Cursor().visible);
  EXPECT_EQ(run.Finish(), 0) << Join(session.Text());
  EXPECT_EQ(ReadFile(dir / "OUT.LST").find("a line"), ReadFile(dir / "OUT.LST").size() - 8);
}

// ---- Low memory ----------------------------------------------------------------

#if !defined(__SANITIZE_ADDRESS__)
struct LimitedRun {
  int status = -1;  // the exit code, or 1000 + the signal
  std::string output;
  std::string errorLog;
};

// The bundled example under an address-space limit of `kilobytes`.
LimitedRun RunLimited(const fs::path& dir, long kilobytes) {
  for (const char* name : {"PARELINE.ERR", "SHORT.LST", "RUN.LOG", "OUT.TXT"}) fs::remove(dir / name);
  std::string script = "ulimit -v " + std::to_string(kilobytes) + " && exec " + Program() +
                       " NIGHTLY.CFG > OUT.TXT 2>&1";
  LimitedRun result;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(126);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  result.output = ReadFile(dir / "OUT.TXT");
  if (fs::exists(dir / "PARELINE.ERR")) result.errorLog = ReadFile(dir / "PARELINE.ERR");
  return result;
}
#endif

// Under every limit from the smallest the process starts with (below it the
// loader itself gives up, with 127) up to the first that lets the run
// complete, the run ends with the report of "Out of memory" at start or
// with error 7 through the trap and its error-log record: never by a signal.
TEST(LowMemory, EveryLimitEndsWithAReportNeverASignal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs far more address space than any limit here";
#else
  e2e::ScratchDir dir;
  for (const char* name : {"NIGHTLY.CFG", "NIGHTLY.LST"}) {
    fs::copy_file(fs::path(PARELINE_SOURCE_DIR) / "examples" / name, dir / name);
  }
  ASSERT_EQ(RunLimited(dir.path(), 1 << 20).status, 0);
  // The smallest limit the process starts with.
  long low = 1024, high = 1 << 20;
  while (high - low > 4) {
    long middle = (low + high) / 2;
    (RunLimited(dir.path(), middle).status == 127 ? low : high) = middle;
  }
  int outOfMemory = 0, trapped = 0, completed = 0;
  for (long limit = high; completed < 3 && limit < high + 16384; limit += 12) {
    LimitedRun run = RunLimited(dir.path(), limit);
    if (run.status == 127) continue;  // the loader's own need varies a little
    ASSERT_LT(run.status, 1000) << "signal " << run.status - 1000 << " under " << limit << " KB\n" << run.output;
    if (run.status == 0) {
      ++completed;
      continue;
    }
    completed = 0;
    if (run.status == 255) {
      ++outOfMemory;
      EXPECT_NE(run.output.find("\r\nOut of memory\r\n"), std::string::npos) << limit << " KB\n" << run.output;
      continue;
    }
    ASSERT_EQ(run.status, 7) << limit << " KB\n" << run.output;
    ++trapped;
    EXPECT_NE(run.output.find("Program Termination Error Code:  7 "), std::string::npos) << limit << " KB\n"
                                                                                         << run.output;
    EXPECT_NE(run.errorLog.find("Pareline Terminated w/ Error Code of 7 \r\n"), std::string::npos) << limit << " KB\n"
                                                                                                   << run.errorLog;
  }
  EXPECT_EQ(completed, 3);
  EXPECT_GT(outOfMemory, 0);
  EXPECT_GT(trapped, 0);
#endif
}

}  // namespace
