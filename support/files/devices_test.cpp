#include "support/files/devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "support/base/run_settings_testing.h"
#include "support/console/console.h"
#include "support/console/console_testing.h"

namespace {

TEST(Devices, Words) {
  struct Case {
    const char* name;
    DeviceWord word;
    const char* parameters;  // what follows the word's colon
  } cases[] = {
      {"KYBD:", DeviceWord::Keyboard, ""},
      {"scrn:", DeviceWord::Screen, ""},
      {"Cons:", DeviceWord::Console, ""},
      {"COM1:9600,N,8,1", DeviceWord::Com1, "9600,N,8,1"},
      {"com2:", DeviceWord::Com2, ""},
      {"LPT1:", DeviceWord::Lpt1, ""},
      {"lpt3:x", DeviceWord::Lpt3, "x"},
      {"PIPE:", DeviceWord::Pipe, ""},
      // Not device words: ordinary file names.
      {"SCRN", DeviceWord::None, ""},
      {"aux.log", DeviceWord::None, ""},
      {"con.txt", DeviceWord::None, ""},
      {"nul", DeviceWord::None, ""},
      {"LPT4:", DeviceWord::None, ""},
      {"C:\\SCRN:", DeviceWord::None, ""},
      {"KYBD.TXT", DeviceWord::None, ""},
      {"KYB:", DeviceWord::None, ""},
      {"KYBDX:", DeviceWord::None, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceWordOf(c.name), c.word) << c.name;
    EXPECT_EQ(DeviceParameters(c.name), TextView(c.parameters)) << c.name;
  }
}

TEST(Devices, Modes) {
  struct Case {
    DeviceWord word;
    uint16_t input, output, append;
  } cases[] = {
      {DeviceWord::Keyboard, 0, 54, 54}, {DeviceWord::Screen, 54, 0, 54}, {DeviceWord::Console, 54, 0, 54},
      {DeviceWord::Com1, 0, 0, 0},       {DeviceWord::Com2, 0, 0, 0},     {DeviceWord::Lpt1, 54, 0, 54},
      {DeviceWord::Lpt2, 54, 0, 54},     {DeviceWord::Lpt3, 54, 0, 54},   {DeviceWord::Pipe, 68, 68, 68},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceModeError(c.word, FileMode::Input), c.input) << static_cast<int>(c.word);
    EXPECT_EQ(DeviceModeError(c.word, FileMode::Output), c.output) << static_cast<int>(c.word);
    EXPECT_EQ(DeviceModeError(c.word, FileMode::Append), c.append) << static_cast<int>(c.word);
  }
}

TEST(Devices, SerialParameters) {
  SerialParameters all = ParseSerialParameters("9600,e,7,2,RS,CS");
  EXPECT_EQ(all.speed, static_cast<speed_t>(B9600));
  EXPECT_EQ(all.parity, 'E');
  EXPECT_EQ(all.dataBits, 7);
  EXPECT_EQ(all.stopBits, 2);

  // Fields that do not parse are ignored, the others still apply.
  SerialParameters some = ParseSerialParameters("fast,X,9, 1");
  EXPECT_EQ(some.speed, 0u);
  EXPECT_EQ(some.parity, 0);
  EXPECT_EQ(some.dataBits, 0);
  EXPECT_EQ(some.stopBits, 1);
  SerialParameters none = ParseSerialParameters("");
  EXPECT_EQ(none.speed, 0u);

  struct termios settings {};
  MakeRawTransfer(settings);
  ApplySerialParameters(settings, all);
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  EXPECT_TRUE(settings.c_cflag & PARENB);
  EXPECT_FALSE(settings.c_cflag & PARODD);
  EXPECT_TRUE(settings.c_cflag & CSTOPB);
  EXPECT_FALSE(settings.c_oflag & OPOST);
  EXPECT_FALSE(settings.c_iflag & ICRNL);
  EXPECT_FALSE(settings.c_lflag & ICANON);
}

// The line editor on the console's own terminal (a pseudo-terminal here):
// keys are shown in the grid at the console position, erase and kill take
// them back there too, Enter ends the line with a line end on the screen
// and hands over the line with its CR; the end-of-file key on an empty line
// is the end of the input. The terminal itself echoes nothing. Under Unix
// line ends Enter hands over LF instead.
void CheckLineEditor(LineEnds lineEnds) {
  ScopedLineEnds setting(lineEnds);
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int screen = open(ptsname(master), O_RDWR | O_NOCTTY);
  int keyboard = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(screen, 0);
  ASSERT_GE(keyboard, 0);
  struct termios settings;
  ASSERT_EQ(tcgetattr(keyboard, &settings), 0);
  MakeKeyboardEchoEntry(settings);
  ASSERT_EQ(tcsetattr(keyboard, TCSANOW, &settings), 0);
  ResetConsole(screen, true);
  ASSERT_TRUE(ConsoleTerminalIs(keyboard));
  MoveCursor(5, 3);

  std::string keys =
      "abx\x7f"
      "c\r"
      "wrong\x15"
      "ok\r"
      "\x04";
  keys[keys.size() - 1] = static_cast<char>(settings.c_cc[VEOF]);
  keys[keys.find('\x15')] = static_cast<char>(settings.c_cc[VKILL]);
  ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  std::string got;
  char byte;
  while (KeyboardRead(keyboard, &byte, 1) == 1) got += byte;
  EXPECT_EQ(got, lineEnds == LineEnds::Lf ? "abc\nok\n" : "abc\rok\r");
  // "abc" on row 5 from column 3 (the erased x blank again), "ok" at the
  // start of row 6 over the erased "wrong", the cursor below.
  std::string row5, row6;
  for (int column = 3; column <= 7; ++column) row5 += static_cast<char>(CellAt(5, column).code);
  for (int column = 1; column <= 6; ++column) row6 += static_cast<char>(CellAt(6, column).code);
  EXPECT_EQ(row5, "abc  ");
  EXPECT_EQ(row6, "ok    ");
  EXPECT_EQ(ConsoleRow(), 7);
  EXPECT_EQ(CursorColumn(), 1);
  ResetConsole(STDOUT_FILENO, false);
  close(keyboard);
  close(screen);
  close(master);
}

TEST(Devices, KeyboardLineEditorEchoesThroughTheConsole) { CheckLineEditor(LineEnds::CrLf); }
TEST(Devices, KeyboardLineEditorUnderUnixLineEnds) { CheckLineEditor(LineEnds::Lf); }

// Line entry on a terminal other than the console's: the terminal edits the
// line, and Enter (CR) ends it with CR, or with LF under Unix line ends.
TEST(Devices, KeyboardLineEntryEndsTheLineByTheRunsLineEnds) {
  for (LineEnds lineEnds : {LineEnds::CrLf, LineEnds::Lf}) {
    ScopedLineEnds setting(lineEnds);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int keyboard = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(keyboard, 0);
    struct termios settings;
    ASSERT_EQ(tcgetattr(keyboard, &settings), 0);
    MakeKeyboardLineEntry(settings);
    ASSERT_EQ(tcsetattr(keyboard, TCSANOW, &settings), 0);
    ASSERT_EQ(write(master, "one\rtwo\r", 8), 8);
    char bytes[16];
    ssize_t got = read(keyboard, bytes, sizeof bytes);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(got)), lineEnds == LineEnds::Lf ? "one\n" : "one\r");
    close(keyboard);
    close(master);
  }
}

}  // namespace
