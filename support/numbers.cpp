/*
 * Every conversion, rounding and division routine here raises error 73 whatever its argument, so
 * no caller ever receives a value from them.
 */
#include "support/numbers.h"

#include "support/errors.h"

// Placeholder until the number routines land.
double ParseNumber(TextView) { RaiseError(73); }
int16_t RoundToInt(long double) { RaiseError(73); }
Text NumberText(int16_t) { RaiseError(73); }
Text NumberText(int32_t) { RaiseError(73); }
Text NumberText(int64_t) { RaiseError(73); }
Text NumberText(float) { RaiseError(73); }
long double RealDivide(long double, long double) { RaiseError(73); }
float ToSingle(long double) { RaiseError(73); }
