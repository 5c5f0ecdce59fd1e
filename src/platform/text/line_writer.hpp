#pragma once

#include <string_view>

namespace platform {

// The standard streams by their descriptor numbers.
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Writes a whole line to a standard stream, going on after short writes; one writer at a time,
// so lines from different threads never interleave. A write error is ignored: a log line has no
// one to report to.
void WriteLine(int fd, std::string_view line);

}  // namespace platform
