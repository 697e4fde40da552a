// Test code only: the run-wide settings set for the life of one object (a
// test, or a part of one) and the earlier ones put back when it goes.
#pragma once

#include "support/base/run_settings.h"

class ScopedLineEnds {
 public:
  explicit ScopedLineEnds(LineEnds lineEnds) : saved_(CurrentRunSettings()) {
    RunSettings settings = saved_;
    settings.lineEnds = lineEnds;
    SetRunSettings(settings);
  }
  ~ScopedLineEnds() { SetRunSettings(saved_); }
  ScopedLineEnds(const ScopedLineEnds&) = delete;
  ScopedLineEnds& operator=(const ScopedLineEnds&) = delete;

 private:
  RunSettings saved_;
};
