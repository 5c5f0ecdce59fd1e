/*
 * Converts Unix seconds to local calendar time and formats it as log stamps and as RFC 3339 text
 * with the zone offset, and also reads the current time in nanoseconds. The offset is not read
 * from the platform. UtcOffsetSeconds derives it from the local fields and the original seconds.
 */
#include "platform/text/time_text.hpp"

#include <chrono>
#include <cstdio>

#include "platform/text/calendar.hpp"

namespace platform {

bool LocalTime(std::int64_t unixSeconds, std::tm& out) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
#ifdef _WIN32
  // The reentrant variants are used so concurrent callers do not share the static result that
  // plain localtime fills.
  return localtime_s(&out, &t) == 0;
#else
  return localtime_r(&t, &out) != nullptr;
#endif
}

// Counts the local wall-clock fields as seconds on the same scale as unixSeconds; the difference
// is the zone offset. Example: unixSeconds 0 seen locally as 01:00 on 1 January 1970 gives 3600.
std::int64_t UtcOffsetSeconds(const std::tm& local, std::int64_t unixSeconds) {
  const std::int64_t days =
      DaysFromCivil(std::int64_t{local.tm_year} + 1900, static_cast<unsigned>(local.tm_mon + 1),
                    static_cast<unsigned>(local.tm_mday));
  const std::int64_t wall = days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return wall - unixSeconds;
}

std::string LogStamp(std::int64_t unixSeconds) {
  std::tm tm{};
  LocalTime(unixSeconds, tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string FormatRfc3339Local(std::int64_t unixSeconds) {
  std::tm tm{};
  // Empty when the time cannot be converted.
  if (!LocalTime(unixSeconds, tm)) return "";
  const long long offset = UtcOffsetSeconds(tm, unixSeconds);
  char buf[80];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<std::size_t>(n));
  // A zero offset is written as "Z".
  if (offset == 0) return out + "Z";
  const long long abs = offset < 0 ? -offset : offset;
  // Example: an offset of -19800 gives "-05:30", because 19800 / 3600 is 5 and 19800 / 60 % 60 is
  // 30.
  n = std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", offset < 0 ? '-' : '+', abs / 3600,
                    abs / 60 % 60);
  return out.append(buf, static_cast<std::size_t>(n));
}

// Nanoseconds since the system clock's epoch, which is the Unix epoch.
std::int64_t UnixNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace platform
