/*
 * Recognises a device word at the start of a file name, then answers which modes it accepts and
 * which host device stands behind it. The text after a serial port's colon is parsed into
 * parameters, which are laid over termios settings already made raw. The settings functions change
 * only the struct they are given; installing it is the caller's step. Keyboard reads on the
 * console's own terminal go through a line editor that fills one static buffer, which later reads
 * empty before a new line is taken.
 */
#include "support/files/devices.h"
#include "support/files/devices_testing.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/base/ascii.h"
#include "support/base/errors.h"
#include "support/base/run_settings.h"
#include "support/console/console.h"
#include "support/host/host_io.h"

namespace {

struct DeviceEntry {
  const char* word;
  DeviceWord device;
};

// The words stand in upper case and without the colon, because DeviceEntryOf upper-cases only the
// name's letters and tests the colon separately.
constexpr DeviceEntry kDevices[] = {
    {"KYBD", DeviceWord::Keyboard}, {"SCRN", DeviceWord::Screen}, {"CONS", DeviceWord::Console},
    {"COM1", DeviceWord::Com1},     {"COM2", DeviceWord::Com2},   {"LPT1", DeviceWord::Lpt1},
    {"LPT2", DeviceWord::Lpt2},     {"LPT3", DeviceWord::Lpt3},   {"PIPE", DeviceWord::Pipe},
};

// A rate outside the list, including the -1 of a field that is no number, gives 0, which
// ApplySerialParameters takes as "leave the speed alone".
speed_t SpeedOf(long rate) {
  switch (rate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
  }
}

// A field of decimal digits only (blanks around it allowed); -1 otherwise.
long NumberField(TextView field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  // At most seven digits keep the value below 10,000,000, so the sum cannot overflow a long.
  if (field.empty() || field.size() > 7) return -1;
  long value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

namespace {

// The entry whose word and ":" begin `name`, or nullptr.
const DeviceEntry* DeviceEntryOf(TextView name) {
  for (const DeviceEntry& entry : kDevices) {
    size_t length = strlen(entry.word);
    // The length test comes first so that name[length] exists: "SCRN" has no fifth character and
    // stays an ordinary name.
    if (name.size() <= length || name[length] != ':') continue;
    bool same = true;
    for (size_t i = 0; i < length; ++i) same = same && AsciiUpper(name[i]) == entry.word[i];
    if (same) return &entry;
  }
  return nullptr;
}

}  // namespace

DeviceWord DeviceWordOf(TextView name) {
  const DeviceEntry* entry = DeviceEntryOf(name);
  return entry != nullptr ? entry->device : DeviceWord::None;
}

TextView DeviceParameters(TextView name) {
  const DeviceEntry* entry = DeviceEntryOf(name);
  return entry != nullptr ? name.substr(strlen(entry->word) + 1) : TextView();
}

uint16_t DeviceModeError(DeviceWord word, FileMode mode) {
  switch (word) {
    case DeviceWord::Keyboard: return mode == FileMode::Input ? 0 : kBadFileMode;
    case DeviceWord::Screen:
    case DeviceWord::Console:
    case DeviceWord::Lpt1:
    case DeviceWord::Lpt2:
    case DeviceWord::Lpt3: return mode == FileMode::Output ? 0 : kBadFileMode;
    case DeviceWord::Com1:
    case DeviceWord::Com2: return 0;
    case DeviceWord::Pipe: return kDeviceUnavailable;
    case DeviceWord::None: return 0;
    case DeviceWord::Count: break;
  }
  return kBadFileMode;
}

namespace {

// Host devices that tests have put behind a word, by DeviceWord value.
const char* replacedPaths[static_cast<int>(DeviceWord::Count)] = {};

}  // namespace

// Keeps the pointer, not a copy, so the path's characters must outlive its use here.
void SetDeviceHostPath(DeviceWord word, const char* path) { replacedPaths[static_cast<int>(word)] = path; }

const char* DeviceHostPath(DeviceWord word) {
  if (const char* replaced = replacedPaths[static_cast<int>(word)]) return replaced;
  switch (word) {
    case DeviceWord::Com1: return "/dev/ttyS0";
    case DeviceWord::Com2: return "/dev/ttyS1";
    case DeviceWord::Lpt1: return "/dev/lp0";
    case DeviceWord::Lpt2: return "/dev/lp1";
    case DeviceWord::Lpt3: return "/dev/lp2";
    default: return nullptr;
  }
}

bool IsSerialPort(DeviceWord word) { return word == DeviceWord::Com1 || word == DeviceWord::Com2; }

SerialParameters ParseSerialParameters(TextView text) {
  SerialParameters parameters;
  int position = 0;
  while (position < 4) {
    size_t comma = text.find(',');
    // When no comma is left, `comma` is npos and the field is the whole rest. In "9600,,8" the
    // empty second field leaves the parity at 0, and 8 still lands on the data bits.
    TextView field = text.substr(0, comma);
    switch (position) {
      case 0: parameters.speed = SpeedOf(NumberField(field)); break;
      case 1:
        if (field.size() == 1 && std::strchr("NEO", AsciiUpper(field[0])) != nullptr)
          parameters.parity = AsciiUpper(field[0]);
        break;
      case 2: {
        long bits = NumberField(field);
        if (bits >= 5 && bits <= 8) parameters.dataBits = static_cast<int>(bits);
        break;
      }
      case 3: {
        long bits = NumberField(field);
        if (bits == 1 || bits == 2) parameters.stopBits = static_cast<int>(bits);
        break;
      }
    }
    // Counting stops at four fields, so in "9600,e,7,2,RS,CS" the text after the 2 is never looked
    // at.
    ++position;
    if (comma == TextView::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parameters;
}

void MakeRawTransfer(struct termios& settings) {
  // Each of these flags would drop, mark or change input bytes: ISTRIP cuts the eighth bit, ICRNL
  // turns CR into LF, and IXON swallows the flow control characters.
  settings.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
  settings.c_oflag &= static_cast<tcflag_t>(~OPOST);
  settings.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  // CSIZE is a field of several bits, so it is cleared before CS8 is put in.
  settings.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
  settings.c_cflag |= CS8;
  // A read waits without a time limit until at least one byte is there.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

// Must run after MakeRawTransfer, which would set the data bits back to 8 and the parity to none.
void ApplySerialParameters(struct termios& settings, const SerialParameters& parameters) {
  // CLOCAL ignores the modem control lines, and CREAD turns the receiver on.
  settings.c_cflag |= CLOCAL | CREAD;
  if (parameters.speed != 0) {
    cfsetispeed(&settings, parameters.speed);
    cfsetospeed(&settings, parameters.speed);
  }
  if (parameters.parity == 'N') settings.c_cflag &= static_cast<tcflag_t>(~PARENB);
  if (parameters.parity == 'E') {
    settings.c_cflag |= PARENB;
    settings.c_cflag &= static_cast<tcflag_t>(~PARODD);
  }
  if (parameters.parity == 'O') settings.c_cflag |= PARENB | PARODD;
  if (parameters.dataBits != 0) {
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    settings.c_cflag &= static_cast<tcflag_t>(~CSIZE);
    // The sizes 5 to 8 become the indexes 0 to 3, so 7 picks CS7. ParseSerialParameters stores no
    // other size but 0, which is passed over above.
    settings.c_cflag |= kSizes[parameters.dataBits - 5];
  }
  if (parameters.stopBits == 1) settings.c_cflag &= static_cast<tcflag_t>(~CSTOPB);
  if (parameters.stopBits == 2) settings.c_cflag |= CSTOPB;
}

namespace {

// The byte that Enter hands over: the one that ends a line in reading.
char EnterByte() { return CurrentRunSettings().lineEnds == LineEnds::Lf ? '\n' : '\r'; }

}  // namespace

void MakeKeyboardLineEntry(struct termios& settings) {
  settings.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
  if (EnterByte() == '\n') {
    settings.c_iflag |= ICRNL;  // the terminal's own line end, LF
  } else {
    // Without ICRNL, Enter arrives as CR, which line mode does not take as a line end by itself.
    // As the extra end character it completes the line and stays in the data.
    settings.c_cc[VEOL] = '\r';
  }
}

void MakeKeyboardEchoEntry(struct termios& settings) {
  settings.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
  // KeyboardRead knows this mode by ICANON and ECHO both being off.
  settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
  // With a minimum of 0 an idle keyboard could return 0 bytes, which EditLine takes as the end of
  // the input.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

namespace {

// The line the editor has taken and not yet handed out, its line end included.
char editedLine[kTextLimit + 1];
// The bytes from editedNext up to editedLength are still to be handed out; when the two are equal,
// the next read takes a new line. The buffer's extra byte holds the line end after a full line.
size_t editedLength = 0;
size_t editedNext = 0;

// Takes one line from the keyboard into editedLine; false at the end of the
// input (nothing typed before it), with errno set when the read failed.
bool EditLine(int fd, const struct termios& settings, bool& failed) {
  const cc_t erase = settings.c_cc[VERASE];
  const cc_t kill = settings.c_cc[VKILL];
  const cc_t end = settings.c_cc[VEOF];
  editedLength = 0;
  editedNext = 0;
  failed = false;
  for (;;) {
    unsigned char key = 0;
    ssize_t n = HostRead(fd, &key, 1);
    // A signal only interrupts the wait; the keys typed so far stay in the line.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      return false;
    }
    // _POSIX_VDISABLE marks a key that is switched off, so a typed byte of that value must not
    // count as the end-of-file key.
    if (n == 0 || (key == end && end != _POSIX_VDISABLE)) {
      // The end of the input: a line begun is handed over without its end.
      return editedLength > 0;
    }
    if (key == '\r' || key == '\n') {
      ScreenLineEnd();
      editedLine[editedLength++] = EnterByte();
      return true;
    }
    if (key == erase || key == 0x7F || key == 0x08) {
      // On an empty line nothing is drawn, so the cursor does not move left of where the entry
      // began.
      if (editedLength > 0) {
        --editedLength;
        ScreenWrite("\x1d \x1d");  // left, a blank over the glyph, left again
      }
      continue;
    }
    if (key == kill && kill != _POSIX_VDISABLE) {
      for (; editedLength > 0; --editedLength) ScreenWrite("\x1d \x1d");
      continue;
    }
    // This test follows those for the editing keys, so a full line can still be ended, shortened
    // or killed.
    if (editedLength >= static_cast<size_t>(kTextLimit)) {
      Beep();
      continue;
    }
    editedLine[editedLength++] = static_cast<char>(key);
    char shown = static_cast<char>(key);
    ScreenWrite(TextView(&shown, 1));
  }
}

}  // namespace

ssize_t KeyboardRead(int fd, char* buffer, size_t count) {
  if (count == 0) return 0;
  if (editedNext == editedLength) {
    struct termios settings;
    bool edited = ConsoleTerminalIs(fd) && HostGetTerminal(fd, &settings) == 0 &&
                  (settings.c_lflag & (ICANON | ECHO)) == 0;
    // Pipes, files, other terminals and a console terminal in line mode are read directly,
    // bypassing the buffer.
    if (!edited) return HostRead(fd, buffer, count);
    bool failed = false;
    if (!EditLine(fd, settings, failed)) return failed ? -1 : 0;
  }
  // With "abc" and its line end waiting, a count of 3 copies three bytes, and the next call gets
  // the last one without touching the terminal.
  size_t take = editedLength - editedNext < count ? editedLength - editedNext : count;
  std::memcpy(buffer, editedLine + editedNext, take);
  editedNext += take;
  return static_cast<ssize_t>(take);
}
