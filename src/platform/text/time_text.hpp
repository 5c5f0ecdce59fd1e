#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// Local broken-down time of a Unix time in seconds; false when the platform cannot convert it.
bool LocalTime(std::int64_t unixSeconds, std::tm& out);

// The local zone's offset from UTC in seconds at a moment: the local wall-clock reading (local,
// from LocalTime) minus the true instant. Computed rather than read from tm_gmtoff or
// strftime's %z, which some Windows runtimes lack or fill with the zone's name.
std::int64_t UtcOffsetSeconds(const std::tm& local, std::int64_t unixSeconds);

// "2025/05/14 17:02:09 " for the log lines.
std::string LogStamp(std::int64_t unixSeconds);

// "2024-03-05T15:08:09+08:00" (RFC 3339, whole seconds, local offset; "Z" for a zero
// offset). Empty when the platform cannot convert the moment.
std::string FormatRfc3339Local(std::int64_t unixSeconds);

// Nanoseconds since 1970-01-01 00:00:00 UTC from the wall clock.
std::int64_t UnixNanos();

}  // namespace platform
