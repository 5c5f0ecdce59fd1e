#include "platform/text/decimal.hpp"

#include <algorithm>
#include <limits>

namespace platform {

// Parses an optionally signed decimal into an int64, saturating at the type's limits.
std::int64_t ParseDecimalInt64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Empty text, or a sign alone, parses as 0.
  if (text.empty()) return 0;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // magnitude of the smallest value
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    if (v > kLimit) continue;  // already beyond every limit; only the digits still count
    // kLimit + 1 marks a value too large for either sign, and any step that would pass kLimit
    // jumps straight to it. After that, the remaining digits are only validated. Example:
    // "9223372036854775808" ends at exactly kLimit, giving min with "-" and max without.
    v = v > kLimit / 10
            ? kLimit + 1
            : std::min<std::uint64_t>(v * 10 + static_cast<unsigned>(c - '0'), kLimit + 1);
  }
  if (negative) {
    return v >= kLimit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
  }
  return v >= kLimit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(v);
}

}  // namespace platform
