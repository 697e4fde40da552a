// Test code only: the strip rule of the line rules on its own, for any count
// of strip strings. Defined with the line rules (reduce/line_rules.cpp);
// the program strips kept lines inside ClassifyAndReduce.
#pragma once

#include "reduce/line_rules.h"
#include "support/base/text.h"

// Cuts the first occurrence of each of rules.strips[0..count-1] out of
// `text`, in table order, each working on what the ones before it left.
void StripMarkers(const LineRules& rules, Text& text, int count);
