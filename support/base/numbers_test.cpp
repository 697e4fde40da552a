/*
 * Checks number parsing, rounding to 16 bits, printing and checked division against tables of
 * inputs and results. The parse tests get their values through Parsed, which runs ParseNumber
 * under the error trap; the failure tests compare the number that RaisedBy returns, where 0 means
 * no error. Errors appear as bare numbers: 6 where numbers.cpp raises kOverflow, 11 for
 * kDivisionByZero, 13 for kTypeMismatch. Values are compared exactly, so a change of rounding in
 * the last bit fails a test.
 */
#include "support/base/numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "support/base/testing.h"

namespace {

struct ParseCase {
  Text text;
  double expected;
};

// Returns the parsed value, failing the test when an error was raised.
double Parsed(const Text& text) {
  // NaN equals nothing, so when the parse raises and leaves value unassigned, a caller's EXPECT_EQ
  // fails too.
  double value = std::nan("");
  uint16_t raised = RaisedBy([&] { value = ParseNumber(text); });
  EXPECT_EQ(raised, 0) << "'" << text << "'";
  return value;
}

// A second point ends the number, so "1.5.3" gives 1.5. "E5" has no mantissa digits and stays 0
// whatever its exponent. In "-.5e1" the point sets the scale to -1 and the exponent brings it back
// to 0, leaving -5. The leading CR of "\r12" is skipped by the decimal reader, not by
// ParseNumber's own loop.
TEST(NumbersParse, DecimalForms) {
  const ParseCase cases[] = {
      {" 12 ", 12},
      {"1 2", 12},
      {"- 7", -7},
      {"+5", 5},
      {"3.5", 3.5},
      {".5", 0.5},
      {"1E3", 1000},
      {"2d2", 200},
      {"12AB", 12},
      {"1.5.3", 1.5},
      {"", 0},
      {"NONE", 0},
      {"-", 0},
      {".", 0},
      {"10%", 10},
      {"10 %", 10},
      {"\t\n12", 12},
      {"\r12", 12},
      {"1\r\n2 . 5", 12.5},
      {"1 E - 2", 0.01},
      {"1e", 1},
      {"1E+", 1},
      {"-.5e1", -5},
      {"E5", 0},
      {"10!", 10},
      {"10.5#", 10.5},
      {".#", 0},
      {"1e2x", 100},
      {"0000000000000000000000007", 7},
      {"-32768%", -32768},
      {"32767%", 32767},
      {"2147483647&", 2147483647.0},
      {"-2147483648&", -2147483648.0},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(Parsed(c.text), c.expected) << "'" << c.text << "'";
}

// The value is the digits times a power of ten rounded once, so short decimal
// texts give the double nearest to what they say.
TEST(NumbersParse, ShortDecimalsAreNearestDoubles) {
  // "0E99999" cannot overflow because a zero mantissa skips the conversion. "1E-400" still fits a
  // long double with a 15-bit exponent and becomes 0 at the cast to double.
  const ParseCase cases[] = {
      {"0.1", 0.1},
      {"0.3", 0.3},
      {"10.5", 10.5},
      {"8.5", 8.5},
      {"1E-1", 0.1},
      {"3E-1", 0.3},
      {"0.1E1", 1.0},
      {"123.456", 123.456},
      {"1.5E-3", 0.0015},
      {"0.000123", 0.000123},
      {"7E22", 7e22},
      {"1.1", 1.1},
      {"2.2250738585072014E-308", DBL_MIN},
      {"1.7976931348623157E308", DBL_MAX},
      {"4.9406564584124654E-324", std::numeric_limits<double>::denorm_min()},
      {"1E-400", 0},
      {"0E99999", 0},
      {"-1E-999999", 0},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(Parsed(c.text), c.expected) << "'" << c.text << "'";
  // The sign is applied to a nonzero mantissa only, so a lone "-" gives plain zero; EXPECT_EQ
  // could not tell, since -0.0 == 0.0.
  EXPECT_FALSE(std::signbit(Parsed("-")));
  EXPECT_FALSE(std::signbit(Parsed("")));
}

// Digits after the 18th are dropped, not rounded: 9007199254740993 lies
// half-way between two doubles, so the dropped 0001 decides the rounding.
TEST(NumbersParse, DigitsAfterTheEighteenthAreDropped) {
  // The 18 digits kept are 900719925474099300 with scale -2, an exact tie that goes to the even
  // neighbour.
  EXPECT_EQ(Parsed("9007199254740993.0001"), 9007199254740992.0);
  EXPECT_EQ(Parsed("9007199254740993.01"), 9007199254740994.0);  // the 18th digit still counts
  // Dropped digits before the point still move it.
  EXPECT_EQ(Parsed("9007199254740993000001"), Parsed("900719925474099300E4"));
  EXPECT_EQ(Parsed("1234567890123456789"), 1234567890123456780.0);
  // Leading zeros, also after the point, are not among the 18.
  EXPECT_EQ(Parsed("0.0000000009007199254740993000001"), Parsed("9007199254740993E-25"));
}

// Blanks between digits are ignored but use up the window: after "1" and 253 blanks the "2" is
// character 255 and is read; one more blank pushes it out.
TEST(NumbersParse, WindowOf255Characters) {
  // The window counts from the first character after the leading blanks.
  EXPECT_EQ(Parsed("1" + Text(253, ' ') + "2"), 12);
  EXPECT_EQ(Parsed("1" + Text(254, ' ') + "2"), 1);
  EXPECT_EQ(Parsed("   1" + Text(253, ' ') + "2"), 12);
  // A type mark beyond the window is not seen.
  EXPECT_EQ(RaisedBy([] { ParseNumber("10.5" + Text(250, ' ') + "%"); }), 13);
  // Here the "%" is character 256, so the fraction meets no type mark and nothing is raised.
  EXPECT_EQ(Parsed("10.5" + Text(251, ' ') + "%"), 10.5);
  // Digits past the window are not read: 309 digits are read as 255.
  EXPECT_EQ(Parsed("17976931348623158" + Text(292, '0')), Parsed("1.7976931348623158E254"));
}

// Unlike the decimal form, a blank ends the digits, so "&H1 F" is 1 and "& H10" is 0. Without an
// "&" mark, values up to 65535 are read as 16-bit patterns: FFFF becomes -1, which then satisfies
// "%", while 10000 hexadecimal is above that range and stays 65536.
TEST(NumbersParse, RadixForms) {
  const ParseCase cases[] = {
      {"&H1F", 31}, {"&hff", 255},          {"&HFFFF", -1},     {"&H8000", -32768}, {"&H7FFF", 32767}, {"&17", 15},
      {"&O17", 15}, {"&o17", 15},           {"&H", 0},          {"&", 0},           {"&18", 1},        {" &H10", 16},
      {"& H10", 0}, {"&HABCDEF", 11259375}, {"&H10000", 65536}, {"&HFFFF&", 65535}, {"&HFFFF%", -1},   {"&H1F!", 31},
      {"&%", 0},    {"&H1 F", 1},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(Parsed(c.text), c.expected) << "'" << c.text << "'";
}

// A "%" or "&" needs at least one digit and neither point nor exponent letter, so "1E2%" fails
// although 100 is whole. The overflow limit is tested on the long double, before the cast, which
// is how 1.7976931348623158E308, just above DBL_MAX, is caught.
TEST(NumbersParse, Errors) {
  struct Case {
    Text text;
    uint16_t error;
  } cases[] = {
      {"10.5%", 13},
      {"%", 13},
      {"1E2%", 13},
      {"1E%", 13},
      {"32768%", 13},
      {"-32769%", 13},
      {"2147483648&", 13},
      {"1.5&", 13},
      {"&H10000%", 13},
      {"-%", 13},
      {"1E400", 6},
      {"-1E400", 6},
      {"1.7976931348623158E308", 6},
      {"1E99999999999999", 6},
      {" - 1.7976931348623158 E 308", 6},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedBy([&] { ParseNumber(c.text); }), c.error) << "'" << c.text << "'";
}

// The range is checked after rounding: -32768.5 is a tie that goes to the even -32768 and passes.
TEST(NumbersRound, TiesToEven) {
  struct Case {
    long double x;
    int16_t expected;
  } cases[] = {
      {0.5L, 0},           {1.5L, 2},
      {2.5L, 2},           {3.5L, 4},
      {8.5L, 8},           {-2.5L, -2},
      {-0.5L, 0},          {2.4L, 2},
      {2.6L, 3},           {-2.6L, -3},
      {32766.5L, 32766},   {32767.4L, 32767},
      {-32768.5L, -32768}, {0.49999999999999994L, 0},
  };
  for (const Case& c : cases) {
    int16_t got = 0;
    EXPECT_EQ(RaisedBy([&] { got = RoundToInt(c.x); }), 0) << static_cast<double>(c.x);
    EXPECT_EQ(got, c.expected) << static_cast<double>(c.x);
  }
}

// 32767.5 ties to the even 32768 and so falls outside, as -32768.6 does by rounding to -32769.
TEST(NumbersRound, OutOfRangeOrNotANumberRaises6) {
  for (long double x : {32767.5L, -32768.6L, -32769.0L, 1e10L, std::numeric_limits<long double>::infinity(),
                        -std::numeric_limits<long double>::infinity(), std::numeric_limits<long double>::quiet_NaN()}) {
    EXPECT_EQ(RaisedBy([&] { RoundToInt(x); }), 6) << static_cast<double>(x);
  }
}

TEST(NumbersText, Integers) {
  EXPECT_EQ(NumberText(int16_t{0}), " 0 ");
  EXPECT_EQ(NumberText(int16_t{-40}), "-40 ");
  EXPECT_EQ(NumberText(int16_t{53}), " 53 ");
  EXPECT_EQ(NumberText(int16_t{-32768}), "-32768 ");
  EXPECT_EQ(NumberText(int32_t{123456}), " 123456 ");
  EXPECT_EQ(NumberText(int32_t{-2147483647 - 1}), "-2147483648 ");
  EXPECT_EQ(NumberText(int64_t{5000000000}), " 5000000000 ");
  // Negating this value as a signed integer would overflow, so NumberText subtracts it from 0 in
  // unsigned arithmetic.
  EXPECT_EQ(NumberText(std::numeric_limits<int64_t>::min()), "-9223372036854775808 ");
}

// Fixed notation needs a last digit no lower than the power -7 and at most 7 digits before the
// point. So .1234567 is fixed, while 0.01234567, whose last digit is at -8, takes an exponent.
TEST(NumbersText, Singles) {
  struct Case {
    float x;
    const char* expected;
  } cases[] = {
      {5.0f, " 5 "},
      {0.0f, " 0 "},
      {-0.0f, " 0 "},
      {0.5f, " .5 "},
      {-0.25f, "-.25 "},
      {0.1f, " .1 "},
      {1.1f, " 1.1 "},
      {123.5f, " 123.5 "},
      {120000.0f, " 120000 "},
      {1234567.0f, " 1234567 "},
      {-1234567.0f, "-1234567 "},
      {12345678.0f, " 1.234568E+07 "},
      {10000000.0f, " 1E+07 "},
      {0.0000001f, " .0000001 "},
      {0.00000001f, " 1E-08 "},
      {0.1234567f, " .1234567 "},
      {0.01234567f, " 1.234567E-02 "},
      {0.0000125f, " .0000125 "},
      {0.00000015f, " 1.5E-07 "},
      {FLT_MAX, " 3.402823E+38 "},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
      // The seventh digit goes up on a cut-off 5, even where the value is an exact tie.
      {1.0078125f, " 1.007813 "},
      // A carry through all seven digits leaves 1, one power higher.
      {0.00999999978f, " .01 "},
      {9.99999997e-07f, " .000001 "},
      {1e-23f, " 1E-23 "},
      {9999999.0f, " 9999999 "},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.x), c.expected) << static_cast<double>(c.x);
  EXPECT_EQ(RaisedBy([] { NumberText(std::numeric_limits<float>::infinity()); }), 6);
  EXPECT_EQ(RaisedBy([] { NumberText(std::numeric_limits<float>::quiet_NaN()); }), 6);
}

TEST(NumbersArithmetic, DivisionFaults) {
  EXPECT_EQ(RaisedBy([] { RealDivide(7, 0); }), 11);
  EXPECT_EQ(RaisedBy([] { RealDivide(-1, 0); }), 11);
  EXPECT_EQ(RaisedBy([] { RealDivide(0, 0); }), 6);
  const long double inf = std::numeric_limits<long double>::infinity();
  // This quotient would be NaN, which the check for an infinite result lets through, so RealDivide
  // tests the operands first.
  EXPECT_EQ(RaisedBy([&] { RealDivide(inf, inf); }), 6);
  EXPECT_EQ(RaisedBy([&] { RealDivide(std::numeric_limits<long double>::quiet_NaN(), 1); }), 6);
  EXPECT_EQ(RaisedBy([] { RealDivide(std::numeric_limits<long double>::max(), 0.5L); }), 6);
  long double q = 0;
  EXPECT_EQ(RaisedBy([&] { q = RealDivide(1, 3); }), 0);
  EXPECT_EQ(q, 1.0L / 3.0L);  // kept with the 64-bit significand
  EXPECT_EQ(RaisedBy([] { RealDivide(std::numeric_limits<long double>::min(), 1e300L); }), 0);  // underflow passes
}

}  // namespace
