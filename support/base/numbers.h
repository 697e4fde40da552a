// Numbers: parsing, rounding, the printed number form and checked real
// arithmetic. Real intermediates carry 64-bit significands (long double);
// results are stored as float (single) or double as the logic says.
#pragma once

#include <cstdint>

#include "support/base/text.h"

// The value of the number written at the start of t: decimal form (blanks
// skipped anywhere, 18 significant digits, exponent E or D) or radix form
// (&H hexadecimal, &O or a bare & octal). 6 when the magnitude is not below
// the largest double; 13 for a "%" or "&" type mark the number does not satisfy.
double ParseNumber(TextView t);

// The nearest 16-bit integer, ties to even; 6 outside -32768..32767 or for NaN.
int16_t RoundToInt(long double x);

// The printed form: a blank or "-", the magnitude, one blank. Integers as
// their digits; singles with at most 7 significant digits, in fixed or
// exponent notation. A single that is not finite raises 6.
Text NumberText(int16_t x);
Text NumberText(int32_t x);
Text NumberText(int64_t x);
Text NumberText(float x);

// Checked real division: a nonzero value over zero raises 11; 0/0, inf/inf
// and any other invalid operation raise 6; an infinite result raises 6.
long double RealDivide(long double numerator, long double denominator);
