/*
 * Pins the string helpers at their edges: positions count from 1, lengths past the end are cut,
 * and bad arguments or oversized joins raise error 5.
 */
#include "support/base/text.h"

#include <gtest/gtest.h>

#include "support/base/testing.h"

namespace {

TEST(Text, FindText) {
  struct Case {
    const char* t;
    const char* p;
    int expected;
  } cases[] = {
      {"ABC", "", 1}, {"", "", 0}, {"", "A", 0}, {"ABC", "b", 0}, {"AAB", "AB", 2}, {"ABC", "ABCD", 0}, {"ABC", "C", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(FindText(c.t, c.p), c.expected) << c.t << " / " << c.p;
}

TEST(Text, PartsAndTheirErrors) {
  EXPECT_EQ(LeftPart("ABC", 5), "ABC");
  EXPECT_EQ(RightPart("ABC", 0), "");
  EXPECT_EQ(RightPart("ABC", 2), "BC");
  EXPECT_EQ(MidPart("ABCDEF", 5, 10), "EF");
  EXPECT_EQ(MidPart("ABC", 4, 1), "");
  EXPECT_EQ(MidPart("ABC", 3, 0), "");
  EXPECT_EQ(MidPart("", 1, 5), "");
  EXPECT_EQ(RaisedBy([] { LeftPart("ABC", -1); }), 5);
  EXPECT_EQ(RaisedBy([] { RightPart("ABC", -1); }), 5);
  EXPECT_EQ(RaisedBy([] { MidPart("ABC", 0, 1); }), 5);
  EXPECT_EQ(RaisedBy([] { MidPart("ABC", 2, -1); }), 5);
}

TEST(Text, JoinLimitAndUpperCase) {
  // 16384 + 16384 is 32768, one byte over the limit; 16383 + 16384 is 32767 and just fits.
  Text a(16384, 'a'), b(16384, 'b'), c(16383, 'c');
  EXPECT_EQ(RaisedBy([&] { JoinText(a, b); }), 5);
  EXPECT_EQ(JoinText(c, b).size(), 32767u);
  Text kept = "x";
  // A refused append must leave its target as it was.
  EXPECT_EQ(RaisedBy([&] { AppendText(kept, Text(32767, 'y')); }), 5);
  EXPECT_EQ(kept, "x");
  // Only a to z change; byte 0x84 and '{', which directly follows 'z', stay.
  EXPECT_EQ(UpperCase("ab1\x84z{"), "AB1\x84Z{");
}

}  // namespace
