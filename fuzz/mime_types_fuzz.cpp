/*
 * Fuzzes mime table loading by feeding arbitrary text to AddMimeTypes. Every resulting entry must
 * have a lowercase, dot-led, space-free extension whose second character is not '#'. Its type must
 * be major/minor with no spaces and no parameters, apart from a "; charset=utf-8" suffix on every
 * text type. A lookup must find the same type when the extension is upper-cased.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/static/mime_types.hpp"

namespace {

bool hasSpace(std::string_view s) {
  return s.find_first_of(" \t\r\n\v\f") != std::string_view::npos;
}

bool hasUpper(std::string_view s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

bool hasTextPrefix(std::string_view s) {
  constexpr std::string_view kText = "text/";
  if (s.size() < kText.size()) return false;
  for (std::size_t i = 0; i < kText.size(); ++i) {
    // OR with 0x20 folds ASCII uppercase to lowercase, so "Text/plain" also counts as a text type.
    if ((s[i] | 0x20) != kText[i]) return false;
  }
  return true;
}

void fail(const char* what, const std::string& ext) {
  std::fprintf(stderr, "%s: %s\n", what, ext.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  platform::MimeTable table;
  platform::AddMimeTypes(table, text);

  constexpr std::string_view kCharset = "; charset=utf-8";
  for (const auto& [ext, type] : table) {
    if (ext.size() < 2 || ext.front() != '.' || hasSpace(ext) || hasUpper(ext) || ext[1] == '#') {
      fail("bad extension", ext);
    }
    std::string_view bare = type;
    if (hasTextPrefix(bare)) {
      if (!bare.ends_with(kCharset)) fail("text type without charset", ext);
      // The charset is stripped first, so the ';' check below rejects only other parameters.
      bare.remove_suffix(kCharset.size());
    }
    const auto slash = bare.find('/');
    if (slash == 0 || slash == std::string_view::npos || slash + 1 == bare.size() ||
        hasSpace(bare) || bare.find(';') != std::string_view::npos) {
      fail("bad type", ext);
    }
    std::string upper = ext;
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // An upper-cased extension must resolve to the identical type string, charset included.
    if (platform::LookupMimeType(table, upper) != type) fail("lookup depends on case", ext);
  }
  return 0;
}
