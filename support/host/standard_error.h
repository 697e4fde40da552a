// Lines on standard error, in the form of every Unix tool:
// "<name>: <subject>: <text>" or "<name>: <text>", ended by LF. They are
// for the person or the script that started the run, beside the screen and
// the files, and never change what those receive. The program registers its
// name once (SetStandardErrorName); a failed write is ignored, as there is
// nowhere left to tell of it.
//
// A line written at once onto the terminal the console draws on would land
// inside the drawn screen. The console, which lies above this layer,
// registers hooks (SetStandardErrorHooks) that take such lines instead: it
// keeps them for the end of the run and shows a wait on its screen while
// the wait lasts.
#pragma once

#include <string_view>

void SetStandardErrorName(std::string_view name);

// Writes one line; an empty subject is left out with its ": ", and a
// subject that ends with ":" (a device word) is followed by the blank alone.
void SayOnStandardError(std::string_view subject, std::string_view text);

// Writes one line that tells of a wait now under way (for a lock), as
// SayOnStandardError does; EndWaitOnStandardError says that it is over.
void SayWaitOnStandardError(std::string_view subject, std::string_view text);
void EndWaitOnStandardError();

struct StandardErrorHooks {
  // Takes `line` (its LF included) instead of standard error, or returns
  // false to let it go out at once. `wait`: the line tells of a wait under
  // way.
  bool (*take)(std::string_view line, bool wait) = nullptr;
  // The wait last told of is over.
  void (*waitOver)() = nullptr;
};

// Registered once by the console at its start; hooks of nullptr let every
// line go out at once.
void SetStandardErrorHooks(const StandardErrorHooks& hooks);
