// ReduceListing: reduction mode from start to end.
#pragma once

#include "support/base/text.h"

// Runs the reduction described by the configuration file `tail` (joined
// behind the PLN prefix). Returns when the run is complete.
void ReduceListing(TextView tail);
