/*
 * Tests DeriveEventMoment, which splits an alarm time into date and time parts. When the alarm
 * time is empty, it falls back to a millisecond count and then to a clock second read in the local
 * zone. The strict decimal parser behind the millisecond count is tested too. ZoneGuard pins TZ
 * for one test and puts it back, since local-time formatting reads the process-wide zone.
 */
#include "server/event_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/text/decimal.hpp"

namespace {

// Remembers whether TZ was set and to what, so the destructor can restore it or unset it; tzset
// after each change makes the C time functions see the new zone.
struct ZoneGuard {
  explicit ZoneGuard(const char* tz) {
    const char* old = std::getenv("TZ");
    had = old != nullptr;
    if (had) saved = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had) {
      setenv("TZ", saved.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool had = false;
  std::string saved;
};

TEST(EventTime, SplitsAlarmTimeIntoDateAndTime) {
  struct Case {
    const char* alarmTime;
    const char* date;
    const char* time;
  } cases[] = {
      {"2024-03-05 07:08:09", "2024-03-05", "07-08-09"},
      {"2024-03-05T07:08:09", "2024-03-05", "07-08-09"},
      {"2024-03-05T07:08:09 +0800", "2024-03-05", "07-08-09"},
      {"2024-03-05", "2024-03-05", "2024-03-05"},
      {"07:08:09", "07:08:09", "07-08-09"},
      {"2024-03-05 07:08:09 x", "2024-03-05", "2024-03-05T07-08-09Tx"},
      {"2024-03-05  07:08:09", "2024-03-05", "2024-03-05TT07-08-09"},
      {"T07:08:09", "T07:08:09", "T07-08-09"},
      {"2024-03-05T07:08:09T1", "2024-03-05", "2024-03-05T07-08-09T1"},
      {" 07:08:09", "", "07-08-09"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alarmTime);
    // alarmTime wins over curUnixMs.
    const auto m = server::DeriveEventMoment(c.alarmTime, "86399999", 0);
    EXPECT_EQ(m.datePart, c.date);
    EXPECT_EQ(m.timePart, c.time);
  }
}

// Under UTC, 86399999 ms is 86399.999 s and shows as 23:59:59. Also, -1500 ms shows as 23:59:59 on
// the day before, so the fraction is dropped toward zero. A value of 0, or anything the parser
// rejects, falls back to now.
TEST(EventTime, UsesMillisecondsThenTheClockInTheLocalZone) {
  ZoneGuard utc("UTC");
  const std::int64_t now = 1709622489;  // 2024-03-05 07:08:09 UTC
  struct Case {
    const char* curUnixMs;
    const char* date;
    const char* time;
  } cases[] = {
      {"86399999", "1970-01-01", "23-59-59"}, {"-1500", "1969-12-31", "23-59-59"},
      {"+1000", "1970-01-01", "00-00-01"},    {"0", "2024-03-05", "07-08-09"},
      {"abc", "2024-03-05", "07-08-09"},      {"12 34", "2024-03-05", "07-08-09"},
      {"", "2024-03-05", "07-08-09"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.curUnixMs);
    const auto m = server::DeriveEventMoment("", c.curUnixMs, now);
    EXPECT_EQ(m.datePart, c.date);
    EXPECT_EQ(m.timePart, c.time);
  }
  // This guard is declared after utc, so it is destroyed first and TZ unwinds in order. Shanghai
  // is eight hours ahead, turning 07:08:09 UTC into 15-08-09, with date and time joined by T.
  ZoneGuard shanghai("Asia/Shanghai");
  EXPECT_EQ(server::ClockText(now), "2024-03-05T15-08-09");
}

// Only an optional sign followed by digits parses. A lone sign, a leading space or trailing junk
// gives 0, and values past the int64 range clamp to its maximum or minimum.
TEST(EventTime, ParsesMillisecondsStrictlyAndClamps) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"123", 123},
      {"-123", -123},
      {"+7", 7},
      {"", 0},
      {"-", 0},
      {" 1", 0},
      {"1x", 0},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"99999999999999999999999", kMax},
      {"-9223372036854775808", kMin},
      {"-99999999999999999999999", kMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ParseDecimalInt64(c.text), c.value) << c.text;
  }
  // Far-off moments still give a date and a time.
  const auto far = server::DeriveEventMoment("", "9223372036854775807", 0);
  EXPECT_FALSE(far.datePart.empty());
  EXPECT_FALSE(far.timePart.empty());
}

}  // namespace
