// Text values: byte strings of 0 to 32767 bytes in code page 437, and the
// text operations the program's logic is written in. Positions count from 1.
//
// `Text` owns its bytes; `TextView` is a view of one. Operations that only
// select part of a text (LeftPart, RightPart, MidPart) return views of their
// argument, so a hot loop can work on a reused buffer without allocating.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using Text = std::string;
using TextView = std::string_view;

// The longest text value.
constexpr int kTextLimit = 32767;

// The number of bytes of t.
int TextLength(TextView t);

// The first n bytes of t (all of t when n >= its length); n < 0 raises
// kIllegalFunctionCall.
TextView LeftPart(TextView t, int n);

// The last n bytes of t (all of t when n >= its length); n < 0 raises
// kIllegalFunctionCall.
TextView RightPart(TextView t, int n);

// At most n bytes of t from position start on; n < 0 or start < 1
// raises kIllegalFunctionCall.
TextView MidPart(TextView t, int start, int n);

// Position of the first occurrence of p in t, 0 when none. An empty t gives
// 0; an empty p in a non-empty t gives 1.
int FindText(TextView t, TextView p);

// t with a-z raised to A-Z; every other byte unchanged.
Text UpperCase(TextView t);

// a followed by b; a result longer than kTextLimit raises kIllegalFunctionCall.
Text JoinText(TextView a, TextView b);

// In-place form of JoinText for reused buffers: appends b to a, with the
// same length check (kIllegalFunctionCall) and no change to a when it fails.
void AppendText(Text& a, TextView b);

// True when a and b hold the same bytes.
bool SameText(TextView a, TextView b);

// A text value from raw bytes, length-checked (kIllegalFunctionCall above
// kTextLimit).
Text MakeText(TextView bytes);
