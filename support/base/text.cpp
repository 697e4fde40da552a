/*
 * Selects, searches, joins and copies byte strings. The selecting functions return views into
 * their argument, whose bytes must outlive the result. New texts go through MakeText and growing
 * ones through AppendText; these two enforce the length limit and turn a failed allocation into a
 * raised error.
 */
#include "support/base/text.h"

#include <cstring>
#include <new>

#include "support/base/ascii.h"
#include "support/base/errors.h"

int TextLength(TextView t) { return static_cast<int>(t.size()); }

TextView LeftPart(TextView t, int n) {
  if (n < 0) RaiseError(kIllegalFunctionCall);
  return t.substr(0, static_cast<size_t>(n));
}

TextView RightPart(TextView t, int n) {
  if (n < 0) RaiseError(kIllegalFunctionCall);
  size_t count = static_cast<size_t>(n);
  // Without this return, t.size() - count could wrap around, being unsigned.
  if (count >= t.size()) return t;
  return t.substr(t.size() - count);
}

TextView MidPart(TextView t, int start, int n) {
  if (n < 0 || start < 1) RaiseError(kIllegalFunctionCall);
  size_t from = static_cast<size_t>(start) - 1;
  // substr throws for a position past the end, so such a start gives an empty view here.
  if (from >= t.size()) return TextView();
  return t.substr(from, static_cast<size_t>(n));
}

int FindText(TextView t, TextView p) {
  if (t.empty()) return 0;
  if (p.empty()) return 1;
  if (p.size() > t.size()) return 0;
  // memmem is the C library's substring search: much faster than a naive
  // scan on long lines with several filters.
  const void* hit = memmem(t.data(), t.size(), p.data(), p.size());
  if (hit == nullptr) return 0;
  // The pointer distance counts from 0: "B" in "AB" is at distance 1, giving 2.
  return static_cast<int>(static_cast<const char*>(hit) - t.data()) + 1;
}

Text UpperCase(TextView t) {
  Text out = MakeText(t);
  for (char& c : out) {
    c = AsciiUpper(c);
  }
  return out;
}

void AppendText(Text& a, TextView b) {
  if (a.size() + b.size() > static_cast<size_t>(kTextLimit)) RaiseError(kIllegalFunctionCall);
  try {
    a.append(b);
  } catch (const std::bad_alloc&) {
    RaiseError(kOutOfStringSpace);
  }
}

Text JoinText(TextView a, TextView b) {
  Text out = MakeText(a);
  AppendText(out, b);
  return out;
}

bool SameText(TextView a, TextView b) { return a == b; }

Text MakeText(TextView bytes) {
  if (bytes.size() > static_cast<size_t>(kTextLimit)) RaiseError(kIllegalFunctionCall);
  try {
    return Text(bytes);
  } catch (const std::bad_alloc&) {
    RaiseError(kOutOfStringSpace);
  }
}
