/*
 * Tests small ASCII helpers: letter-case-insensitive comparison, hex digit values, trimming of
 * spaces and tabs, and a comparison of whole byte strings that handles embedded NUL bytes.
 */
#include "platform/text/ascii.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Only A-Z and a-z fold, and strings of different lengths are never equal.
TEST(EqualFold, FoldsLettersOnly) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Content-Length", "content-LENGTH", true},
      {"", "", true},
      {"chunked", "chunke", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by the letter-case bit but are no letters
      {"[", "{", false},
      {"Z", "z", true},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " " << c.b;
}

// Every byte that is not a hex digit gives -1, including the bytes just outside the digit and
// letter ranges.
TEST(HexValue, DigitsOfEitherCase) {
  const struct {
    char c;
    int value;
  } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1},
               {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {'\0', -1}};
  for (const auto& c : cases) EXPECT_EQ(HexValue(c.c), c.value) << c.c;
}

// CR and LF are not blanks, so they survive at both ends. Blanks inside the string are kept.
TEST(TrimBlanks, SpacesAndTabsAtBothEndsOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {" \t a \t b\t ", "a \t b"}, {"", ""}, {" \t ", ""}, {"\r\nx\r\n", "\r\nx\r\n"}, {"x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimBlanks(c.in), c.out) << c.in;
}

// A difference in length, in letter case, or in a byte after an embedded NUL makes the strings
// unequal.
TEST(ConstantTimeEqual, ComparesWholeContent) {
  EXPECT_TRUE(ConstantTimeEqual("", ""));
  EXPECT_TRUE(ConstantTimeEqual("secret", "secret"));
  EXPECT_FALSE(ConstantTimeEqual("secret", "Secret"));
  EXPECT_FALSE(ConstantTimeEqual("secret", "secreT"));
  EXPECT_FALSE(ConstantTimeEqual("secret", "secret2"));
  EXPECT_FALSE(ConstantTimeEqual("", "x"));
  EXPECT_FALSE(ConstantTimeEqual(std::string("a\0b", 3), std::string("a\0c", 3)));
}

}  // namespace
}  // namespace platform
