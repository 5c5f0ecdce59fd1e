#include "platform/text/json_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace platform {
namespace {

std::string jsonString(std::string_view s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

struct EscapeCase {
  std::string in;
  std::string want;
};

TEST(AppendJsonString, Table) {
  const EscapeCase cases[] = {
      {"", R"("")"},
      {"Success", R"("Success")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\0\x01\x08\x0c\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
      {" ~\x7f", "\" ~\x7f\""},
      {"<a href='x'>&</a>", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"C:\\media\\cam & 1", R"("C:\\media\\cam \u0026 1")"},
      // UTF-8 is kept, the two separators are not.
      {"\xe6\x93\x8d\xe4\xbd\x9c \xc3\xa9 \xf0\x9f\x98\x80",
       "\"\xe6\x93\x8d\xe4\xbd\x9c \xc3\xa9 \xf0\x9f\x98\x80\""},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       R"("a\u2028b\u2029")"},
      // Each byte that is not part of valid UTF-8 becomes one replacement.
      {"\xff", R"("\ufffd")"},
      {"a\x80z", R"("a\ufffdz")"},
      {"\xe6\x93", R"("\ufffd\ufffd")"},
      {"\xe6\x93z", R"("\ufffd\ufffdz")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong "/"
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // beyond U+10FFFF
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                   // a real U+FFFD stays as it is
  };
  for (const auto& c : cases) EXPECT_EQ(jsonString(c.in), c.want) << c.in;
}

TEST(AppendJsonString, AppendsToWhatIsThere) {
  std::string out = "x";
  AppendJsonString(out, "y");
  EXPECT_EQ(out, R"(x"y")");
}

TEST(JsonWriter, RecordShapes) {
  JsonWriter w;
  w.BeginObject();
  w.Key("code");
  w.Int(0);
  w.Key("msg");
  w.String("");
  w.EndObject();
  EXPECT_EQ(w.Text(), R"({"code":0,"msg":""})");
}

// Commas appear only between siblings, and an empty array or object prints as [] or {}.
TEST(JsonWriter, NestedArraysAndObjects) {
  JsonWriter w;
  w.BeginObject();
  w.Key("list");
  w.BeginArray();
  for (const char* name : {"a", "b&c"}) {
    w.BeginObject();
    w.Key("name");
    w.String(name);
    w.EndObject();
  }
  w.EndArray();
  w.Key("empty");
  w.BeginArray();
  w.EndArray();
  w.Key("nums");
  w.BeginArray();
  // Both ends of the int64 range are written in full decimal.
  w.Int(std::numeric_limits<std::int64_t>::min());
  w.Int(-1);
  w.Int(std::numeric_limits<std::int64_t>::max());
  w.EndArray();
  w.Key("o");
  w.BeginObject();
  w.EndObject();
  w.EndObject();
  EXPECT_EQ(w.Take(), R"({"list":[{"name":"a"},{"name":"b\u0026c"}],"empty":[],)"
                      R"("nums":[-9223372036854775808,-1,9223372036854775807],"o":{}})");
}

TEST(JsonWriter, KeysAreEscapedLikeStrings) {
  JsonWriter w;
  w.BeginObject();
  // Keys are escaped exactly like string values, quote and '<' included.
  w.Key("a\"<");
  w.Int(1);
  w.EndObject();
  EXPECT_EQ(w.Text(), R"({"a\"\u003c":1})");
}

}  // namespace
}  // namespace platform
