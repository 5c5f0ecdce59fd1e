#pragma once

#include <string>
#include <string_view>

namespace platform {

// The file a URL path (decoded) names, relative to the served root and "/"-separated: the path
// cleaned, so no spelling climbs above the root, without its leading "/". Empty for the root.
std::string StaticRelativePath(std::string_view urlPath);

// True when Windows cannot be trusted to open the relative path as the name it reads: text
// that is not valid UTF-8, a backslash, a colon, a NUL byte, or an element that names a
// reserved device (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or without an extension).
bool IsUnsafeWindowsPath(std::string_view relPath);

// The last element of a "/"-separated path after trailing slashes are dropped; "/" when
// nothing but slashes is left, "." for empty text.
std::string_view UrlPathBase(std::string_view urlPath);

}  // namespace platform
