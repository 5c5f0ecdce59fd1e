/*
 * Turns decoded URL paths into file paths relative to the served root and screens them for names
 * Windows would read differently. StaticRelativePath relies on CleanUrlPath to remove any spelling
 * that climbs above the root. IsUnsafeWindowsPath checks the resulting path element by element,
 * and UrlPathBase gives the last element of a URL path.
 */
#include "platform/static/static_path.hpp"

#include "platform/fs/path_clean.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/ascii.hpp"

namespace platform {
namespace {

// Windows opens the device for such a name in any directory, whatever follows a dot.
bool namesReservedDevice(std::string_view elem) {
  // Only the part before the first dot, with trailing spaces stripped, is compared. "com1.txt" and
  // "CON  .log" match; "COM0" and "CONSOLE" do not.
  std::string_view base = elem.substr(0, elem.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  if (base.size() == 3) {
    return EqualFold(base, "CON") || EqualFold(base, "PRN") || EqualFold(base, "AUX") ||
           EqualFold(base, "NUL");
  }
  if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
    const std::string_view stem = base.substr(0, 3);
    return EqualFold(stem, "COM") || EqualFold(stem, "LPT");
  }
  return false;
}

}  // namespace

std::string StaticRelativePath(std::string_view urlPath) {
  std::string cleaned = CleanUrlPath(urlPath);
  // Removes the first character, the leading slash of the cleaned path, so the result is relative.
  cleaned.erase(0, 1);
  return cleaned;
}

bool IsUnsafeWindowsPath(std::string_view relPath) {
  if (!ValidUtf8(relPath)) return true;
  // A three-character view is used so the NUL byte is part of the set; a plain literal would end
  // at it.
  if (relPath.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return true;
  while (!relPath.empty()) {
    const std::size_t slash = relPath.find('/');
    // Every element is checked, including the last one. Empty elements between doubled slashes
    // never match.
    if (namesReservedDevice(relPath.substr(0, slash))) return true;
    if (slash == std::string_view::npos) break;
    relPath.remove_prefix(slash + 1);
  }
  return false;
}

std::string_view UrlPathBase(std::string_view urlPath) {
  // "." is a literal; every other result is a view into urlPath.
  if (urlPath.empty()) return ".";
  while (urlPath.size() > 1 && urlPath.back() == '/') urlPath.remove_suffix(1);
  if (urlPath == "/") return urlPath;
  const std::size_t slash = urlPath.rfind('/');
  return slash == std::string_view::npos ? urlPath : urlPath.substr(slash + 1);
}

}  // namespace platform
