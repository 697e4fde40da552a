// The purge's loop on worker threads, for a large target: the lines of
// input `from` that do not hold the pattern are written to output `to`, the
// same bytes as PurgePattern writes them one by one.
#pragma once

#include "purge/fold_search.h"

// A line too long for a text value raises kIllegalFunctionCall once the
// lines before it are written, as ReadLine does.
void PurgeInPieces(int from, int to, const UpperPattern& pattern);
