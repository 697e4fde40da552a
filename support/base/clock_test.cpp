/*
 * Checks the clock's text functions against readings set by hand, then against the host clock. The
 * ClockTest cases change one shared reading that the installed source returns, so a change shows
 * at the next call. The last test installs no source and moves the time zone instead.
 */
#include "support/base/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// At file scope because a ClockSource is a plain function pointer and cannot carry a reading of
// its own.
ClockReading reading;
ClockReading SetReading() { return reading; }

// Sets the clock that DateText and TimeText read, and gives the host clock
// back at the end of each test.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override { SetClockSource(SetReading); }
  void TearDown() override { SetClockSource(nullptr); }
};

TEST_F(ClockTest, TimeRoundsHundredthsHalfUpWithCarries) {
  struct Case {
    int hour, minute, second, hundredths;
    const char* expected;
  } cases[] = {
      {10, 15, 30, 49, "10:15:30"}, {10, 15, 30, 50, "10:15:31"}, {10, 15, 59, 50, "10:16:00"},
      {10, 59, 59, 50, "11:00:00"}, {23, 59, 59, 49, "23:59:59"}, {23, 59, 59, 50, "24:00:00"},
      {0, 0, 0, 0, "00:00:00"},     {9, 5, 7, 99, "09:05:08"},    {23, 59, 58, 99, "23:59:59"},
  };
  for (const Case& c : cases) {
    reading = ClockReading{1993, 1, 18, c.hour, c.minute, c.second, c.hundredths};
    EXPECT_EQ(TimeText(), c.expected) << c.hour << ":" << c.minute << ":" << c.second << "." << c.hundredths;
  }
}

TEST_F(ClockTest, DateIsMonthDayYearWithLeadingZeros) {
  reading = ClockReading{1993, 1, 8, 12, 0, 0, 0};
  EXPECT_EQ(DateText(), "01-08-1993");
  reading = ClockReading{2099, 12, 31, 23, 59, 59, 99};
  EXPECT_EQ(DateText(), "12-31-2099");  // the date does not move with the rounded time
  EXPECT_EQ(TimeText(), "24:00:00");
}

TEST_F(ClockTest, EveryCallReadsTheClockAnew) {
  reading = ClockReading{2024, 2, 29, 8, 0, 0, 0};
  EXPECT_EQ(TimeText(), "08:00:00");
  reading.second = 1;
  EXPECT_EQ(TimeText(), "08:00:01");
  reading.day = 1;
  reading.month = 3;
  EXPECT_EQ(DateText(), "03-01-2024");
}

TEST(ClockSeconds, SecondsOfTheDayShown) {
  // 10:15:30 is 36000 + 900 + 30 = 36930.
  EXPECT_EQ(SecondsOfDay("00:00:00"), 0);
  EXPECT_EQ(SecondsOfDay("10:15:30"), 36930);
  EXPECT_EQ(SecondsOfDay("24:00:00"), 86400);
}

// The host clock is the local one: the TZ setting moves the hour.
TEST(ClockHost, HonoursTheTimeZone) {
  bool matched = false;
  // The two times are read one after the other, so a second may pass between them and spoil the
  // match; a further attempt then settles it.
  for (int attempt = 0; attempt < 3 && !matched; ++attempt) {
    setenv("TZ", "AAA0", 1);
    tzset();
    Text utc = TimeText();
    Text utcDate = DateText();
    // A POSIX offset is what is added to local time to reach UTC, hence the minus sign for east.
    setenv("TZ", "BBB-5", 1);  // five hours east
    tzset();
    Text east = TimeText();
    ASSERT_EQ(utc.size(), 8u);
    ASSERT_EQ(east.size(), 8u);
    ASSERT_EQ(utcDate.size(), 10u);
    int utcHour = std::atoi(utc.substr(0, 2).c_str());
    int eastHour = std::atoi(east.substr(0, 2).c_str());
    // Both sides wrap at 24: hour 20 gives 25, thus 1, and a time rounded up to 24:00:00 counts as
    // hour 0. Minutes and seconds must agree as text.
    matched = (utcHour + 5) % 24 == eastHour % 24 && utc.substr(2) == east.substr(2);
  }
  unsetenv("TZ");
  tzset();
  EXPECT_TRUE(matched);
}

}  // namespace
