// Invariants of lexical path cleaning and of the inside checks built on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/path_clean.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string_view> elementsOf(std::string_view p, char sep) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i <= p.size()) {
    const std::size_t j = std::min(p.find(sep, i), p.size());
    out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

void checkUrlPath(std::string_view in) {
  const std::string c = platform::CleanUrlPath(in);
  check(!c.empty() && c.front() == '/');
  check(platform::CleanUrlPath(c) == c);
  if (c == "/") return;
  check(c.back() != '/');
  const auto elems = elementsOf(std::string_view(c).substr(1), '/');
  for (std::string_view e : elems) check(!e.empty() && e != "." && e != "..");
}

void checkFilePath(std::string_view in) {
  const std::string c = platform::CleanPath(in);
  check(!c.empty());
  check(platform::CleanPath(c) == c);
  if (c == "." || c == "/") return;
  check(c.back() != '/');
  const bool rooted = c.front() == '/';
  bool leading = !rooted;  // ".." may only open a relative path
  const auto elems = elementsOf(rooted ? std::string_view(c).substr(1) : std::string_view(c), '/');
  for (std::string_view e : elems) {
    check(!e.empty() && e != ".");
    if (e == "..") {
      check(leading);
    } else {
      leading = false;
    }
  }
}

// What "strictly inside" must mean for the cleaned texts.
bool insideByText(const std::string& base, const std::string& p) {
  if (base == ".") {
    return p != "." && p.front() != '/' && p != ".." && p.rfind("../", 0) != 0;
  }
  if (p.size() <= base.size() || p.compare(0, base.size(), base) != 0) return false;
  std::string_view rest(p);
  rest.remove_prefix(base.size());
  if (base != "/") {
    if (rest.front() != '/') return false;
    rest.remove_prefix(1);
  }
  for (std::string_view e : elementsOf(rest, '/')) {
    if (e == "..") return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  checkUrlPath(in);
  checkFilePath(in);

  // "base\0rest": rest joined onto base the way request data is.
  const std::size_t nul = in.find('\0');
  const std::string_view base = in.substr(0, nul);
  const std::string_view rest =
      nul == std::string_view::npos ? std::string_view{} : in.substr(nul + 1);
  const std::string joined = platform::JoinPath({base, rest});
  check(platform::CleanPath(joined) == joined);
  const bool strictly = platform::IsStrictlyInside(base, joined);
  const bool insideOrSame = platform::IsInsideOrSame(base, joined);
  check(!strictly || insideOrSame);
  check(insideOrSame == (strictly || platform::CleanPath(base) == joined));
  check(strictly == insideByText(platform::CleanPath(base), joined));
  check(!platform::IsStrictlyInside(base, base));
  check(platform::IsInsideOrSame(base, base));

  // Plain names (no "..", at least one real element) always land inside; with an empty base
  // the rest stands alone, so an absolute rest stays outside.
  bool plain = !base.empty() || rest.empty() || rest.front() != '/';
  bool named = false;
  for (std::string_view e : elementsOf(rest, '/')) {
    if (e == "..") {
      plain = false;
      break;
    }
    if (!e.empty() && e != ".") named = true;
  }
  if (plain && named) check(strictly);
  return 0;
}
