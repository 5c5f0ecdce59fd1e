#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// The file-system path separator of the target platform.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// URL path cleaning, lexical and "/"-separated: empty becomes "/", a leading "/" is added, runs
// of "/" merge, "." elements vanish, ".." removes the element before it and is dropped at the
// root. The result has no trailing "/" unless it is "/" itself.
std::string CleanUrlPath(std::string_view p);

// Lexical cleaning of a file-system path: separators merge, "." elements vanish, ".." removes
// the element before it (dropped at the root, kept at the front of a relative path), no
// trailing separator. An empty result is ".". On Windows "/" also counts as a separator and a
// drive ("C:") or UNC volume ("\\host\share") stays in front.
std::string CleanPath(std::string_view p);

// Joins the non-empty elements with the platform's separator and cleans the result;
// "." when nothing is left.
std::string JoinPath(std::initializer_list<std::string_view> elems);

// True when p is base followed by at least one more element (both cleaned first).
bool IsStrictlyInside(std::string_view base, std::string_view p);

// True when p is base itself or strictly inside it.
bool IsInsideOrSame(std::string_view base, std::string_view p);

}  // namespace platform
