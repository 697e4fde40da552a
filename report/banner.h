// The banner both modes start with: a double-lined box holding a tall
// integral sign, the three logo words, and the program's file name, version
// and argument.
#pragma once

#include "support/base/text.h"

// Clears the screen and draws the banner with the box's top-left corner at
// (row, col); leaves the cursor at row + 7, column 7.
void ShowBanner(int row, int col, TextView programName, TextView versionText, TextView argument);
