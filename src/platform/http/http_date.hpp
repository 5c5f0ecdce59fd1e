#pragma once

// HTTP dates: the one form written, the three forms read.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/ascii.hpp"
#include "platform/text/calendar.hpp"

namespace platform {
namespace httpdate {

inline constexpr std::string_view kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr std::string_view kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
inline constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads a date left to right; any mismatch marks it failed.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool Ok() const { return ok_ && s_.empty(); }

  void Literal(std::string_view lit) {
    if (ok_ && s_.substr(0, lit.size()) == lit) {
      s_.remove_prefix(lit.size());
    } else {
      ok_ = false;
    }
  }

  // Exactly n digits.
  int Digits(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
      if (!ok_ || s_.empty() || s_[0] < '0' || s_[0] > '9') {
        ok_ = false;
        return 0;
      }
      v = v * 10 + (s_[0] - '0');
      s_.remove_prefix(1);
    }
    return v;
  }

  // Index of the name that the text continues with (letter case ignored).
  template <std::size_t N>
  int Name(const std::string_view (&names)[N]) {
    for (std::size_t i = 0; ok_ && i < N; ++i) {
      if (EqualFold(s_.substr(0, names[i].size()), names[i])) {
        s_.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok_ = false;
    return 0;
  }

  // asctime's day of month: two digits or a space and one digit.
  int PaddedDay() {
    if (ok_ && !s_.empty() && s_[0] == ' ') {
      s_.remove_prefix(1);
      return Digits(1);
    }
    return Digits(2);
  }

 private:
  std::string_view s_;
  bool ok_ = true;
};

struct Fields {
  std::int64_t year = 0;
  int month = 0;  // 0..11
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

inline std::optional<std::int64_t> ToUnix(const Fields& f) {
  if (f.day < 1 || static_cast<unsigned>(f.day) > DaysInMonth(f.year, f.month + 1) || f.hour > 23 ||
      f.minute > 59 || f.second > 59) {
    return std::nullopt;
  }
  const std::int64_t days =
      DaysFromCivil(f.year, static_cast<unsigned>(f.month + 1), static_cast<unsigned>(f.day));
  return days * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

inline void Clock(Scanner& sc, Fields& f) {
  f.hour = sc.Digits(2);
  sc.Literal(":");
  f.minute = sc.Digits(2);
  sc.Literal(":");
  f.second = sc.Digits(2);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
inline std::optional<std::int64_t> ParseImfFixdate(std::string_view s) {
  Scanner sc(s);
  Fields f;
  sc.Name(kShortDays);
  sc.Literal(", ");
  f.day = sc.Digits(2);
  sc.Literal(" ");
  f.month = sc.Name(kMonths);
  sc.Literal(" ");
  f.year = sc.Digits(4);
  sc.Literal(" ");
  Clock(sc, f);
  sc.Literal(" GMT");
  if (!sc.Ok()) return std::nullopt;
  return ToUnix(f);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year from 69 on is of the 1900s.
inline std::optional<std::int64_t> ParseRfc850(std::string_view s) {
  Scanner sc(s);
  Fields f;
  sc.Name(kLongDays);
  sc.Literal(", ");
  f.day = sc.Digits(2);
  sc.Literal("-");
  f.month = sc.Name(kMonths);
  sc.Literal("-");
  const int yy = sc.Digits(2);
  f.year = yy >= 69 ? 1900 + yy : 2000 + yy;
  sc.Literal(" ");
  Clock(sc, f);
  sc.Literal(" GMT");
  if (!sc.Ok()) return std::nullopt;
  return ToUnix(f);
}

// "Sun Nov  6 08:49:37 1994"
inline std::optional<std::int64_t> ParseAsctime(std::string_view s) {
  Scanner sc(s);
  Fields f;
  sc.Name(kShortDays);
  sc.Literal(" ");
  f.month = sc.Name(kMonths);
  sc.Literal(" ");
  f.day = sc.PaddedDay();
  sc.Literal(" ");
  Clock(sc, f);
  sc.Literal(" ");
  f.year = sc.Digits(4);
  if (!sc.Ok()) return std::nullopt;
  return ToUnix(f);
}

}  // namespace httpdate

// "Sun, 06 Nov 1994 08:49:37 GMT": a Unix time in seconds as an HTTP date (UTC).
inline std::string FormatHttpDate(std::int64_t unixSeconds) {
  std::int64_t days;
  std::int64_t secs;
  SplitUnixDay(unixSeconds, days, secs);
  std::int64_t y;
  unsigned m;
  unsigned d;
  CivilFromDays(days, y, m, d);
  const auto weekday = static_cast<std::size_t>(((days % 7) + 11) % 7);  // 1970-01-01: Thursday
  char buf[64];
  const int n =
      std::snprintf(buf, sizeof buf, "%s, %02u %s %04lld %02d:%02d:%02d GMT",
                    httpdate::kShortDays[weekday].data(), d, httpdate::kMonths[m - 1].data(),
                    static_cast<long long>(y), static_cast<int>(secs / 3600),
                    static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  return std::string(buf, static_cast<std::size_t>(n));
}

// The Unix time of an HTTP date in any of its three forms (IMF-fixdate, RFC 850, asctime);
// absent when the text is none of them or names no real moment. The day name is not checked
// against the date.
inline std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
  if (auto t = httpdate::ParseImfFixdate(text)) return t;
  if (auto t = httpdate::ParseRfc850(text)) return t;
  return httpdate::ParseAsctime(text);
}

}  // namespace platform
