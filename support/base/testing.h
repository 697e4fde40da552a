// Unit-test helpers: run a piece of code with the error trap armed and tell
// which error number it raised (0 for none), and which file it named. Test
// code only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/base/errors.h"

template <typename Body>
uint16_t RaisedBy(Body body) {
  SetErrorTrap();
  try {
    body();
  } catch (const TrappedError& error) {
    ResumeAfterError();
    return error.number;
  }
  return 0;
}

// The error a piece of code raised (0 for none) and the name of the file
// the error concerned ("" for none), as the handler finds them.
struct RaisedError {
  uint16_t number = 0;
  std::string file;
};

template <typename Body>
RaisedError RaisedAbout(Body body) {
  SetErrorTrap();
  try {
    body();
  } catch (const TrappedError& error) {
    RaisedError raised{error.number, std::string(ErrorFile())};
    ResumeAfterError();
    return raised;
  }
  return RaisedError{};
}

// Bytes for a failure message, with CR, LF and NUL shown as \r, \n, \0.
inline std::string ShownLineBytes(std::string_view bytes) {
  std::string shown;
  for (char c : bytes) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}
