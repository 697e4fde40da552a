// The device words of file names ("KYBD:", "SCRN:", "CONS:", "COM1:",
// "COM2:", "LPT1:"-"LPT3:", "PIPE:"), the modes each accepts, the host device
// behind each, and the terminal settings of their transfers.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>

#include "support/base/text.h"
#include "support/files/files.h"

// `Count` is not a device: it sizes the tables kept per word.
enum class DeviceWord { None, Keyboard, Screen, Console, Com1, Com2, Lpt1, Lpt2, Lpt3, Pipe, Count };

// The device word of `name`: it begins with the word and ":" (letters in
// either case); None for every other name.
DeviceWord DeviceWordOf(TextView name);

// What follows the word's ":" in a name with a device word (a serial port's
// transfer parameters); empty for a name without one.
TextView DeviceParameters(TextView name);

// 0 when `word` accepts `mode`; otherwise the error to raise (kBadFileMode,
// and kDeviceUnavailable for "PIPE:" in every mode).
uint16_t DeviceModeError(DeviceWord word, FileMode mode);

// The host device behind a serial port or printer ("/dev/ttyS0" ...);
// nullptr for the others.
const char* DeviceHostPath(DeviceWord word);

bool IsSerialPort(DeviceWord word);

// The transfer parameters after a serial port's colon ("9600,N,8,1"), by
// position: speed, parity (N, E or O), data bits (5-8), stop bits (1 or 2).
// A field that does not parse is ignored (0 keeps the port's setting).
struct SerialParameters {
  speed_t speed = 0;
  char parity = 0;
  int dataBits = 0;
  int stopBits = 0;
};
SerialParameters ParseSerialParameters(TextView text);

// Raw transfer on a terminal: every byte passes unchanged in both
// directions, one byte at a time, no echo, no line editing, no signals.
void MakeRawTransfer(struct termios& settings);

// The serial parameters that parsed, over raw transfer.
void ApplySerialParameters(struct termios& settings, const SerialParameters& parameters);

// Line entry at the keyboard: the terminal's own line editing and echo stay,
// and Enter hands over the byte that ends a line: CR (no translation to
// LF), or LF under Unix line ends.
void MakeKeyboardLineEntry(struct termios& settings);

// Line entry at the keyboard of the console's own terminal: the terminal
// neither echoes nor edits (KeyboardRead does both, through the console),
// its signal keys stay, and Enter hands over CR (LF under Unix line ends).
void MakeKeyboardEchoEntry(struct termios& settings);

// Reads keyboard input from `fd` as read(2) does. On the console's own
// terminal in the settings of MakeKeyboardEchoEntry a line is taken at a
// time: each typed key is shown through the console at its position
// (erase and kill remove it again), Enter ends the line with a line end on
// the screen and hands over its bytes and CR (LF under Unix line ends); the
// end-of-file key on an empty line is the end of the input. Elsewhere it is
// the host's read.
ssize_t KeyboardRead(int fd, char* buffer, size_t count);
