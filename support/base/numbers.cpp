#include "support/base/numbers.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/base/ascii.h"
#include "support/base/errors.h"

namespace {

// At most this many characters of a decimal number are examined.
constexpr size_t kDecimalWindow = 255;
// Significant mantissa digits kept; later digits only move the point.
constexpr int kMantissaDigits = 18;
// Exponent digits are accumulated up to this bound: any larger exponent
// already overflows or underflows every real.
constexpr long kExponentBound = 100000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number over a window of text in which blanks, tabs, line
// feeds and carriage returns do not count.
struct DecimalReader {
  TextView text;
  size_t at = 0;

  // The next character that counts, or '\0' at the end (NUL cannot continue
  // a number either, so it serves as the end mark).
  char Peek() {
    while (at < text.size()) {
      char c = text[at];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
      ++at;
    }
    return '\0';
  }
  void Take() { ++at; }
};

// The type mark after a number: "!" and "#" pass; "%" and "&" demand a whole
// number in their range (kTypeMismatch otherwise); anything else is no mark.
void CheckTypeMark(char mark, bool wholeNumber, long double value) {
  if (mark == '%') {
    if (!wholeNumber || value < -32768.0L || value > 32767.0L) RaiseError(kTypeMismatch);
  } else if (mark == '&') {
    if (!wholeNumber || value < -2147483648.0L || value > 2147483647.0L) RaiseError(kTypeMismatch);
  }
}

double ParseRadix(TextView t) {
  // t starts at the "&".
  size_t at = 1;
  int radix = 8;
  if (at < t.size() && AsciiUpper(t[at]) == 'H') {
    radix = 16;
    ++at;
  } else if (at < t.size() && AsciiUpper(t[at]) == 'O') {
    ++at;
  }
  bool negative = false;
  if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    negative = t[at] == '-';
    ++at;
  }
  // 32-bit accumulation; digits past 32 bits wrap around.
  uint32_t accumulated = 0;
  for (; at < t.size(); ++at) {
    char c = AsciiUpper(t[at]);
    int digit;
    if (c >= '0' && c <= '7') {
      digit = c - '0';
    } else if (radix == 16 && (c == '8' || c == '9')) {
      digit = c - '0';
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    accumulated = accumulated * static_cast<uint32_t>(radix) + static_cast<uint32_t>(digit);
  }
  // A sign applies to the accumulated value, before the 16-bit reading below.
  if (negative) accumulated = 0u - accumulated;
  int64_t value = static_cast<int32_t>(accumulated);
  char mark = at < t.size() ? t[at] : '\0';
  // Without an "&" mark, 0..65535 reads as a 16-bit pattern: FFFF is -1.
  if (value >= 0 && value <= 65535 && mark != '&') value = static_cast<int16_t>(static_cast<uint16_t>(value));
  CheckTypeMark(mark, true, static_cast<long double>(value));
  return static_cast<double>(value);
}

double ParseDecimal(TextView t) {
  DecimalReader in{t.substr(0, kDecimalWindow)};
  bool negative = false;
  if (in.Peek() == '+' || in.Peek() == '-') {
    negative = in.Peek() == '-';
    in.Take();
  }

  // Mantissa: up to 18 significant digits in `mantissa`; `scale` is the
  // power of ten that the point and the dropped digits give them.
  uint64_t mantissa = 0;
  int significant = 0;
  long scale = 0;
  bool anyDigit = false;
  bool point = false;
  for (;;) {
    char c = in.Peek();
    if (IsDigit(c)) {
      anyDigit = true;
      int digit = c - '0';
      if (significant == 0 && digit == 0) {
        if (point) --scale;  // a leading zero after the point
      } else if (significant < kMantissaDigits) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(digit);
        ++significant;
        if (point) --scale;
      } else if (!point) {
        ++scale;  // dropped, but it still stands before the point
      }
      in.Take();
    } else if (c == '.' && !point) {
      point = true;
      in.Take();
    } else {
      break;
    }
  }

  bool exponentLetter = false;
  char letter = AsciiUpper(in.Peek());
  if (letter == 'E' || letter == 'D') {
    exponentLetter = true;
    in.Take();
    bool negativeExponent = false;
    if (in.Peek() == '+' || in.Peek() == '-') {
      negativeExponent = in.Peek() == '-';
      in.Take();
    }
    long exponent = 0;
    while (IsDigit(in.Peek())) {
      if (exponent < kExponentBound) exponent = exponent * 10 + (in.Peek() - '0');
      in.Take();
    }
    scale += negativeExponent ? -exponent : exponent;
  }

