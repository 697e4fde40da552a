#include "report/banner.h"

#include "support/errors.h"

// Placeholder until the banner lands.
void ShowBanner(int, int, TextView, TextView, TextView) { RaiseError(73); }
