/*
 * Turns a Range header into byte ranges clipped to a representation's size, and formats the
 * Content-Range value and error text that go with the result. ParseRange walks the comma-separated
 * specs and reads each number with parsePosition. If the kept lengths add up to more than the
 * size, it drops them all. The caller gets kOk with or without ranges, kMalformed, or kNoOverlap.
 */
#include "platform/static/byte_range.hpp"

#include <limits>
#include <optional>

#include "platform/text/ascii.hpp"
#include "platform/text/log_format.hpp"

namespace platform {
namespace {

// Digits only, no sign, at most the largest signed 64-bit value.
std::optional<std::uint64_t> parsePosition(std::string_view s) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The bound is checked before multiplying: v * 10 + digit stays at or below kMax only if v <=
    // (kMax - digit) / 10, so any value above 9223372036854775807 returns nullopt instead of
    // wrapping.
    if (v > (kMax - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

}  // namespace

std::string ByteRange::ContentRange(std::uint64_t size) const {
  return Sprintf("bytes %d-%d/%d", start, start + length - 1, size);
}

std::string_view RangeErrorText(RangeStatus status) {
  switch (status) {
    case RangeStatus::kMalformed:
      return "invalid range";
    case RangeStatus::kNoOverlap:
      return "invalid range: failed to overlap";
    case RangeStatus::kOk:
      break;
  }
  return {};
}

RangeRequest ParseRange(std::string_view header, std::uint64_t size) {
  RangeRequest out;
  // An absent header gives kOk with no ranges, which means the whole representation.
  if (header.empty()) return out;
  constexpr std::string_view kUnit = "bytes=";
  const RangeRequest malformed{RangeStatus::kMalformed, {}};
  if (!header.starts_with(kUnit)) return malformed;
  std::string_view rest = header.substr(kUnit.size());
  bool skipped = false;
  while (true) {
    const std::size_t comma = rest.find(',');
    // Each spec is trimmed, and empty ones are ignored rather than rejected, as in
    // "bytes=0-1,,5-6" or a trailing comma.
    const std::string_view spec = TrimBlanks(rest.substr(0, comma));
    if (!spec.empty()) {
      const std::size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return malformed;
      const std::string_view first = TrimBlanks(spec.substr(0, dash));
      const std::string_view last = TrimBlanks(spec.substr(dash + 1));
      if (first.empty()) {
        // A suffix: the final bytes, all of them when the representation is shorter.
        const auto n = parsePosition(last);
        if (!n) return malformed;
        // With size 100, "-30" gives {70, 30}, "-500" is clipped to {0, 100}, and "-0" has length
        // 0 and counts as skipped.
        const std::uint64_t length = *n < size ? *n : size;
        if (length == 0) {
          skipped = true;
        } else {
          out.ranges.push_back({size - length, length});
        }
      } else {
        const auto start = parsePosition(first);
        if (!start) return malformed;
        std::optional<std::uint64_t> end;
        if (!last.empty()) {
          end = parsePosition(last);
          // An end before its start makes the whole header malformed; it is not just skipped.
          if (!end || *end < *start) return malformed;
        }
        if (*start >= size) {
          skipped = true;
        } else {
          // An open or too-large end is clipped to the last byte: with size 100, both "90-" and
          // "90-200" give {90, 10}.
          const std::uint64_t stop = end && *end < size ? *end : size - 1;
          out.ranges.push_back({*start, stop - *start + 1});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // kNoOverlap needs at least one skipped spec and none kept; a header of only empty specs stays
  // kOk with nothing, so the whole representation is sent.
  if (skipped && out.ranges.empty()) return {RangeStatus::kNoOverlap, {}};
  std::uint64_t total = 0;
  for (const ByteRange& r : out.ranges) {
    total += r.length;
    // Once the running total passes the size, every range is dropped so the whole representation
    // goes out: with size 100, "0-59,40-99" totals 120.
    if (total > size) {
      out.ranges.clear();
      break;
    }
  }
  return out;
}

}  // namespace platform
