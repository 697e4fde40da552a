// Test code only: the termination line a failed run writes to a redirected
// standard output, for the end-to-end tests and the terminate unit test.
#pragma once

#include <string>

namespace termination {

// The text from column 23 of its row: the number form of the code has a
// blank on each side, then the line end (CR LF; LF under Unix line ends).
inline std::string Text(int code, const char* lineEnd = "\r\n") {
  return "Program Termination Error Code:  " + std::to_string(code) + " " + lineEnd;
}

// The whole line at the start of a row: PrintTab(23) writes 22 blanks, and
// the bell follows.
inline std::string Line(int code) { return std::string(22, ' ') + Text(code) + "\a"; }

}  // namespace termination
