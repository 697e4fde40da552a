// Lines on standard error, in the form of every Unix tool:
// "<name>: <subject>: <text>" or "<name>: <text>", ended by LF. They are
// for the person or the script that started the run, beside the screen and
// the files, and never change what those receive. The program registers its
// name once (SetStandardErrorName); a failed write is ignored, as there is
// nowhere left to tell of it.
#pragma once

#include <string_view>

void SetStandardErrorName(std::string_view name);

// Writes one line; an empty subject is left out with its ": ".
void SayOnStandardError(std::string_view subject, std::string_view text);
