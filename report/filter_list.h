// The filter list of a reduction run: the exclusion filters in four columns
// from row 9, behind the heading "Filters:".
#pragma once

// Lists filters[0 .. filterCount - 1] of the run, four to a row at columns
// 16, 30, 44 and 58. With no filters the cursor stays behind the heading.
void ShowFilters();
