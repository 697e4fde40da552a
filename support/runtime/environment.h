// Texts from outside the program: the command tail and environment values.
#pragma once

#include "support/base/text.h"

// Records the program's arguments; StartRun calls it once.
void SetCommandLine(int argc, char** argv);

// The command tail: the arguments joined with single blanks, leading blanks
// dropped, ended before the first CR or NUL, a-z raised to A-Z.
Text CommandTail();

// The value of the first environment entry "name=value" whose name matches
// exactly (case matters); empty when there is none. An empty name or one
// holding a blank or "=" raises kIllegalFunctionCall.
Text EnvironmentValue(TextView name);
