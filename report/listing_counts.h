// The counts of a reduction run that the report shows and logs: the lines
// and bytes of the input listing read and of the output listing written.
// Line ends are not counted.
#pragma once

#include <cstdint>

struct ListingCounts {
  int64_t InLines = 0;
  int64_t InBytes = 0;
  int64_t OutLines = 0;
  int64_t OutBytes = 0;
};
