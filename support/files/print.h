// The print list: the one way texts and numbers are written, item after
// item, to the screen or to a file.
//
//   PrintTo(3); PrintItem(line); PrintEnd();     // one line to file 3
//   PrintTab(16); PrintItem(name);               // screen, no line end yet
//
// A list goes to the screen unless it begins with PrintTo; PrintEnd writes
// the channel's line end and makes the screen the channel again.
#pragma once

#include <cstdint>

#include "support/base/text.h"

// Selects file `number` for the current list: kBadFileNameOrNumber when it is
// not open (or outside 1..255), kBadFileMode when it is open for input.
void PrintTo(int number);

// Writes an item after the fit rule (a line end first when it does not fit
// the rest of the line on a channel narrower than 255).
void PrintItem(TextView text);
inline void PrintItem(const char* text) { PrintItem(TextView(text)); }
void PrintItem(int16_t number);
void PrintItem(int32_t number);
void PrintItem(int64_t number);

// Moves to column n (1-based; below 1 counts as 1) with blanks, after a
// line end when the position is already past it.
void PrintTab(int n);

// Writes the channel's line end and closes the list.
void PrintEnd();

// Drops the current list's file selection without writing anything; used
// when an error abandons the statement in progress.
void AbandonPrintList();
