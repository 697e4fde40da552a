// The configuration file of reduction mode: seven positional settings, then
// "#" exclusion filters and "@" strip strings, read into RunState.
#pragma once

#include "support/base/text.h"

// Reads the configuration `fileName` (prefix already joined) as file 1 into
// the settings, names, spans and tables of RunState, and closes it. A 20th
// filter or strip string ends the run with kTooManyEntries, a negative span
// length or a span start of 0 with kBadSpans; the file service's and number
// errors are raised.
void LoadConfiguration(TextView fileName);
