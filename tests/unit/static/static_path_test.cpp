/*
 * Tests the helpers that map a URL path into a static file root. StaticRelativePath normalizes the
 * path without leaving the root, IsUnsafeWindowsPath flags names Windows treats specially, and
 * UrlPathBase returns the last path element.
 */
#include "platform/static/static_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Dot-dot elements that would climb above the root are dropped, so "/a/../../../etc" gives "etc".
// Repeated slashes, "." elements, trailing slashes and the leading slash all vanish. A backslash
// is not a separator here.
TEST(StaticRelativePath, NeverClimbsAboveTheRoot) {
  const struct {
    std::string url;
    std::string want;
  } cases[] = {
      {"/", ""},
      {"", ""},
      {"/a/b.txt", "a/b.txt"},
      {"a/b.txt", "a/b.txt"},
      {"/a/b/", "a/b"},
      {"//a///b", "a/b"},
      {"/./a/./b", "a/b"},
      {"/a/../b", "b"},
      {"/..", ""},
      {"/../../etc/passwd", "etc/passwd"},
      {"../etc/passwd", "etc/passwd"},
      {"/a/../../../etc", "etc"},
      {"/..\\..\\etc", "..\\..\\etc"},  // one element on POSIX; refused on Windows below
      {"/...", "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(StaticRelativePath(c.url), c.want) << c.url;
}

// Flagged: backslashes, colons, NUL bytes, invalid UTF-8, and any element whose text before the
// first dot, with trailing spaces removed, is a device name in any case. COM0, COM10, bare LPT and
// CONSOLE are not device names.
TEST(IsUnsafeWindowsPath, Table) {
  const struct {
    std::string rel;
    bool unsafe;
  } cases[] = {
      {"", false},
      {"cam1/2024-01-02/10-20-30/info.txt", false},
      {"console/con.txt.bak2", true},
      {"a b/é.jpg", false},
      {"CONSOLE", false},
      {"COM0", false},
      {"COM10", false},
      {"LPT", false},
      {"..\\..\\windows\\win.ini", true},
      {"a\\b", true},
      {"C:", true},
      {"c:/windows", true},
      {"file.txt:stream", true},
      {std::string("a\0b", 3), true},
      {"CON", true},
      {"con", true},
      {"dir/Nul", true},
      {"aux.txt", true},
      {"prn.tar.gz", true},
      {"COM1", true},
      {"lpt9.log", true},
      {"com5/x", true},
      {"CON /x", true},  // trailing spaces do not change the device
      {"\xff\xfe", true},
      {"a/\xc3(", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUnsafeWindowsPath(c.rel), c.unsafe) << c.rel;
}

// Empty input gives ".", a path of only slashes gives "/", and trailing slashes are ignored.
TEST(UrlPathBase, Table) {
  const struct {
    std::string path;
    std::string want;
  } cases[] = {
      {"", "."},      {"/", "/"},      {"///", "/"}, {"/a", "a"},         {"/a/b", "b"},
      {"/a/b/", "b"}, {"/a/b//", "b"}, {"a", "a"},   {"/a b/c d", "c d"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlPathBase(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace platform
