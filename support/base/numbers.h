// Numbers: parsing, rounding, the printed number form and checked real
// arithmetic. Real intermediates carry 64-bit significands (long double);
// results are stored as float (single) or double as the logic says.
#pragma once

#include <cstdint>

#include "support/base/text.h"

// The value of the number written at the start of t: decimal form (blanks
// skipped anywhere, 18 significant digits, exponent E or D) or radix form (&H
// hexadecimal, &O or a bare & octal). kOverflow when the magnitude is not below
// the largest double; kTypeMismatch for a "%" or "&" type mark the number does
// not satisfy.
double ParseNumber(TextView t);

// The nearest 16-bit integer, ties to even; kOverflow outside -32768..32767 or
// for NaN.
int16_t RoundToInt(long double x);

// The printed form: a blank or "-", the magnitude, one blank. Integers as
// their digits; singles with at most 7 significant digits, in fixed or
// exponent notation. A single that is not finite raises kOverflow.
Text NumberText(int16_t x);
Text NumberText(int32_t x);
Text NumberText(int64_t x);
Text NumberText(float x);

// Checked real division: a nonzero value over zero raises kDivisionByZero;
// 0/0, inf/inf and any other invalid operation raise kOverflow, as does an
// infinite result.
long double RealDivide(long double numerator, long double denominator);
