// Invariants of mapping a URL path under the served root: the result never climbs out, and
// the Windows check refuses every name Windows could read otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/static/static_path.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const std::string rel = platform::StaticRelativePath(url);
  check(platform::StaticRelativePath(rel) == rel);
  if (!rel.empty()) {
    check(rel.front() != '/' && rel.back() != '/');
    std::string_view rest = rel;
    for (;;) {
      const std::size_t slash = rest.find('/');
      const std::string_view elem = rest.substr(0, slash);
      check(!elem.empty() && elem != "." && elem != "..");
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  if (rel.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos) {
    check(platform::IsUnsafeWindowsPath(rel));
  }
  const std::string_view base = platform::UrlPathBase(url);
  check(!base.empty());
  check(base == "/" || base.find('/') == std::string_view::npos);
  return 0;
}
