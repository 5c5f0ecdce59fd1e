#pragma once

// The system's log: one line per call on standard output,
// "YYYY/MM/DD hh:mm:ss [I] message" (or "[W] "), written whole under a lock.
#include <string>
#include <string_view>

#include "platform/text/log_format.hpp"

namespace qzlog {

// Syslog severities; the level is fixed at debug, so both Info and Warn always write.
inline constexpr int kLevelWarning = 4;
inline constexpr int kLevelInfo = 6;
inline constexpr int kLevel = 7;

// Writes tag + message as one line (a line feed is added unless the message ends with one).
void WriteLine(std::string_view tag, std::string_view message);

template <typename... Args>
void Info(std::string_view format, const Args&... args) {
  if constexpr (kLevel >= kLevelInfo) WriteLine("[I] ", platform::Sprintf(format, args...));
}

template <typename... Args>
void Warn(std::string_view format, const Args&... args) {
  if constexpr (kLevel >= kLevelWarning) WriteLine("[W] ", platform::Sprintf(format, args...));
}

}  // namespace qzlog
