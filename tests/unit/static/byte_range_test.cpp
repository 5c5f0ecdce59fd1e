/*
 * Table-tests ParseRange, which reads a Range header against a file size and returns a status plus
 * ranges as start and length, along with the Content-Range and error texts that go with them.
 */
#include "platform/static/byte_range.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

struct RangeCase {
  std::string header;
  std::uint64_t size;
  RangeStatus status;
  std::vector<ByteRange> ranges;
};

TEST(ParseRange, Table) {
  const auto ok = RangeStatus::kOk;
  const auto bad = RangeStatus::kMalformed;
  const auto none = RangeStatus::kNoOverlap;
  // Ends are inclusive, so bytes=0-9 on 100 bytes gives start 0, length 10; a suffix bytes=-10
  // gives start 100-10=90. An ok status with no ranges means the whole file, both for an empty
  // spec list and when the requested bytes add up past the size: 0-60 plus 40-99 is 121 bytes
  // against 100, while 0-49 plus 50-99 is exactly 100 and is kept. Spaces and empty items are
  // tolerated.
  const RangeCase cases[] = {
      {"", 100, ok, {}},
      {"bytes=0-9", 100, ok, {{0, 10}}},
      {"bytes=90-", 100, ok, {{90, 10}}},
      {"bytes=-10", 100, ok, {{90, 10}}},
      {"bytes=-200", 100, ok, {{0, 100}}},   // a suffix longer than the file: all of it
      {"bytes=95-200", 100, ok, {{95, 5}}},  // the end is clipped
      {"bytes=99-99", 100, ok, {{99, 1}}},
      {"bytes=0-0,-1", 100, ok, {{0, 1}, {99, 1}}},
      {"bytes= 0-9 , 20-29 ", 100, ok, {{0, 10}, {20, 10}}},
      {"bytes=0 - 9", 100, ok, {{0, 10}}},
      {"bytes=0-9,,", 100, ok, {{0, 10}}},
      {"bytes=", 100, ok, {}},
      {"bytes=,", 100, ok, {}},
      {"bytes=0-9,200-300", 100, ok, {{0, 10}}},  // an unsatisfiable one among others is dropped
      // more bytes asked for than the file holds: the whole file instead
      {"bytes=0-99,0-99", 100, ok, {}},
      {"bytes=0-60,40-99", 100, ok, {}},
      {"bytes=0-49,50-99", 100, ok, {{0, 50}, {50, 50}}},
      // nothing overlaps
      {"bytes=200-300", 100, none, {}},
      {"bytes=100-", 100, none, {}},
      {"bytes=-0", 100, none, {}},
      {"bytes=0-9", 0, none, {}},
      {"bytes=-5", 0, none, {}},
      {"bytes=100-100,200-", 100, none, {}},
      // malformed
      {"bytes 0-9", 100, bad, {}},
      {"Bytes=0-9", 100, bad, {}},
      {"items=0-9", 100, bad, {}},
      {"bytes=9", 100, bad, {}},
      {"bytes=-", 100, bad, {}},
      {"bytes=9-0", 100, bad, {}},
      {"bytes=a-9", 100, bad, {}},
      {"bytes=0-9x", 100, bad, {}},
      {"bytes=+1-9", 100, bad, {}},
      {"bytes=--5", 100, bad, {}},
      {"bytes=0-9,foo", 100, bad, {}},
      {"bytes=9223372036854775808-", 100, bad, {}},  // beyond 64-bit signed
      {"bytes=0-99999999999999999999", 100, bad, {}},
  };
  for (const auto& c : cases) {
    const RangeRequest got = ParseRange(c.header, c.size);
    EXPECT_EQ(got.status, c.status) << c.header;
    EXPECT_EQ(got.ranges, c.ranges) << c.header;
  }
}

// With the size at the largest signed 64-bit value, an open range starting one byte before the end
// must come back as exactly one byte, so no precision may be lost.
TEST(ParseRange, LargestPositionsStayExact) {
  const std::uint64_t size = 9223372036854775807ull;
  const RangeRequest got = ParseRange("bytes=9223372036854775806-", size);
  ASSERT_EQ(got.status, RangeStatus::kOk);
  EXPECT_EQ(got.ranges, (std::vector<ByteRange>{{size - 1, 1}}));
}

// ContentRange prints the inclusive last byte, start plus length minus one: {99, 1} gives 99-99.
TEST(ByteRange, ContentRangeAndErrorTexts) {
  EXPECT_EQ((ByteRange{0, 10}.ContentRange(100)), "bytes 0-9/100");
  EXPECT_EQ((ByteRange{99, 1}.ContentRange(100)), "bytes 99-99/100");
  EXPECT_EQ(RangeErrorText(RangeStatus::kMalformed), "invalid range");
  EXPECT_EQ(RangeErrorText(RangeStatus::kNoOverlap), "invalid range: failed to overlap");
}

}  // namespace
}  // namespace platform
