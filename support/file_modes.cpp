#include "support/errors.h"
#include "support/files.h"

// Placeholder until the file service lands.
void OpenFileLike(TextView, int, TextView) { RaiseError(73); }
