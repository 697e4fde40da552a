// The counts of a reduction run that the report shows and logs: the lines
// and bytes of the input listing read and of the output listing written.
#pragma once

#include <cstdint>

struct ListingCounts {
  int64_t inLines = 0;
  int64_t inBytes = 0;
  int64_t outLines = 0;
  int64_t outBytes = 0;
};
