/*
 * Checks FormatHttpDate and ParseHttpDate, which convert between signed Unix seconds and HTTP date
 * text. Formatting writes the fixed GMT form, including times before 1970 and up to the end of
 * year 9999. Parsing accepts that form, the hyphenated form with a long day name and a two-digit
 * year, and the asctime form, with names in any case. It checks the ranges of fields and leap days
 * but not the day name. The round-trip test ties the two together.
 */
#include "platform/http/http_date.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
namespace {

TEST(FormatHttpDate, KnownInstants) {
  const struct {
    std::int64_t unix;
    std::string want;
  } cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},         {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"}, {1704190830, "Tue, 02 Jan 2024 10:20:30 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},        {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatHttpDate(c.unix), c.want) << c.unix;
}

TEST(ParseHttpDate, TheThreeForms) {
  const struct {
    std::string text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Sun Nov 06 08:49:37 1994", 784111777},
      {"sun, 06 nov 1994 08:49:37 GMT", 784111777},    // names in any case
      {"Mon, 06 Nov 1994 08:49:37 GMT", 784111777},    // the day name is not checked
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},         // 69 and later: 1900s
      {"Friday, 01-Jan-38 00:00:00 GMT", 2145916800},  // before 69: 2000s
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
      // not dates
      {"", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {" Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 23:60:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 23:59:60 GMT", std::nullopt},
      {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 29 Feb 1900 08:49:37 GMT", std::nullopt},  // 1900 is no leap year
      {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
      {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},  // RFC 850 wants the long day name
      {"Sun Nov 6 08:49:37 1994", std::nullopt},
      {"Sun Nov  6 08:49:37 94", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHttpDate(c.text), c.want) << "text: " << c.text;
}

TEST(ParseHttpDate, ReadsWhatFormatWrites) {
  // -86401 is 23:59:59 on 30 Dec 1969, before the epoch with a nonzero time of day; 951868799 is
  // the last second of 29 Feb 2000, and 4102444800 is the start of 2100.
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{-86401}, std::int64_t{1700000000},
                         std::int64_t{4102444800}, std::int64_t{951868799}}) {
    EXPECT_EQ(ParseHttpDate(FormatHttpDate(t)), t) << t;
  }
}

}  // namespace
}  // namespace platform
