/*
 * Tests the pieces of a directory listing: RelativeUrlRef percent-encodes a name into a relative
 * link, HtmlEscape replaces the five HTML special characters, and DirListingPage sorts entries
 * into a pre block of links.
 */
#include "platform/static/dir_listing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// A name with a colon gets a ./ prefix so it cannot read as a scheme; non-ASCII text is encoded
// byte by byte.
TEST(RelativeUrlRef, Table) {
  const struct {
    std::string name;
    std::string want;
  } cases[] = {
      {"info.txt", "info.txt"},     {"a b.txt", "a%20b.txt"},
      {"what?.txt", "what%3F.txt"}, {"#1.txt", "%231.txt"},
      {"100%.txt", "100%25.txt"},   {"R&D.txt", "R%26D.txt"},
      {"a:b.txt", "./a:b.txt"},  // not a URL scheme
      {"a:b/", "./a:b/"},           {"dir/", "dir/"},
      {"é.jpg", "%C3%A9.jpg"},      {"<x>\"'", "%3Cx%3E%22%27"},
      {"-_.~$+,;=@", "-_.~$+,;=@"},
  };
  for (const auto& c : cases) EXPECT_EQ(RelativeUrlRef(c.name), c.want) << c.name;
}

TEST(HtmlEscape, TheFiveCharacters) {
  EXPECT_EQ(HtmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&#34;e&#39;f");
  EXPECT_EQ(HtmlEscape("plain é"), "plain é");
}

// Sorting uses plain byte order on the bare name, so upper case precedes lower case and the slash
// added to directories plays no part.
TEST(DirListingPage, SortsByBareNameAndMarksDirectories) {
  const std::vector<ListingEntry> entries = {
      {"b.txt", false}, {"a-b", false}, {"a", true}, {"B", false}, {"R&D <1>.txt", false},
  };
  // "a" sorts before "a-b" although "a/" would not.
  EXPECT_EQ(DirListingPage(entries),
            "<pre>\n"
            "<a href=\"B\">B</a>\n"
            "<a href=\"R%26D%20%3C1%3E.txt\">R&amp;D &lt;1&gt;.txt</a>\n"
            "<a href=\"a/\">a/</a>\n"
            "<a href=\"a-b\">a-b</a>\n"
            "<a href=\"b.txt\">b.txt</a>\n"
            "</pre>\n");
  EXPECT_EQ(DirListingPage({}), "<pre>\n</pre>\n");
}

// Bytes compare as unsigned, so the 0xC3 lead byte sorts after z.
TEST(DirListingPage, SortsBytesUnsigned) {
  EXPECT_EQ(DirListingPage({{"\xc3\xa9", false}, {"z", false}}),
            "<pre>\n<a href=\"z\">z</a>\n<a href=\"%C3%A9\">\xc3\xa9</a>\n</pre>\n");
}

}  // namespace
}  // namespace platform
