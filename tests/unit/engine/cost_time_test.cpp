/*
 * Tests the request cost-time helpers of engine. ParseBeginTime turns a nanosecond stamp into a
 * number, CostTimeLine formats an elapsed time, and CalCostTime reads the stamp from the request
 * form and prints the line to stdout, which the tests capture.
 */
#include "engine/cost_time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <regex>
#include <string>

namespace engine {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Only decimal digits with one optional sign are accepted. Out-of-range values clamp to the int64
// bounds, and any other character gives 0, even after an overflow: "99999999999999999999x" gives
// 0, unlike in FlagSet.
TEST(ParseBeginTime, Table) {
  const struct {
    std::string in;
    std::int64_t want;
  } cases[] = {
      {"1700000000123456789", 1700000000123456789},
      {"0", 0},
      {"-42", -42},
      {"+42", 42},
      {"007", 7},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"99999999999999999999999", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      {"-99999999999999999999999", kMin},
      {"", 0},
      {"-", 0},
      {"+", 0},
      {" 1", 0},
      {"1 ", 0},
      {"1_000", 0},
      {"0x10", 0},
      {"12a", 0},
      {"99999999999999999999x", 0},
      {"--1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBeginTime(c.in), c.want) << c.in;
}

// Nanoseconds are truncated toward zero, not rounded: 1005999 gives 1.005, and -40000 keeps its
// sign as -0.040.
TEST(CostTimeLine, MillisecondsWithThreeDigitsOfMicroseconds) {
  const struct {
    std::int64_t ns;
    std::string want;
  } cases[] = {
      {2007000, "Http resp [/p] at [2.007ms]"},
      {1005999, "Http resp [/p] at [1.005ms]"},
      {12345678, "Http resp [/p] at [12.345ms]"},
      {40000, "Http resp [/p] at [0.040ms]"},
      {999, "Http resp [/p] at [0.000ms]"},
      {0, "Http resp [/p] at [0.000ms]"},
      {kMax, "Http resp [/p] at [9223372036854.775ms]"},
      {-1005000, "Http resp [/p] at [-1.005ms]"},
      {-40000, "Http resp [/p] at [-0.040ms]"},
      {kMin, "Http resp [/p] at [-9223372036854.775ms]"},
  };
  for (const auto& c : cases) EXPECT_EQ(CostTimeLine("/p", c.ns), c.want) << c.ns;
}

// CaptureStdout is an internal gtest API; it collects what CalCostTime prints between the two
// calls.
std::string loggedBy(const platform::Request& req) {
  testing::internal::CaptureStdout();
  CalCostTime(req);
  return testing::internal::GetCapturedStdout();
}

TEST(CalCostTime, LogsThePathWithoutQueryAtInfoLevel) {
  platform::Request req;
  req.path = "/api/event/find";
  req.target = "/api/event/find?id=a";
  req.rawQuery = "id=a";
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // With the stamp set to now, the elapsed time is small, so the regex checks only the layout and
  // the level tag.
  req.form.Set(std::string(kBeginTimeKey), std::to_string(now));
  const std::string line = loggedBy(req);
  EXPECT_TRUE(std::regex_match(
      line,
      std::regex(
          R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[I\] Http resp \[/api/event/find\] at \[\d+\.\d{3}ms\]\n)")))
      << line;
}

TEST(CalCostTime, MissingStampCountsFrom1970) {
  platform::Request req;
  req.path = "/x";
  // Without a stamp the begin time is 0, so the elapsed time is the whole time since 1970.
  const std::string line = loggedBy(req);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(at \[(\d+)\.\d{3}ms\])"))) << line;
  EXPECT_GT(std::stoll(m[1]), 1'600'000'000'000LL);  // milliseconds since 1970, well past 2020
}

TEST(CalCostTime, StampInTheFutureLogsANegativeTime) {
  platform::Request req;
  req.path = "/x";
  // INT64_MAX lies past the present time, so now minus the stamp is negative.
  req.form.Set(std::string(kBeginTimeKey), "9223372036854775807");
  const std::string line = loggedBy(req);
  EXPECT_TRUE(std::regex_search(line, std::regex(R"(at \[-\d+\.\d{3}ms\]\n$)"))) << line;
}

}  // namespace
}  // namespace engine
