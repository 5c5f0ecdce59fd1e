#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/request.hpp"

namespace engine {

// The form key under which the API middleware stamps a request's begin time: decimal
// nanoseconds since 1970-01-01 00:00:00 UTC.
inline constexpr std::string_view kBeginTimeKey = "_qzw_begin_time";

// The stamp as a signed 64-bit decimal number; 0 when it does not parse, the nearest limit
// when it lies beyond the range.
std::int64_t ParseBeginTime(std::string_view text);

// "Http resp [<path>] at [<ms>.<three digits of us>ms]". A negative time (the wall clock set
// back while the request ran) is written as its magnitude with a leading "-".
std::string CostTimeLine(std::string_view path, std::int64_t elapsedNs);

// Logs how long the request has taken since its begin-time stamp.
void CalCostTime(const platform::Request& req);

}  // namespace engine
