#include "server/expiry.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/http_date.hpp"
#include "platform/path_clean.hpp"
#include "platform/time_text.hpp"
#include "qzlog/log.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace server {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kRunHour = 5;

std::int64_t unixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

// The local wall-clock reading minus the true instant: the zone's offset from UTC. Computed
// rather than taken from strftime's %z, which some Windows runtimes fill with the zone's name.
std::int64_t utcOffsetSeconds(const std::tm& local, std::int64_t unixSeconds) {
  const std::int64_t days = platform::httpdate::DaysFromCivil(
      std::int64_t{local.tm_year} + 1900, static_cast<unsigned>(local.tm_mon + 1),
      static_cast<unsigned>(local.tm_mday));
  const std::int64_t wall =
      days * kSecondsPerDay + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return wall - unixSeconds;
}

bool saveDaysInRange(std::int64_t saveDays) {
  return saveDays >= 0 && saveDays <= std::numeric_limits<std::int64_t>::max() / kSecondsPerDay;
}

// Paths are UTF-8 text in this program; Windows file APIs take UTF-16.
#ifdef _WIN32
fs::path toPath(const std::string& text) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return fs::path(std::move(wide));
}

std::string pathText(const fs::path& p) {
  const std::wstring& wide = p.native();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                      nullptr, nullptr);
  return text;
}
#else
fs::path toPath(const std::string& text) { return fs::path(text); }

std::string pathText(const fs::path& p) { return p.native(); }
#endif

struct entryInfo {
  bool isDir = false;
  std::int64_t modUnixSeconds = 0;
};

// The entry itself, never what a link points to.
bool readEntryInfo(const std::string& path, entryInfo& out) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(toPath(path).c_str(), GetFileExInfoStandard, &data)) return false;
  out.isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
              (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  ULARGE_INTEGER ticks;
  ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
  ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 since 1601-01-01
  const std::int64_t sinceUnix = static_cast<std::int64_t>(ticks.QuadPart) - kUnixEpochTicks;
  out.modUnixSeconds = sinceUnix / kTicksPerSecond - (sinceUnix % kTicksPerSecond < 0 ? 1 : 0);
  return true;
#else
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  out.isDir = S_ISDIR(st.st_mode);
  out.modUnixSeconds = st.st_mtime;
  return true;
#endif
}

// The entry names of dir in byte order.
std::error_code listNames(const std::string& dir, std::vector<std::string>& names) {
  std::error_code ec;
  for (fs::directory_iterator it(toPath(dir), ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(pathText(it->path().filename()));
  }
  if (!ec) std::sort(names.begin(), names.end());
  return ec;
}

// A directory goes with everything inside it; a link goes as itself.
platform::Error removeEntry(const std::string& path, bool isDir) {
  std::error_code ec;
  if (isDir) {
    fs::remove_all(toPath(path), ec);
  } else {
    fs::remove(toPath(path), ec);
  }
  if (ec) return platform::Error::FromCode("remove", path, ec);
  return {};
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
  const std::int64_t offset = utcOffsetSeconds(tm, unixSeconds);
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
  if (const std::error_code ec = listNames(dir, names)) {
    qzlog::Warn("clearExpiredFile failed. [%s] %s", dir,
                platform::Error::FromCode("open", dir, ec).Text());
    return;
  }
  const std::int64_t now = unixSeconds(clock.now());
  const std::int64_t limit = cfg.saveDays * kSecondsPerDay;
  for (const std::string& name : names) {
    const std::string path = dir + platform::kPathSeparator + name;
    entryInfo info;
    if (!readEntryInfo(path, info)) continue;  // gone since the listing
    if (info.isDir && descend) {
      clearExpiredFile(cfg, path, false, clock);
      continue;
    }
    if (now - info.modUnixSeconds <= limit) continue;
    const platform::Error err = removeEntry(path, info.isDir);
    qzlog::Info("clearExpiredFile [%s] %v", path, err);
  }
}

void RunRound(const ExpiryConfig& cfg, const ExpiryClock& clock) {
  const std::int64_t now = unixSeconds(clock.now());
  const std::int64_t next = NextRunTime(now);
  qzlog::Info("clear files that are older than %d days next %s", cfg.saveDays, LocalTimeText(next));
  clock.sleep(std::chrono::seconds(next - now));
  qzlog::Info("clear files start");
  clearExpiredFile(cfg, cfg.resDir, true, clock);
}

void Run(const ExpiryConfig& cfg) {
  const ExpiryClock clock = SystemExpiryClock();
  for (;;) RunRound(cfg, clock);
}

void StartExpiryScheduler(ExpiryConfig cfg) {
  std::thread([cfg = std::move(cfg)] { Run(cfg); }).detach();
}

}  // namespace server
