/*
 * Checks that ParseMediaType splits a Content-Type or Content-Disposition style value into a
 * lower-cased type and a map of parameters with lower-cased names and unquoted values. Extended
 * `name*` values, including numbered continuations, are decoded and override plain values whatever
 * the order. Extended values that cannot be decoded are dropped. Malformed input is refused with a
 * message and leaves the MediaType empty.
 */
#include "platform/multipart/header_params.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Params = std::map<std::string, std::string, std::less<>>;

TEST(ParseMediaType, ParsesTypeAndParameters) {
  // Per the table, a backslash escapes only a quote or a backslash, and a repeated parameter with
  // the same value is taken once. Continuations are joined in number order and stop at the first
  // gap, so t*0 and t*2 give just "a". A failing continuation drops the whole value.
  const struct {
    std::string in;
    std::string type;
    Params params;
  } cases[] = {
      {"multipart/form-data; boundary=abc", "multipart/form-data", {{"boundary", "abc"}}},
      {"Multipart/Form-Data; BOUNDARY=\"a b;c\"", "multipart/form-data", {{"boundary", "a b;c"}}},
      {" text/plain ; charset = utf-8 ;", "text/plain", {{"charset", "utf-8"}}},
      {"form-data; name=\"f\"; filename=\"a.jpg\"",
       "form-data",
       {{"name", "f"}, {"filename", "a.jpg"}}},
      {"inline", "inline", {}},
      {"x; a=\"\"", "x", {{"a", ""}}},
      {"x; a=\"q\\\"uote\\\\d\"", "x", {{"a", "q\"uote\\d"}}},
      // A backslash before an ordinary character is a Windows path separator, not an escape.
      {"form-data; filename=\"C:\\dir\\a.jpg\"", "form-data", {{"filename", "C:\\dir\\a.jpg"}}},
      {"x; a=1; a=1", "x", {{"a", "1"}}},
      // Extended values, which win over plain ones whatever the order.
      {"attachment; filename*=UTF-8''%e2%82%ac%20rates.txt",
       "attachment",
       {{"filename", "\xE2\x82\xAC rates.txt"}}},
      {"form-data; filename=\"plain.txt\"; filename*=utf-8''fancy.txt",
       "form-data",
       {{"filename", "fancy.txt"}}},
      {"form-data; filename*=utf-8''fancy.txt; filename=\"plain.txt\"",
       "form-data",
       {{"filename", "fancy.txt"}}},
      {"x; t*=us-ascii'en-us'a%20b", "x", {{"t", "a b"}}},
      {"x; t*0=\"abc\"; t*1=def", "x", {{"t", "abcdef"}}},
      {"x; t*0*=us-ascii'en'a%20b; t*1*=%21; t*2=c", "x", {{"t", "a b!c"}}},
      {"x; t*1=b; t*0=a", "x", {{"t", "ab"}}},
      {"x; t*0=a; t*2=c", "x", {{"t", "a"}}},
      {"x; t=plain; t*0=a; t*1=b", "x", {{"t", "ab"}}},
      // Undecodable extended values leave the plain value alone.
      {"x; filename=a.txt; filename*=iso-8859-1''%e9.txt", "x", {{"filename", "a.txt"}}},
      {"x; filename=a.txt; filename*=utf-8''%zz", "x", {{"filename", "a.txt"}}},
      {"x; filename*=utf-8''%4", "x", {}},
      {"x; filename*=no-quotes", "x", {}},
      {"x; t*0*=utf-8''%e2; t*1*=%zz", "x", {}},
  };
  for (const auto& c : cases) {
    platform::MediaType mt;
    const platform::Error err = platform::ParseMediaType(c.in, mt);
    // Every input here must parse without error.
    EXPECT_FALSE(err) << c.in << ": " << err.Text();
    EXPECT_EQ(mt.type, c.type) << c.in;
    EXPECT_EQ(mt.params, c.params) << c.in;
  }
}

TEST(ParseMediaType, RefusesMalformedValues) {
  const struct {
    std::string in;
    std::string text;
  } cases[] = {
      {"", "media type: missing type"},
      {"/plain", "media type: missing type"},
      {"text/", "media type: missing subtype after \"/\""},
      {"text/plain garbage", "media type: expected \";\" after type or parameter"},
      {"text/plain; a=b c", "media type: expected \";\" after type or parameter"},
      {"text/plain; =x", "media type: missing parameter name"},
      {"text/plain; a", "media type: missing \"=\" after parameter name"},
      {"text/plain; a=", "media type: missing parameter value"},
      {"text/plain; a=;", "media type: missing parameter value"},
      {"text/plain; a=\"open", "media type: unterminated quoted string"},
      {"text/plain; a=\"x\\", "media type: unterminated quoted string"},
      {"a; b=\"x\ny\"", "media type: line break in quoted string"},
      {"x; a=1; A=2", "media type: duplicate parameter \"a\""},
  };
  for (const auto& c : cases) {
    platform::MediaType mt;
    const platform::Error err = platform::ParseMediaType(c.in, mt);
    EXPECT_EQ(err.Text(), c.text) << c.in;
    // On failure nothing is left half-filled: both the type and the map stay empty.
    EXPECT_TRUE(mt.type.empty() && mt.params.empty()) << c.in;
  }
}

TEST(ParseMediaType, ParamOfAbsentNameIsEmpty) {
  platform::MediaType mt;
  ASSERT_FALSE(platform::ParseMediaType("form-data; name=a", mt));
  // Param returns the value for a present name and an empty string for an absent one.
  EXPECT_EQ(mt.Param("name"), "a");
  EXPECT_EQ(mt.Param("filename"), "");
}

}  // namespace
