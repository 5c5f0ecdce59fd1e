#include "platform/fs/path_clean.hpp"

#include <vector>

#include "platform/text/ascii.hpp"

namespace platform {
namespace {

// A path taken apart lexically: volume (Windows only), whether it starts at a root, and its
// cleaned elements (no "." and no "..", except ".." at the front of a relative path).
struct SplitPath {
  std::string volume;
  bool rooted = false;
  std::vector<std::string_view> elems;
};

bool isUrlSeparator(char c) { return c == '/'; }

bool isFileSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

#ifdef _WIN32
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of a leading "C:" drive or "\\host\share" UNC volume, 0 when there is none.
std::size_t volumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && isAsciiLetter(p[0])) return 2;
  if (p.size() < 5 || !isFileSeparator(p[0]) || !isFileSeparator(p[1]) || isFileSeparator(p[2])) {
    return 0;
  }
  std::size_t i = 3;
  while (i < p.size() && !isFileSeparator(p[i])) ++i;  // host
  if (i + 1 >= p.size() || isFileSeparator(p[i + 1])) return 0;
  ++i;
  while (i < p.size() && !isFileSeparator(p[i])) ++i;  // share
  return i;
}
#endif

template <typename IsSep>
void cleanElements(std::string_view rest, IsSep isSep, SplitPath& out) {
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSep(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !isSep(rest[j])) ++j;
    const std::string_view e = rest.substr(i, j - i);
    i = j;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!out.elems.empty() && out.elems.back() != "..") {
        out.elems.pop_back();
      } else if (!out.rooted) {
        out.elems.push_back(e);
      }
      continue;
    }
    out.elems.push_back(e);
  }
}

SplitPath splitFilePath(std::string_view p) {
  SplitPath s;
#ifdef _WIN32
  const std::size_t vol = volumeLength(p);
  for (char c : p.substr(0, vol)) s.volume += isFileSeparator(c) ? '\\' : c;
  p.remove_prefix(vol);
#endif
  s.rooted = !p.empty() && isFileSeparator(p.front());
  cleanElements(p, isFileSeparator, s);
  return s;
}

std::string joinElements(const SplitPath& s, char sep) {
  std::string out = s.volume;
  if (s.rooted) out += sep;
#ifdef _WIN32
  // A relative path whose first element holds a ":" would read as a drive: keep it relative.
  if (s.volume.empty() && !s.rooted && !s.elems.empty() &&
      s.elems.front().find(':') != std::string_view::npos) {
    out += ".\\";
  }
#endif
  for (std::size_t k = 0; k < s.elems.size(); ++k) {
    if (k > 0) out += sep;
    out += s.elems[k];
  }
  if (out.empty()) out.push_back('.');
  return out;
}

bool sameVolume(std::string_view a, std::string_view b) {
#ifdef _WIN32
  return EqualFold(a, b);
#else
  return a == b;
#endif
}

// 1 when p is strictly inside base, 0 when it is base itself, -1 otherwise.
int compareToBase(std::string_view base, std::string_view p) {
  const SplitPath b = splitFilePath(base);
  const SplitPath q = splitFilePath(p);
  if (b.rooted != q.rooted || !sameVolume(b.volume, q.volume)) return -1;
  if (q.elems.size() < b.elems.size()) return -1;
  for (std::size_t k = 0; k < b.elems.size(); ++k) {
    if (b.elems[k] != q.elems[k]) return -1;
  }
  if (q.elems.size() == b.elems.size()) return 0;
  // Leading ".." elements only: "../.." is above "..", not inside it.
  return q.elems[b.elems.size()] == ".." ? -1 : 1;
}

}  // namespace

std::string CleanUrlPath(std::string_view p) {
  SplitPath s;
  s.rooted = true;
  cleanElements(p, isUrlSeparator, s);
  return joinElements(s, '/');
}

std::string CleanPath(std::string_view p) { return joinElements(splitFilePath(p), kPathSeparator); }

std::string JoinPath(std::initializer_list<std::string_view> elems) {
  std::string joined;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += kPathSeparator;
    joined += e;
  }
  return CleanPath(joined);
}

bool IsStrictlyInside(std::string_view base, std::string_view p) {
  return compareToBase(base, p) == 1;
}

bool IsInsideOrSame(std::string_view base, std::string_view p) {
  return compareToBase(base, p) >= 0;
}

}  // namespace platform
