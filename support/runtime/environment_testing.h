// Test code only: the forming of the command tail from a raw command line
// (what CommandTail applies to the joined arguments). Defined with the
// environment (support/runtime/environment.cpp); the program never calls it.
#pragma once

#include "support/base/text.h"

Text TailFromCommandLine(TextView line);
