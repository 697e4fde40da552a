// ParseNumber never returns a value for a text it should refuse, and the
// values it returns agree with the C library's conversion of the same digits
// (decimal form) or with a plain accumulation of the digits (radix form).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/base/errors.h"
#include "support/base/numbers.h"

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
    // A letter without digits is the exponent 0.
    if (expDigits > 6) return r;
    if (expDigits == 0) part += "0";
    r.compact += part;
  }
  r.whole = !point && !exponent;
  r.mark = c;
  r.simple = true;
  return r;
}

// The radix form without a sign: "&H" hexadecimal, "&O" or "&" octal. Only
// texts whose digits fit 32 bits unsigned are read.
struct RadixReading {
  bool simple = false;
  long long value = 0;  // as returned: 16-bit pattern for 0..65535 without an "&" mark
  char mark = 0;
};

RadixReading ReadRadix(const std::string& text) {
  RadixReading r;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  if (i == text.size() || text[i] != '&') return r;
  ++i;
  int radix = 8;
  if (i < text.size() && (text[i] == 'H' || text[i] == 'h')) {
    radix = 16;
    ++i;
  } else if (i < text.size() && (text[i] == 'O' || text[i] == 'o')) {
    ++i;
  }
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return r;
  unsigned long long accumulated = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0 || digit >= radix) break;
    accumulated = accumulated * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    if (accumulated > 0xFFFFFFFFull) return r;
  }
  r.mark = i < text.size() ? text[i] : '\0';
  if (accumulated <= 65535 && r.mark != '&') {
    r.value = accumulated >= 32768 ? static_cast<long long>(accumulated) - 65536 : static_cast<long long>(accumulated);
  } else {
    r.value = accumulated >= 0x80000000ull ? static_cast<long long>(accumulated) - 0x100000000ll
                                           : static_cast<long long>(accumulated);
  }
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
    ResumeAfterError();
    error = raised.number;
  }
  Check(error == 0 || error == 6 || error == 13, "unexpected error number", text);
  if (error == 0) Check(std::isfinite(value) && std::fabs(value) < DBL_MAX, "value out of range", text);

  RadixReading radix = ReadRadix(text);
  if (radix.simple) {
    bool refused = radix.mark == '%' && (radix.value < -32768 || radix.value > 32767);
    Check(refused ? error == 13 : error == 0, "radix type mark accepted or refused wrongly", text);
    if (error == 0) Check(value == static_cast<double>(radix.value), "radix value differs", text);
    return 0;
  }

  Reading r = Read(text);
  if (!r.simple) return 0;
  // A mantissa without a digit other than 0 is 0, never -0.
  if (error == 0 && r.significant == 0) Check(value == 0 && !std::signbit(value), "zero mantissa not 0", text);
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
