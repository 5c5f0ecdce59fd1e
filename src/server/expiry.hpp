#pragma once

// The daily sweep that deletes stored entries older than the save days, and its scheduler.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace server {

struct ExpiryConfig {
  std::string resDir;
  std::int64_t saveDays = 90;
};

// Where the scheduler and the sweep read the time and how the scheduler waits; tests use a fake.
struct ExpiryClock {
  std::function<std::chrono::system_clock::time_point()> now;
  // Waits the given duration on a steady clock, deaf to wall-clock changes.
  std::function<void(std::chrono::seconds)> sleep;
};

ExpiryClock SystemExpiryClock();

// 05:00:00 local time on the calendar day after the local date of nowUnixSeconds, as Unix
// seconds. Always the following day, also when now is before 05:00.
std::int64_t NextRunTime(std::int64_t nowUnixSeconds);

// "2025-05-15 05:00:00 +0800 CST": local date and time, UTC offset, the zone's abbreviation.
std::string LocalTimeText(std::int64_t unixSeconds);

// Removes the entries of dir whose modification time lies more than the save days back.
// With descend, directories in dir are swept one level down instead of being judged.
// Failures are logged, never returned.
void clearExpiredFile(const ExpiryConfig& cfg, const std::string& dir, bool descend);
void clearExpiredFile(const ExpiryConfig& cfg, const std::string& dir, bool descend,
                      const ExpiryClock& clock);

// One turn of the scheduler: log the next run time, wait for it, sweep the resource directory.
void RunRound(const ExpiryConfig& cfg, const ExpiryClock& clock);

// The scheduler: rounds forever on the system clock.
[[noreturn]] void Run(const ExpiryConfig& cfg);

// Starts Run on a thread of its own that lives as long as the process.
void StartExpiryScheduler(ExpiryConfig cfg);

}  // namespace server
