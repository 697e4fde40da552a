#include "report/filter_list.h"

#include "driver/run_state.h"
#include "support/console.h"
#include "support/print.h"

void ShowFilters() {
  const RunState& run = Run();
  SetColour(14, 0);
  MoveCursor(9, 7);
  PrintItem("Filters:");
  SetColour(7, 0);
  // Four to a row; the slots behind the last filter are empty, so a short
  // last row shows blanks in their place.
  for (int i = 0; i <= run.filterCount - 1; i += 4) {
    PrintTab(16);
    PrintItem(run.filters[i]);
    PrintTab(30);
    PrintItem(run.filters[i + 1]);
    PrintTab(44);
    PrintItem(run.filters[i + 2]);
    PrintTab(58);
    PrintItem(run.filters[i + 3]);
    PrintEnd();
  }
}
