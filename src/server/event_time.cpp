/*
 * Names the date and event directories of an upload. An alarmTime text is split on a space or a
 * 'T' into date and time, with colons turned into dashes. Without alarmTime, curUnixMs or the
 * current second is printed by ClockText and split back at its 'T'.
 */
#include "server/event_time.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <vector>

#include "platform/text/calendar.hpp"
#include "platform/text/decimal.hpp"
#include "platform/text/time_text.hpp"

namespace server {
namespace {

std::vector<std::string_view> splitAll(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto pos = s.find(sep);
    out.push_back(s.substr(0, pos));
    if (pos == std::string_view::npos) return out;
    s.remove_prefix(pos + 1);
  }
}

// ClockText's output always holds a 'T', so the split gives, e.g., 2024-03-05 and 07-08-09.
EventMoment fromClockText(const std::string& text) {
  const auto t = text.find('T');
  return {text.substr(0, t), text.substr(t + 1)};
}

}  // namespace

std::string ClockText(std::int64_t unixSeconds) {
  std::tm tm{};
  long long year;
  int month, day, hour, minute, second;
  if (platform::LocalTime(unixSeconds, tm)) {
    year = tm.tm_year + 1900LL;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
    hour = tm.tm_hour;
    minute = tm.tm_min;
    second = tm.tm_sec;
  } else {
    // Beyond what the platform converts: the same moment in UTC.
    std::int64_t days;
    std::int64_t secs;
    // The day count and the seconds into it are turned into calendar and clock fields, so the text
    // keeps its shape even without local conversion.
    platform::SplitUnixDay(unixSeconds, days, secs);
    std::int64_t y;
    unsigned m, d;
    platform::CivilFromDays(days, y, m, d);
    year = y;
    month = static_cast<int>(m);
    day = static_cast<int>(d);
    hour = static_cast<int>(secs / 3600);
    minute = static_cast<int>(secs / 60 % 60);
    second = static_cast<int>(secs % 60);
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d-%02d-%02d", year, month, day, hour, minute,
                second);
  return buf;
}

EventMoment DeriveEventMoment(std::string_view alarmTime, std::string_view curUnixMs,
                              std::int64_t nowUnixSeconds) {
  if (alarmTime.empty()) {
    std::int64_t seconds = nowUnixSeconds;
    if (!curUnixMs.empty()) {
      // A value that parses as 0 keeps the current time; otherwise, e.g., 1709622489123 ms becomes
      // 1709622489 s.
      if (const std::int64_t ms = platform::ParseDecimalInt64(curUnixMs); ms != 0)
        seconds = ms / 1000;
    }
    return fromClockText(ClockText(seconds));
  }
  std::vector<std::string_view> pieces = splitAll(alarmTime, ' ');
  const std::string_view first = pieces.front();
  // A 'T' at index 0 does not split, so a first piece like T07:08:09 stays whole.
  if (const auto t = first.find('T'); t != std::string_view::npos && t != 0) {
    pieces = splitAll(first, 'T');
  }
  EventMoment m;
  m.datePart = std::string(pieces.front());
  // With other than two pieces the whole alarmTime becomes the time part, e.g. "a b c" gives
  // datePart a and timePart aTbTc.
  m.timePart = std::string(pieces.size() == 2 ? pieces[1] : alarmTime);
  for (char& c : m.timePart) {
    if (c == ' ') c = 'T';
  }
  for (char& c : m.timePart) {
    if (c == ':') c = '-';
  }
  return m;
}

}  // namespace server
