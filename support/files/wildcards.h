// DOS wildcard matching of one expanded name component ("NAME.EXT").
#pragma once

#include "support/base/text.h"

// True when `name` (an expanded component, upper case) matches `pattern`.
// The name field (before the dot) and the extension are matched apart:
// "?" matches one character or the end of its field, "*" matches the rest
// of its field, any other character matches itself.
bool MatchesWildcard(TextView pattern, TextView name);