  // The value, with a 64-bit significand: the 18 digits are exact, and the
  // conversion of digits and power of ten rounds once, to nearest.
  long double value = 0.0L;
  if (mantissa != 0) {
    char digits[64];
    snprintf(digits, sizeof digits, "%llue%ld", static_cast<unsigned long long>(mantissa), scale);
    value = strtold(digits, nullptr);
    if (!(value < static_cast<long double>(DBL_MAX))) RaiseError(kOverflow);
    if (negative) value = -value;
  }

  CheckTypeMark(in.Peek(), anyDigit && !point && !exponentLetter, value);
  return static_cast<double>(value);
}

Text IntegerText(bool negative, unsigned long long magnitude) {
  char text[32];
  snprintf(text, sizeof text, "%c%llu ", negative ? '-' : ' ', magnitude);
  return Text(text);
}

}  // namespace

double ParseNumber(TextView t) {
  size_t first = 0;
  while (first < t.size() && (t[first] == ' ' || t[first] == '\t' || t[first] == '\n')) ++first;
  TextView rest = t.substr(first);
  if (!rest.empty() && rest[0] == '&') return ParseRadix(rest);
  return ParseDecimal(rest);
}

int16_t RoundToInt(long double x) {
  if (std::isnan(x)) RaiseError(kOverflow);
  long double rounded = std::nearbyint(x);  // the default mode: to nearest, ties to even
  if (rounded < -32768.0L || rounded > 32767.0L) RaiseError(kOverflow);
  return static_cast<int16_t>(rounded);
}

Text NumberText(int16_t x) { return NumberText(static_cast<int64_t>(x)); }

Text NumberText(int32_t x) { return NumberText(static_cast<int64_t>(x)); }

Text NumberText(int64_t x) {
  unsigned long long magnitude = x < 0 ? 0ull - static_cast<unsigned long long>(x) : static_cast<unsigned long long>(x);
  return IntegerText(x < 0, magnitude);
}

Text NumberText(float x) {
  if (!std::isfinite(x)) RaiseError(kOverflow);
  bool negative = x < 0;
  if (x == 0) return Text(" 0 ");

  // 16 significant digits, rounded to nearest, and the power of ten of the first.
  char sixteen[40];
  snprintf(sixteen, sizeof sixteen, "%.15e", std::fabs(static_cast<double>(x)));
  char digits[17];
  int count = 0;
  for (const char* p = sixteen; *p != 'e'; ++p) {
    if (IsDigit(*p)) digits[count++] = *p;
  }
  int firstPower = atoi(std::strchr(sixteen, 'e') + 1);

  // Cut to 7 digits, half up on the first digit cut off.
  int k = 7;
  if (digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      k = 1;
      ++firstPower;
    }
  }
  while (k > 1 && digits[k - 1] == '0') --k;

  int e = firstPower - (k - 1);  // power of ten of the last digit
  int p = k + e;                 // digits before the point
  Text out(1, negative ? '-' : ' ');
  if (e >= -7 && e <= 7 && p <= 7) {
    if (p >= k) {
      out.append(digits, static_cast<size_t>(k));
      out.append(static_cast<size_t>(p - k), '0');
    } else if (p > 0) {
      out.append(digits, static_cast<size_t>(p));
      out.push_back('.');
      out.append(digits + p, static_cast<size_t>(k - p));
    } else {
      out.push_back('.');
      out.append(static_cast<size_t>(-p), '0');
      out.append(digits, static_cast<size_t>(k));
    }
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<size_t>(k - 1));
    }
    char exponent[16];
    snprintf(exponent, sizeof exponent, "E%c%02d", firstPower < 0 ? '-' : '+', std::abs(firstPower));
    out.append(exponent);
  }
  out.push_back(' ');
  return out;
}

long double RealDivide(long double numerator, long double denominator) {
  if (std::isnan(numerator) || std::isnan(denominator)) RaiseError(kOverflow);
  if (denominator == 0) RaiseError(numerator == 0 ? kOverflow : kDivisionByZero);
  if (std::isinf(numerator) && std::isinf(denominator)) RaiseError(kOverflow);
  long double quotient = numerator / denominator;
  if (std::isinf(quotient)) RaiseError(kOverflow);
  return quotient;
}
