// Invariants of the listing escapes: a link target holds only safe URL characters and decodes
// back to the name; the link text holds no markup.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/static/dir_listing.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Only upper-case hex digits count, so a lower-case escape in the href fails the check below.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// These are the only characters the href may hold as they are; '%' may appear only as the start of
// an escape.
bool safeInHref(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_.~$+,/:;=@%").find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);

  const std::string href = platform::RelativeUrlRef(name);
  std::string_view ref = href;
  // When the first path segment holds a colon, the href must start with "./". Those two characters
  // are removed before decoding so the rest can be compared with the name.
  if (name.substr(0, name.find('/')).find(':') != std::string_view::npos) {
    check(ref.starts_with("./"));
    ref.remove_prefix(2);
  }
  std::string decoded;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    check(safeInHref(ref[i]));
    if (ref[i] != '%') {
      decoded += ref[i];
      continue;
    }
    // An escape needs two more characters after the '%'.
    check(i + 2 < ref.size());
    const int hi = hexValue(ref[i + 1]);
    const int lo = hexValue(ref[i + 2]);
    check(hi >= 0 && lo >= 0);
    decoded += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  check(decoded == name);

  const std::string text = platform::HtmlEscape(name);
  check(text.find_first_of("<>\"'") == std::string::npos);
  // Every '&' must begin one of the five entities the escape produces.
  for (std::size_t amp = text.find('&'); amp != std::string::npos; amp = text.find('&', amp + 1)) {
    const std::string_view at = std::string_view(text).substr(amp);
    check(at.starts_with("&amp;") || at.starts_with("&lt;") || at.starts_with("&gt;") ||
          at.starts_with("&#34;") || at.starts_with("&#39;"));
  }

  // The parity of the input size picks the entry's boolean, so both values are exercised.
  const std::string page = platform::DirListingPage({{std::string(name), size % 2 == 0}});
  check(page.starts_with("<pre>\n<a href=\"") && page.ends_with("</a>\n</pre>\n"));
  return 0;
}
