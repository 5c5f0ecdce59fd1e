/*
 * Converts Unix seconds to local broken-down time with the platform's reentrant call, formats the
 * log-line stamp from it, and reads the wall clock in nanoseconds.
 */
#include "platform/time_text.hpp"

#include <chrono>
#include <cstdio>

namespace platform {

bool LocalTime(std::int64_t unixSeconds, std::tm& out) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
#ifdef _WIN32
  // localtime_s reports success as a zero error code, while localtime_r reports it as a non-null
  // result.
  return localtime_s(&out, &t) == 0;
#else
  return localtime_r(&t, &out) != nullptr;
#endif
}

std::string LogStamp(std::int64_t unixSeconds) {
  std::tm tm{};
  LocalTime(unixSeconds, tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::int64_t UnixNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace platform
