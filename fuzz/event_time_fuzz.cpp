// alarmTime / curUnixMs derivation: any input gives a date and a time part, and the time part
// never holds a space or a colon.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/event_time.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\n');
  const std::string_view alarmTime = input.substr(0, cut);
  const std::string_view curUnixMs =
      cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  const auto m = server::DeriveEventMoment(alarmTime, curUnixMs, 1709622489);
  if (m.timePart.find_first_of(" :") != std::string::npos) __builtin_trap();
  if (alarmTime.empty() && (m.datePart.empty() || m.timePart.empty())) __builtin_trap();
  if (!alarmTime.empty() && m.datePart.size() > alarmTime.size()) __builtin_trap();
  return 0;
}
