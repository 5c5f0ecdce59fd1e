/*
 * Tests CheckPreconditions, which evaluates conditional request headers against a modification
 * time in seconds and returns proceed, not modified or failed. It also tests IfRangeHolds, which
 * decides whether If-Range allows a range. The resource has no entity tag, so only "*" satisfies
 * If-Match or triggers If-None-Match, and dates compare at whole-second resolution. headersOf adds
 * the fields in the given order.
 */
#include "platform/static/preconditions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/http/headers.hpp"

namespace platform {
namespace {

constexpr std::int64_t kModTime = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr const char* kAtMod = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr const char* kBefore = "Sun, 06 Nov 1994 08:49:36 GMT";
constexpr const char* kAfter = "Sun, 06 Nov 1994 08:49:38 GMT";

Headers headersOf(std::vector<std::pair<std::string, std::string>> fields) {
  Headers h;
  for (const auto& [k, v] : fields) h.Add(k, v);
  return h;
}

TEST(CheckPreconditions, Table) {
  const auto go = Precondition::kProceed;
  const auto notModified = Precondition::kNotModified;
  const auto failed = Precondition::kFailed;
  // If-Match is checked first and replaces If-Unmodified-Since; If-None-Match then replaces
  // If-Modified-Since. A failure outranks not modified. Unparseable dates are ignored, the
  // obsolete long date form is accepted, and an If-Match list fails if a malformed member comes
  // before "*".
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    Precondition want;
  } cases[] = {
      {{}, go},
      // If-Match: no entity tag of ours can match, only "*"
      {{{"If-Match", "*"}}, go},
      {{{"If-Match", "\"abc\""}}, failed},
      {{{"If-Match", "W/\"abc\", *"}}, go},
      {{{"If-Match", " , \"a,b\" ,*"}}, go},  // a comma inside a tag is part of it
      {{{"If-Match", "abc, *"}}, failed},     // malformed before the star
      // If-Unmodified-Since
      {{{"If-Unmodified-Since", kAtMod}}, go},
      {{{"If-Unmodified-Since", kAfter}}, go},
      {{{"If-Unmodified-Since", kBefore}}, failed},
      {{{"If-Unmodified-Since", "yesterday"}}, go},
      // If-Match takes precedence over If-Unmodified-Since
      {{{"If-Match", "*"}, {"If-Unmodified-Since", kBefore}}, go},
      // If-None-Match
      {{{"If-None-Match", "*"}}, notModified},
      {{{"If-None-Match", "\"abc\""}}, go},
      {{{"If-None-Match", "\"abc\", *"}}, notModified},
      // If-Modified-Since: not earlier than the modification time
      {{{"If-Modified-Since", kAtMod}}, notModified},
      {{{"If-Modified-Since", kAfter}}, notModified},
      {{{"If-Modified-Since", "Sunday, 06-Nov-94 08:49:37 GMT"}}, notModified},
      {{{"If-Modified-Since", kBefore}}, go},
      {{{"If-Modified-Since", "garbage"}}, go},
      // If-None-Match present: If-Modified-Since is not looked at
      {{{"If-None-Match", "\"abc\""}, {"If-Modified-Since", kAtMod}}, go},
      // a failed precondition outranks a match
      {{{"If-Match", "\"abc\""}, {"If-None-Match", "*"}}, failed},
      {{{"If-Unmodified-Since", kBefore}, {"If-Modified-Since", kAtMod}}, failed},
  };
  for (const auto& c : cases) {
    const Headers h = headersOf(c.headers);
    std::string desc;
    // The description lists the case's headers, so a failure shows which combination gave the
    // wrong result.
    for (const auto& [k, v] : c.headers) desc += k + ": " + v + "; ";
    EXPECT_EQ(CheckPreconditions(h, kModTime), c.want) << desc;
  }
}

// If-Range holds when it is absent or names exactly the modification time. An entity tag, weak or
// strong, any other date, or text that is no date all make it false.
TEST(IfRangeHolds, Table) {
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    bool want;
  } cases[] = {
      {{}, true},
      {{{"If-Range", kAtMod}}, true},
      {{{"If-Range", kAfter}}, false},  // only the exact time
      {{{"If-Range", kBefore}}, false},
      {{{"If-Range", "\"abc\""}}, false},
      {{{"If-Range", "W/\"abc\""}}, false},
      {{{"If-Range", "not a date"}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IfRangeHolds(headersOf(c.headers), kModTime), c.want)
        << (c.headers.empty() ? "" : c.headers[0].second);
  }
}

}  // namespace
}  // namespace platform
