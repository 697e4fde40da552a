// The run-log record: three lines appended to the run log after every
// reduction run whose log setting is not "NONE".
#pragma once

#include "report/listing_counts.h"
#include "support/base/text.h"

// Appends "===" date " @ " time, then the input and the output listing with
// their line and byte counts, to `logName` (file 4), and closes it.
void AppendRunLog(TextView inName, TextView outName, TextView logName, const ListingCounts& counts);
