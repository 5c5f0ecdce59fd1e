#pragma once

#include <cstdint>
#include <string_view>
#include <system_error>

namespace platform {

struct Int64Text {
  std::int64_t value = 0;
  // invalid_argument when the text is no whole number, result_out_of_range when it does not fit.
  std::errc ec{};
};

// A signed 64-bit whole number as written on a command line: an optional sign, then decimal,
// 0x/0X hexadecimal, 0o/0O or a leading 0 octal, or 0b/0B binary digits; underscores may stand
// between digits and between a prefix and a digit.
Int64Text ParseInt64Text(std::string_view s);

}  // namespace platform
