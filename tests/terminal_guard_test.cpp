// The terminal is never reached raw and always given back. Under tmux, with
// real processes: hostile texts through every route to the terminal reach it
// only as glyphs (the pane's title and clipboard untouched, nothing of them
// in the pane's raw output stream); every way out leaves the terminal's
// settings, cursor and colours as they were; a stop and `fg` give the
// terminal back and take it again; and too little memory ends a run with a
// report, never with a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cp437.h"
#include "tests/harness.h"
#include "tests/terminal_watch.h"
#include "tests/tmux.h"

namespace {

namespace fs = std::filesystem;
using watch::GuardedRun;
using watch::HostileTexts;
using watch::Hostile;
using watch::WaitFor;
using e2e::CrLf;
using e2e::ReadFile;
using e2e::WriteFile;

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

}  // namespace
