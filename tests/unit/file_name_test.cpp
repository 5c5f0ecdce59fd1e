/*
 * Pins how ReduceFileName keeps only the last element of a path. Both slash kinds separate
 * elements, and trailing separators are ignored. Letter-colon drive prefixes are stripped, even
 * inside the last element and one after another. Input made only of separators or a bare drive
 * gives an empty name.
 */
#include "platform/file_name.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ReduceFileName, KeepsOnlyTheLastPathElement) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"x.jpg", "x.jpg"},
      {"../../x.jpg", "x.jpg"},
      {"a/b/c.txt", "c.txt"},
      {"a\\b\\c.txt", "c.txt"},
      {"a/b\\c.txt", "c.txt"},
      {"C:\\a\\b.jpg", "b.jpg"},
      {"C:b.jpg", "b.jpg"},
      {"z:/b.jpg", "b.jpg"},
      {"\\\\server\\share\\f.txt", "f.txt"},
      {"a/b/", "b"},
      {"a\\b\\\\", "b"},
      {"/", ""},
      {"\\", ""},
      {"", ""},
      {"c:", ""},
      {"C:\\", ""},
      {"..", ".."},
      {"../..", ".."},
      {".", "."},
      {"a/C:x.jpg", "x.jpg"},  // would name a path relative to drive C on Windows
      {"1:x", "1:x"},          // a digit is no drive letter
      {"a:b:c", "c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ReduceFileName(c.in), c.want) << c.in;
  }
}

}  // namespace
