// ParseNumber never returns a value for a text it should refuse, and the
// values it returns agree with the C library's conversion of the same digits.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/errors.h"
#include "support/numbers.h"

namespace {

void Check(bool condition, const char* what, const std::string& text) {
  if (!condition) {
    fprintf(stderr, "ParseNumber: %s for \"%s\"\n", what, text.c_str());
    abort();
  }
}

bool Skipped(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// What a plain reading of a decimal number says about the text: the digits
// without blanks, whether it is written as a whole number, and the type mark.
struct Reading {
  bool simple = false;  // the text has the shape this reading understands
  std::string compact;  // sign, digits, point and exponent without blanks
  bool whole = false;
  int significant = 0;  // mantissa digits after leading zeros
  char mark = 0;
};

Reading Read(const std::string& text) {
  Reading r;
  // Leading blanks, tabs and line feeds are skipped without limit; the
  // 255-character window starts behind them.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  if (i < text.size() && text[i] == '&') return r;
  size_t n = std::min(text.size(), i + 255);
  auto next = [&]() {
    while (i < n && Skipped(text[i])) ++i;
    return i < n ? text[i] : '\0';
  };
  char c = next();
  if (c == '+' || c == '-') {
    r.compact.push_back(c);
    ++i;
    c = next();
  }
  int digits = 0;
  bool point = false, leading = true;
  while (Digit(c) || (c == '.' && !point)) {
    if (c == '.') {
      point = true;
    } else {
      ++digits;
      if (c != '0') leading = false;
      if (!leading) ++r.significant;
    }
    r.compact.push_back(c);
    ++i;
    c = next();
  }
  if (digits == 0) return r;
  bool exponent = false;
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    exponent = true;
    std::string part = "E";
    ++i;
    c = next();
    if (c == '+' || c == '-') {
      part.push_back(c);
      ++i;
      c = next();
    }
    int expDigits = 0;
    while (Digit(c)) {
      part.push_back(c);
      ++expDigits;
      ++i;
      c = next();
    }
    if (expDigits == 0 || expDigits > 6) return r;
    r.compact += part;
  }
  r.whole = !point && !exponent;
  r.mark = c;
  r.simple = true;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  double value = 0;
  uint16_t error = 0;
  SetErrorTrap();
  try {
    value = ParseNumber(text);
  } catch (const TrappedError& raised) {
    ContinueAt();
    error = raised.number;
  }
  Check(error == 0 || error == 6 || error == 13, "unexpected error number", text);
  if (error == 0) Check(std::isfinite(value) && std::fabs(value) < DBL_MAX, "value out of range", text);

  Reading r = Read(text);
  if (!r.simple) return 0;
  long double exact = strtold(r.compact.c_str(), nullptr);
  bool huge = std::fabs(exact) >= DBL_MAX;
  if (r.significant <= 18 && !huge) {
    if (r.mark == '%') {
      bool fits = r.whole && exact >= -32768 && exact <= 32767;
      Check(fits ? error == 0 : error == 13, "% mark accepted or refused wrongly", text);
    }
    if (r.mark == '&') {
      bool fits = r.whole && exact >= -2147483648.0L && exact <= 2147483647.0L;
      Check(fits ? error == 0 : error == 13, "& mark accepted or refused wrongly", text);
    }
  }
  if (r.significant <= 17 && error == 0 && !huge && std::fabs(exact) > DBL_MIN) {
    double expected = static_cast<double>(exact);
    Check(std::fabs(value - expected) <= std::fabs(expected) * 4 * DBL_EPSILON, "value differs", text);
  }
  if (r.significant <= 17 && std::fabs(exact) > DBL_MAX * 1.01L && r.mark != '%' && r.mark != '&') {
    Check(error == 6, "overflow not raised", text);
  }
  return 0;
}
