#include "reduce/reduce_listing.h"

#include "support/errors.h"

// Placeholder until reduction mode lands.
void ReduceListing(TextView) { RaiseError(73); }
