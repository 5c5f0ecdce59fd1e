/*
 * Deletes stored entries older than the save days once a day. A detached thread runs Run; each
 * round computes the next 05:00 local time, logs it, sleeps until then and sweeps the resource
 * directory. The sweep reads the time and waits only through an ExpiryClock, so a fake clock can
 * drive it.
 */
#include "server/expiry.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fs/operations.hpp"
#include "platform/fs/path_clean.hpp"
#include "platform/text/error.hpp"
#include "platform/text/time_text.hpp"
#include "qzlog/log.hpp"

namespace server {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kRunHour = 5;

std::int64_t unixSeconds(std::chrono::system_clock::time_point t) {
  // floor rounds toward negative infinity, so half a second before the epoch gives -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

bool saveDaysInRange(std::int64_t saveDays) {
  // The upper bound keeps saveDays * kSecondsPerDay from overflowing int64; negative days are
  // refused as well.
  return saveDays >= 0 && saveDays <= std::numeric_limits<std::int64_t>::max() / kSecondsPerDay;
}

// The entry names of dir in byte order.
platform::Error listNames(const std::string& dir, std::vector<std::string>& names) {
  platform::Error err = platform::disk::ListNames(dir, names);
  // Sorting fixes the order in which entries are visited and removed.
  if (!err) std::sort(names.begin(), names.end());
  return err;
}

}  // namespace

ExpiryClock SystemExpiryClock() {
  return ExpiryClock{
      [] { return std::chrono::system_clock::now(); },
      [](std::chrono::seconds d) { std::this_thread::sleep_for(d); },
  };
}

std::int64_t NextRunTime(std::int64_t nowUnixSeconds) {
  std::tm tm{};
  platform::LocalTime(nowUnixSeconds, tm);
  // mktime normalises a day past the month's end, e.g. January 31 plus one becomes February 1.
  tm.tm_mday += 1;
  tm.tm_hour = kRunHour;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;  // whichever of standard or summer time holds at that moment
  return static_cast<std::int64_t>(std::mktime(&tm));
}

std::string LocalTimeText(std::int64_t unixSeconds) {
  std::tm tm{};
  platform::LocalTime(unixSeconds, tm);
  const std::int64_t offset = platform::UtcOffsetSeconds(tm, unixSeconds);
  // For example, an offset of 28800 prints +0800 and -12600 prints -0330.
  const std::int64_t absOffset = offset < 0 ? -offset : offset;
  char zone[64];
  if (std::strftime(zone, sizeof zone, "%Z", &tm) == 0) zone[0] = '\0';
  char buf[160];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d %c%02d%02d %s", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                static_cast<int>(absOffset / 3600), static_cast<int>(absOffset % 3600 / 60), zone);
  return buf;
}

void clearExpiredFile(const ExpiryConfig& cfg, const std::string& dir, bool descend) {
  clearExpiredFile(cfg, dir, descend, SystemExpiryClock());
}

void clearExpiredFile(const ExpiryConfig& cfg, const std::string& dir, bool descend,
                      const ExpiryClock& clock) {
  // A mistyped -d must not wipe the store.
  if (!saveDaysInRange(cfg.saveDays)) {
    qzlog::Warn("clearExpiredFile skipped: save days %d out of range", cfg.saveDays);
    return;
  }
  std::vector<std::string> names;
  if (const platform::Error err = listNames(dir, names)) {
    qzlog::Warn("clearExpiredFile failed. [%s] %s", dir, err.Text());
    return;
  }
  const std::int64_t now = unixSeconds(clock.now());
  // For example, 90 days gives 7776000 seconds; with 0, anything modified before the current
  // second is past the limit.
  const std::int64_t limit = cfg.saveDays * kSecondsPerDay;
  for (const std::string& name : names) {
    const std::string path = dir + platform::kPathSeparator + name;
    platform::disk::EntryInfo info;
    if (platform::disk::StatEntry(path, info)) continue;  // gone since the listing
    // Only the top call descends. Each directory of the resource directory is swept with descend
    // false, so deeper directories are judged and removed as a whole by their own modification
    // time.
    if (info.isDir && descend) {
      clearExpiredFile(cfg, path, false, clock);
      continue;
    }
    if (now - info.modUnixSeconds <= limit) continue;
    // A directory goes with everything inside it; a link goes as itself.
    const platform::Error err = platform::disk::RemoveTree(path);
    qzlog::Info("clearExpiredFile [%s] %v", path, err);
  }
}

void RunRound(const ExpiryConfig& cfg, const ExpiryClock& clock) {
  const std::int64_t now = unixSeconds(clock.now());
  const std::int64_t next = NextRunTime(now);
  qzlog::Info("clear files that are older than %d days next %s", cfg.saveDays, LocalTimeText(next));
  // The wait is computed once from the time read before logging; the sweep then reads the clock
  // again for its own cutoff.
  clock.sleep(std::chrono::seconds(next - now));
  qzlog::Info("clear files start");
  clearExpiredFile(cfg, cfg.resDir, true, clock);
}

void Run(const ExpiryConfig& cfg) {
  const ExpiryClock clock = SystemExpiryClock();
  for (;;) RunRound(cfg, clock);
}

void StartExpiryScheduler(ExpiryConfig cfg) {
  // The thread owns its moved copy of cfg and is detached, so it is never joined.
  std::thread([cfg = std::move(cfg)] { Run(cfg); }).detach();
}

}  // namespace server
