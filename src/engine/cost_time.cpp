#include "engine/cost_time.hpp"

#include <chrono>
#include <limits>

#include "platform/text/gofmt.hpp"
#include "qzlog/log.hpp"

namespace engine {

std::int64_t ParseBeginTime(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  // Accumulate the magnitude; one more than INT64_MAX still fits for the negative limit.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(0 - magnitude);  // wraps to INT64_MIN at the limit
}

std::string CostTimeLine(std::string_view path, std::int64_t elapsedNs) {
  const bool negative = elapsedNs < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(elapsedNs) : static_cast<std::uint64_t>(elapsedNs);
  const std::uint64_t ms = magnitude / 1000000;
  const auto us = static_cast<unsigned>(magnitude % 1000000 / 1000);
  const char micros[] = {static_cast<char>('0' + us / 100), static_cast<char>('0' + us / 10 % 10),
                         static_cast<char>('0' + us % 10), '\0'};
  return platform::Sprintf("Http resp [%s] at [%s%d.%sms]", path, negative ? "-" : "", ms, micros);
}

void CalCostTime(const platform::Request& req) {
  const std::int64_t begin = ParseBeginTime(req.form.Get(kBeginTimeKey));
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // Wrapping subtraction: a stamp far from now must not overflow.
  const auto elapsed = static_cast<std::int64_t>(static_cast<std::uint64_t>(now) -
                                                 static_cast<std::uint64_t>(begin));
  qzlog::Info("%s", CostTimeLine(req.path, elapsed));
}

}  // namespace engine
