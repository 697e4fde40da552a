// Line reduction rules: whether one input line is passed on as a separator,
// dropped, or kept, and how a kept line is cut to the two column spans and
// cleared of the strip strings. Reads the configuration from RunState.
#pragma once

#include "support/base/text.h"

// What becomes of one input line.
enum class LineVerdict {
  Separator,  // a changed separator line: written unchanged, not counted as output
  Drop,       // written nowhere
  Keep,       // the reduced text is written and counted
};

// Makes the filter table of the run-wide record ready for ClassifyAndReduce:
// called once the configuration is loaded, and again whenever the table
// changes. Lines are then searched on their own until SearchAhead.
void PrepareLineRules();

// Lets the filter search go through the unread bytes of input `number` a
// span at a time ahead of the lines (support/files/files.h PeekUnread) and answer
// for each line read from it by a look-up; 0 searches every line on its
// own. The answers are the same either way.
void SearchAhead(int number);

// Classifies `line` (a separator line becomes the new lastSeparator). For a
// kept line `reduced` is set to the reduced text, in a buffer of the line
// rules that the next kept line reuses; otherwise `reduced` is untouched. A
// span start below 1 raises 5 on a kept line, as does a reduced text past
// the text-value limit.
LineVerdict ClassifyAndReduce(TextView line, TextView& reduced);

// Cuts the first occurrence of each of strips[0..count-1] out of `text`, in
// table order, each working on what the ones before it left.
void StripMarkers(Text& text, int count);
