// PurgePattern: purge mode, which rewrites a file without the lines holding
// a pattern and keeps the old contents as a ".BAK" backup.
#pragma once

#include "support/base/text.h"

// `tail` is the command tail, `blankPos` the position of its first blank.
void PurgePattern(TextView tail, int blankPos);
