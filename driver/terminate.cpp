#include "driver/terminate.h"

#include "driver/run_state.h"
#include "support/errors.h"

// Placeholder until the error log lands: ends with the code.
void Terminate() { ExitProgram(Run().ErrorCode); }
