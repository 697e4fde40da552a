// ShowBanner: the boxed logo, program name, version and argument at the top of the screen.
#pragma once

#include "support/text.h"

void ShowBanner(int row, int col, TextView programName, TextView versionText, TextView argument);
