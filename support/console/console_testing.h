// Test code only: the console's entry points for tests and test programs,
// inspection of the grid and a fresh console. Defined with the console
// (support/console/console_grid.cpp); the program never calls them.
#pragma once

#include <cstdint>

#include "support/console/console.h"

ScreenCell CellAt(int row, int column);
int ConsoleRow();    // the cursor's own row, 1..25 (not advanced while a wrap is pending)
int CursorColumn();  // 1..81; 81 while a wrap is pending
uint8_t CurrentAttribute();

// A fresh console that draws to file descriptor `fd`, as a terminal view
// (`terminal` true) or as redirected output.
void ResetConsole(int fd, bool terminal);
