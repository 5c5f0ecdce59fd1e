#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace server {

// Where an event is filed: its date directory and its event directory names.
struct EventMoment {
  std::string datePart;
  std::string timePart;
};

// From the query's alarmTime (preferred), else curUnixMs (milliseconds since the epoch), else
// the current time nowUnixSeconds; clock times print in the local zone as 2024-03-05T07-08-09.
EventMoment DeriveEventMoment(std::string_view alarmTime, std::string_view curUnixMs,
                              std::int64_t nowUnixSeconds);

// "2024-03-05T07-08-09": a moment in the local time zone.
std::string ClockText(std::int64_t unixSeconds);

}  // namespace server
