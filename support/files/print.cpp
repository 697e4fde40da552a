#include "support/files/print.h"

#include "support/base/errors.h"
#include "support/base/numbers.h"
#include "support/console/console.h"
#include "support/files/files.h"

namespace {

// The channel of the list in progress: the screen (number 0) or a file,
// whose record is looked up once, when the list starts. There is one list
// at a time, on the main thread: a list is one statement of the program.
struct PrintChannel {
  int number = 0;
  FileRecord* file = nullptr;
};

PrintChannel current;

// The channel's position, width, bytes and line end: the screen's or a file's.
int ChannelPosition() { return current.number == 0 ? ScreenPosition() : FileLinePosition(*current.file); }
int ChannelWidth() { return current.number == 0 ? ScreenWidth() : kFileWidth; }
void ChannelWrite(TextView bytes) {
  if (current.number == 0) {
    ScreenWrite(bytes);
  } else {
    FileWriteBytes(*current.file, bytes);
  }
}
void ChannelLineEnd() {
  if (current.number == 0) {
    ScreenLineEnd();
  } else {
    FileLineEnd(*current.file);
  }
}

// The fit rule for an item of length `length` on the current channel: a
// line end first when it does not fit the rest of a line narrower than 255.
void FitItem(int length) {
  int width = ChannelWidth();
  if (width == kFileWidth) return;
  int position = ChannelPosition();
  if (position > 0 && (length >= 256 || position > width || length > width - position)) ChannelLineEnd();
}

template <typename Number>
void PrintNumber(Number number) {
  Text text = NumberText(number);
  PrintItem(TextView(text));
}

}  // namespace

void PrintTo(int number) { current = PrintChannel{number, &PrintTarget(number)}; }

void PrintItem(TextView text) {
  if (current.number != 0) {
    // Files have width 255: the fit rule never applies.
    FileWriteBytes(*current.file, text);
    return;
  }
  FitItem(static_cast<int>(text.size()));
  ChannelWrite(text);
}

void PrintItem(int16_t number) { PrintNumber(number); }
void PrintItem(int32_t number) { PrintNumber(number); }
void PrintItem(int64_t number) { PrintNumber(number); }

void PrintTab(int n) {
  int width = ChannelWidth();
  int target = ((n < 1 ? 1 : n) - 1) % width;
  int position = ChannelPosition();
  if (position > target) {
    ChannelLineEnd();
    position = 0;
  }
  if (target > position) ChannelWrite(Text(static_cast<size_t>(target - position), ' '));
}

void PrintEnd() {
  ChannelLineEnd();
  current = PrintChannel();
}

void AbandonPrintList() { current = PrintChannel(); }

namespace {
// Every raise drops the list in progress, wherever the print list is linked in.
[[maybe_unused]] const bool kAbandonRegistered = (SetAbandonHook(AbandonPrintList), true);
}  // namespace
