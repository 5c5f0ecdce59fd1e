/*
 * Turns a request's begin-time stamp into a log line of elapsed time. ParseBeginTime reads the
 * stamp from the form. CalCostTime subtracts it from the current wall clock in nanoseconds, and
 * CostTimeLine formats the difference as milliseconds.
 */
#include "engine/cost_time.hpp"

#include <chrono>
#include <limits>

#include "platform/text/decimal.hpp"
#include "platform/text/log_format.hpp"
#include "qzlog/log.hpp"

namespace engine {

std::int64_t ParseBeginTime(std::string_view text) { return platform::ParseDecimalInt64(text); }

std::string CostTimeLine(std::string_view path, std::int64_t elapsedNs) {
  const bool negative = elapsedNs < 0;
  // Negating in unsigned arithmetic also covers the minimum int64_t, whose magnitude does not fit
  // in a signed value.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(elapsedNs) : static_cast<std::uint64_t>(elapsedNs);
  const std::uint64_t ms = magnitude / 1000000;
  const auto us = static_cast<unsigned>(magnitude % 1000000 / 1000);
  // Three zero-padded digits of microseconds; e.g. 1234567 ns gives ms 1 and us 234, logged as
  // "1.234ms".
  const char micros[] = {static_cast<char>('0' + us / 100), static_cast<char>('0' + us / 10 % 10),
                         static_cast<char>('0' + us % 10), '\0'};
  return platform::Sprintf("Http resp [%s] at [%s%d.%sms]", path, negative ? "-" : "", ms, micros);
}

void CalCostTime(const platform::Request& req) {
  // A missing or unparsable stamp reads as 0, so the logged time is then the whole time since the
  // epoch.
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
