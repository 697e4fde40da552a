/*
 * Sends output bytes straight to descriptor 1 and keeps no screen state, so colour and cursor
 * calls do nothing and every query returns a constant.
 */
#include "support/console.h"

#include <unistd.h>

#include "support/errors.h"

// Placeholder until the console lands: redirected output only.
void StartConsole() {}
void SetColour(std::optional<int>, std::optional<int>) {}
void MoveCursor(std::optional<int>, std::optional<int>) {}
int CursorRow() { return 24; }
void ClearScreen() {}
void Beep() { ssize_t n = write(1, "\a", 1); (void)n; }
int ScreenPosition() { return 0; }
int ScreenWidth() { return kScreenWidth; }
void ScreenWrite(TextView bytes) { ssize_t n = write(1, bytes.data(), bytes.size()); (void)n; }
void ScreenLineEnd() { ssize_t n = write(1, "\r\n", 2); (void)n; }
void LeaveConsoleForReport() {}
void FinishConsole() {}
// Every position reads as a space (32) in attribute 7, matching CurrentAttribute, whatever was
// written before.
ScreenCell CellAt(int, int) { return ScreenCell{32, 7}; }
int CursorColumn() { return 1; }
uint8_t CurrentAttribute() { return 7; }
bool ConsoleRedirected() { return true; }
void ResetConsole(int, bool) {}
