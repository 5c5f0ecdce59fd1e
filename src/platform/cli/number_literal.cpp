#include "platform/cli/number_literal.hpp"

#include <limits>

namespace platform {
namespace {

char lower(char c) { return static_cast<char>(static_cast<unsigned char>(c) | 0x20); }

// Every character but '_' is known to be a digit here; prefixLen is 2 after 0x, 0o or 0b.
bool underscoresBetweenDigits(std::string_view number, std::size_t prefixLen) {
  const std::string_view rest = number.substr(prefixLen);
  if (prefixLen == 0 && rest.front() == '_') return false;
  return rest.back() != '_' && rest.find("__") == std::string_view::npos;
}

}  // namespace

Int64Text ParseInt64Text(std::string_view s) {
  constexpr Int64Text kInvalid{0, std::errc::invalid_argument};
  constexpr Int64Text kOutOfRange{0, std::errc::result_out_of_range};

  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return kInvalid;

  unsigned base = 10;
  std::size_t prefixLen = 0;
  if (s[0] == '0') {
    const char p = s.size() >= 3 ? lower(s[1]) : '\0';
    if (p == 'x') {
      base = 16, prefixLen = 2;
    } else if (p == 'o') {
      base = 8, prefixLen = 2;
    } else if (p == 'b') {
      base = 2, prefixLen = 2;
    } else {
      base = 8, prefixLen = 1;
    }
  }

  // Accumulated unsigned so that the most negative number fits; an overflow is reported as soon
  // as it happens, before any later character is looked at.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t n = 0;
  bool underscores = false;
  for (const char c : s.substr(prefixLen)) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      digit = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      return kInvalid;
    }
    if (digit >= base) return kInvalid;
    if (n > (kMax - digit) / base) return kOutOfRange;
    n = n * base + digit;
  }
  // A leading octal 0 is a digit, not a prefix, for the underscore rule.
  if (underscores && !underscoresBetweenDigits(s, prefixLen == 2 ? 2 : 0)) return kInvalid;

  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (negative ? n > kMinMagnitude : n >= kMinMagnitude) return kOutOfRange;
  if (!negative) return Int64Text{static_cast<std::int64_t>(n)};
  if (n == kMinMagnitude) return Int64Text{std::numeric_limits<std::int64_t>::min()};
  return Int64Text{-static_cast<std::int64_t>(n)};
}

}  // namespace platform
