#include "purge/purge_pattern.h"

#include "support/errors.h"

// Placeholder until purge mode lands.
void PurgePattern(TextView, int) { RaiseError(73); }
