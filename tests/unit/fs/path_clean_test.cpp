/*
 * Table tests for the lexical path helpers: CleanUrlPath everywhere, plus CleanPath, JoinPath,
 * IsStrictlyInside and IsInsideOrSame outside Windows. None of them touch the file system.
 * Separators are collapsed, "." is removed and ".." cancels the element before it. CleanUrlPath
 * gives an absolute path in every case shown and drops ".." at the root, while CleanPath keeps
 * leading ".." on a relative path. The last test shows that joining request data and then checking
 * containment rejects any result that climbs out of the base or equals it.
 */
#include "platform/fs/path_clean.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

struct CleanCase {
  std::string in;
  std::string want;
};

// Input without a leading slash is rooted, and ".." can never climb above "/".
TEST(CleanUrlPath, Table) {
  const CleanCase cases[] = {
      {"", "/"},
      {"/", "/"},
      {"abc", "/abc"},
      {"/abc/", "/abc"},
      {"//a//b//", "/a/b"},
      {"/a/./b/.", "/a/b"},
      {"/a/../b", "/b"},
      {"/../a", "/a"},
      {"../../a", "/a"},
      {"/a/b/../../..", "/"},
      {"a/../../b", "/b"},
      {"/a/..b/.c/...", "/a/..b/.c/..."},
      {"/api//event/upload", "/api/event/upload"},
      {"/api/./event/../event/find", "/api/event/find"},
      {"/a\\b", "/a\\b"},  // a backslash is an ordinary byte in a URL path
  };
  for (const auto& c : cases) EXPECT_EQ(CleanUrlPath(c.in), c.want) << "in: " << c.in;
}

#ifndef _WIN32
// Unlike the URL form, an empty or fully cancelled path becomes ".", and ".." above a relative
// start is kept; above the root it is dropped.
TEST(CleanPath, Table) {
  const CleanCase cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"a/b/", "a/b"},
      {"./a", "a"},
      {"a/..", "."},
      {"../a", "../a"},
      {"../../a/../b", "../../b"},
      {"a/../../b", "../b"},
      {"/../a", "/a"},
      {"//a///b", "/a/b"},
      {"/", "/"},
      {"/..", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << "in: " << c.in;
}

// A later absolute element does not restart the join: "/etc/passwd" lands under media.
TEST(JoinPath, DropsEmptyElementsAndCleans) {
  EXPECT_EQ(JoinPath({"media", "cam1", "2024-01-02", "10-00-00"}),
            "media/cam1/2024-01-02/10-00-00");
  EXPECT_EQ(JoinPath({"media", "", "2024-01-02"}), "media/2024-01-02");
  EXPECT_EQ(JoinPath({"media", "a/b"}), "media/a/b");
  EXPECT_EQ(JoinPath({"media", "/etc/passwd"}), "media/etc/passwd");
  EXPECT_EQ(JoinPath({"/srv", "x"}), "/srv/x");
  EXPECT_EQ(JoinPath({"", ""}), ".");
  EXPECT_EQ(JoinPath({}), ".");
}

// Joining is only lexical, so ".." elements can climb above the first element; callers have to
// check containment afterwards.
TEST(JoinPath, DotDotClimbsOutLexically) {
  EXPECT_EQ(JoinPath({"media", "a", "../../x"}), "x");
  EXPECT_EQ(JoinPath({"media", "..", ".."}), "..");
  EXPECT_EQ(JoinPath({"/srv/media", "../../../../etc"}), "/etc");
}

struct InsideCase {
  std::string base;
  std::string p;
  bool strictly;
  bool insideOrSame;
};

// strictly holds only for a path below base, while insideOrSame also accepts base itself. Both
// sides are cleaned before comparing, so "./media/a/" counts as below "media/". A name that merely
// starts with the base, such as mediax, counts as outside, as does a pair that mixes an absolute
// and a relative path.
TEST(IsInside, Table) {
  const InsideCase cases[] = {
      {"media", "media/a", true, true},
      {"media", "media/a/b/c", true, true},
      {"media", "media", false, true},
      {"media", "media/", false, true},
      {"media", "media/.", false, true},
      {"media", "mediax", false, false},
      {"media", "mediax/a", false, false},
      {"media", "media/../x", false, false},
      {"media", "media/a/..", false, true},
      {"media/", "./media/a/", true, true},
      {"media", "/media/a", false, false},
      {"/srv/media", "media/a", false, false},
      {"/srv/media", "/srv/media/a", true, true},
      {".", "a", true, true},
      {".", ".", false, true},
      {".", "", false, true},
      {".", "../a", false, false},
      {".", "/a", false, false},
      {"..", "../a", true, true},
      {"..", "../../a", false, false},
      {"../m", "../m/a", true, true},
      {"/", "/a", true, true},
      {"/", "/", false, true},
      {"/", "a", false, false},
      {"media/a", "media", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsStrictlyInside(c.base, c.p), c.strictly) << c.base << " | " << c.p;
    EXPECT_EQ(IsInsideOrSame(c.base, c.p), c.insideOrSame) << c.base << " | " << c.p;
  }
}

TEST(IsInside, JoinedRequestDataStaysInsideOnlyWhenItShould) {
  // How the upload and listing handlers use the pair.
  EXPECT_TRUE(IsStrictlyInside("media", JoinPath({"media", "a/b", "2024-01-02", "t"})));
  EXPECT_FALSE(IsStrictlyInside("media", JoinPath({"media", "../../etc", "x", ".."})));
  EXPECT_FALSE(IsStrictlyInside("media", JoinPath({"media", "x", "..", ".."})));
  // "..", "." and "" each clean to the base or above it, which strict containment refuses.
  EXPECT_FALSE(IsStrictlyInside("media/ev", JoinPath({"media/ev", ".."})));
  EXPECT_FALSE(IsStrictlyInside("media/ev", JoinPath({"media/ev", "."})));
  EXPECT_FALSE(IsStrictlyInside("media/ev", JoinPath({"media/ev", ""})));
  EXPECT_TRUE(IsInsideOrSame("media", JoinPath({"media", "", ""})));
}
#endif

}  // namespace
}  // namespace platform
