// Unit-test helper: runs a piece of code with the error trap armed and tells
// which error number it raised (0 for none). Test code only.
#pragma once

#include <cstdint>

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
