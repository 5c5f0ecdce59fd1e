// Invariants of conditional request evaluation over arbitrary header values: an outcome comes
// only from the headers that can produce it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/http/headers.hpp"
#include "platform/static/preconditions.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The first byte of each line, mod 5, picks the name; e.g. '0' is 48, and 48 % 5 = 3 gives
// If-Modified-Since.
constexpr std::string_view kNames[] = {"If-Match", "If-Unmodified-Since", "If-None-Match",
                                       "If-Modified-Since", "If-Range"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Lines "<digit><value>": the digit picks the header.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::Headers h;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    // Empty lines add nothing; everything after the picking byte becomes the header's value.
    if (!line.empty()) h.Add(kNames[static_cast<unsigned char>(line[0]) % 5], line.substr(1));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  // A fixed modification time keeps each run deterministic, so the repeated CheckPreconditions
  // call below must give the same result.
  const std::int64_t modTime = 784111777;
  const platform::Precondition p = platform::CheckPreconditions(h, modTime);
  // A failed outcome may come only from If-Match or If-Unmodified-Since, and not-modified only
  // from If-None-Match or If-Modified-Since.
  if (h.Get("If-Match").empty() && h.Get("If-Unmodified-Since").empty()) {
    check(p != platform::Precondition::kFailed);
  }
  if (h.Get("If-None-Match").empty() && h.Get("If-Modified-Since").empty()) {
    check(p != platform::Precondition::kNotModified);
  }
  if (platform::NotModifiedSince(h, modTime)) check(!h.Get("If-Modified-Since").empty());
  // With no If-Range header, the range condition must hold.
  if (h.Get("If-Range").empty()) check(platform::IfRangeHolds(h, modTime));
  check(platform::CheckPreconditions(h, modTime) == p);
  return 0;
}
