#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// A signed decimal 64-bit number ("+"/"-" and digits only); 0 when it does not parse, the
// nearest limit when it does not fit.
std::int64_t ParseDecimalInt64(std::string_view text);

}  // namespace platform
