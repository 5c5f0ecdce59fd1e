#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A link from a directory's page to one of its entries: the name percent-encoded as a URL
// path, with "&" as %26 as well (browsers decode "&amp;" in an href before following it), and
// "./" in front when a colon in the first element would otherwise read as a URL scheme.
std::string RelativeUrlRef(std::string_view name);

// The text with & < > " ' written as HTML character references.
std::string HtmlEscape(std::string_view text);

struct ListingEntry {
  std::string name;
  bool isDir = false;
};

// The listing page of a directory: one link a line between <pre> tags, sorted by name in byte
// order; a directory's name shows with a final "/".
std::string DirListingPage(std::vector<ListingEntry> entries);

}  // namespace platform
