/*
 * Builds a directory's HTML listing page. Entries are sorted by name, and each one becomes an
 * anchor whose href comes from RelativeUrlRef and whose text comes from HtmlEscape.
 */
#include "platform/static/dir_listing.hpp"

#include <algorithm>

#include "platform/http/query.hpp"

namespace platform {

std::string RelativeUrlRef(std::string_view name) {
  std::string out;
  // Only the text before the first "/" is checked for a colon: "a:b" becomes "./a:b", while
  // "a/b:c" is left unprefixed.
  if (name.substr(0, name.find('/')).find(':') != std::string_view::npos) out = "./";
  for (char c : EscapeUrlPath(name)) {
    if (c == '&') {
      out += "%26";
    } else {
      out += c;
    }
  }
  return out;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string DirListingPage(std::vector<ListingEntry> entries) {
  // std::string's operator< compares bytes, so "B" sorts before "a".
  std::sort(entries.begin(), entries.end(),
            [](const ListingEntry& a, const ListingEntry& b) { return a.name < b.name; });
  std::string page = "<pre>\n";
  for (const ListingEntry& e : entries) {
    // The slash is added before both escaping steps, so a subdirectory's link ends in "/" and
    // reaches its listing without a redirect.
    const std::string name = e.isDir ? e.name + "/" : e.name;
    page += "<a href=\"";
    page += RelativeUrlRef(name);
    page += "\">";
    page += HtmlEscape(name);
    page += "</a>\n";
  }
  page += "</pre>\n";
  return page;
}

}  // namespace platform
