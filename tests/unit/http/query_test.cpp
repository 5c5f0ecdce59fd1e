/*
 * Tests the URL escaping helpers. QueryUnescape and PathUnescape differ only in turning "+" into a
 * space; ParseQuery fills a Values map; EscapeUrlPath escapes path bytes. A "%" must be followed
 * by two hex digits of either case, otherwise unescaping fails as a whole. ParseQuery does not
 * stop at a bad pair: it skips that pair, keeps the valid ones and returns the first error it met.
 * A semicolon makes its pair an error instead of acting as a separator.
 */
#include "platform/http/query.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

struct UnescapeCase {
  std::string in;
  bool ok;
  std::string queryForm;
  std::string pathForm;
};

TEST(Unescape, Table) {
  const UnescapeCase cases[] = {
      {"", true, "", ""},
      {"plain", true, "plain", "plain"},
      {"a+b%20c", true, "a b c", "a+b c"},
      {"%41%6a%6A", true, "Ajj", "Ajj"},
      {"%2B%2f", true, "+/", "+/"},
      {"%00x", true, std::string("\0x", 2), std::string("\0x", 2)},
      {"%e4%b8%ad", true, "\xe4\xb8\xad", "\xe4\xb8\xad"},
      {"%", false, "", ""},
      {"%4", false, "", ""},
      {"abc%", false, "", ""},
      {"%zz", false, "", ""},
      {"%4g", false, "", ""},
      {"%%41", false, "", ""},
      {"ok%20then%", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string q;
    std::string p;
    // Both forms share the same validity rules, so one ok column covers both.
    EXPECT_EQ(QueryUnescape(c.in, q), c.ok) << c.in;
    EXPECT_EQ(PathUnescape(c.in, p), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(q, c.queryForm) << c.in;
      EXPECT_EQ(p, c.pathForm) << c.in;
    }
  }
}

using Pairs = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Each case's expected pairs are sorted by key, which is the order All() must yield.
Pairs allOf(const Values& v) {
  Pairs out;
  for (const auto& [k, vals] : v.All()) out.emplace_back(k, vals);
  return out;
}

struct ParseCase {
  std::string query;
  Pairs want;
  std::string err;  // empty: no error
};

TEST(ParseQuery, Table) {
  const ParseCase cases[] = {
      {"", {}, ""},
      {"a=1&b=2&a=3", {{"a", {"1", "3"}}, {"b", {"2"}}}, ""},
      {"id=cam+1&alarmTime=2024-01-02%2010%3A00%3A00",
       {{"alarmTime", {"2024-01-02 10:00:00"}}, {"id", {"cam 1"}}},
       ""},
      {"a", {{"a", {""}}}, ""},
      {"a=", {{"a", {""}}}, ""},
      {"=x", {{"", {"x"}}}, ""},
      {"a=b=c", {{"a", {"b=c"}}}, ""},
      {"&&a=1&", {{"a", {"1"}}}, ""},
      {"k%65y=v", {{"key", {"v"}}}, ""},
      {"a=1;b=2&c=3", {{"c", {"3"}}}, "invalid semicolon separator in query"},
      {"a=%zz&b=1", {{"b", {"1"}}}, "invalid URL escape \"%zz\""},
      {"b=1&a=%4", {{"b", {"1"}}}, "invalid URL escape \"%4\""},
      {"%g=1&b=1", {{"b", {"1"}}}, "invalid URL escape \"%g\""},
      // The first error is the one reported.
      {"x=%zz&y;z&q=%g1&ok=1", {{"ok", {"1"}}}, "invalid URL escape \"%zz\""},
      {"y;z&x=%zz", {}, "invalid semicolon separator in query"},
  };
  for (const auto& c : cases) {
    Values v;
    const Error err = ParseQuery(c.query, v);
    // Values keep whatever parsed, even when err is set.
    EXPECT_EQ(allOf(v), c.want) << c.query;
    EXPECT_EQ(static_cast<bool>(err), !c.err.empty()) << c.query;
    EXPECT_EQ(err.Text(), c.err) << c.query;
  }
}

TEST(ParseQuery, AddsToValuesAlreadyThere) {
  Values v;
  v.Add("a", "0");
  // ParseQuery appends to existing keys instead of clearing the map first.
  EXPECT_FALSE(ParseQuery("a=1", v));
  EXPECT_EQ(allOf(v), (Pairs{{"a", {"0", "1"}}}));
}

TEST(EscapeUrlPath, KeepsPathCharactersAndEscapesTheRest) {
  EXPECT_EQ(EscapeUrlPath("/api/event/upload"), "/api/event/upload");
  // These punctuation bytes stay literal; every other byte, non-ASCII included, becomes %XX with
  // uppercase hex digits.
  EXPECT_EQ(EscapeUrlPath("AZaz09-_.~$&+,/:;=@"), "AZaz09-_.~$&+,/:;=@");
  EXPECT_EQ(EscapeUrlPath("/a b/%?#"), "/a%20b/%25%3F%23");
  EXPECT_EQ(EscapeUrlPath("/\xc3\xbc\x01\x7f\xff"), "/%C3%BC%01%7F%FF");
  EXPECT_EQ(EscapeUrlPath("\"'<>[]\\^`{|}!*()"),
            "%22%27%3C%3E%5B%5D%5C%5E%60%7B%7C%7D%21%2A%28%29");
}

TEST(EscapeUrlPath, PathUnescapeRestoresEveryByte) {
  std::string all;
  // All 256 byte values, NUL and "%" among them, must survive escaping followed by unescaping.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string back;
  ASSERT_TRUE(PathUnescape(EscapeUrlPath(all), back));
  EXPECT_EQ(back, all);
}

}  // namespace
}  // namespace platform
