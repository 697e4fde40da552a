/*
 * Keeps the run's single record, built on first use, and empties its tables in place.
 */
#include "program/run_state.h"

RunState& TheRunState() {
  static RunState state;
  return state;
}

void ClearTables(RunState& state) {
  for (Text& slot : state.filters) slot.clear();
  for (Text& slot : state.strips) slot.clear();
  state.stripLengths.fill(0);
  state.filterCount = 0;
  state.stripCount = 0;
}
