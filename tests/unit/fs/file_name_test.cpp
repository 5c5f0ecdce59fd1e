#include "platform/fs/file_name.hpp"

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
      // Only one drive designation, and only at the start of the whole name, is dropped: a
      // colon in the last element stays (Windows refuses such names where they are stored).
      {"x/C:y.txt", "C:y.txt"},
      {"a\\C:x.jpg", "C:x.jpg"},
      {"C:D:z.txt", "D:z.txt"},
      {"C:\\D:z.txt", "D:z.txt"},
      {"C:/x/D:", "D:"},
      {"a:b:c", "b:c"},
      {"C:x/", "x"},
      {"1:x", "1:x"},  // a digit is no drive letter
      {"\xC3\xA9:x", "\xC3\xA9:x"},
      {"x:", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ReduceFileName(c.in), c.want) << c.in;
  }
}

}  // namespace
