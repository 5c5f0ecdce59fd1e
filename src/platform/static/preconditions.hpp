#pragma once

#include <cstdint>

#include "platform/http/headers.hpp"

namespace platform {

enum class Precondition {
  kProceed,
  kNotModified,  // 304
  kFailed,       // 412
};

// The conditional request headers, in their order of precedence, against a representation that
// has no entity tag and was last modified at modTime (Unix seconds): If-Match (only "*" can
// match), else If-Unmodified-Since; then If-None-Match (only "*" can match), else
// If-Modified-Since. Dates that do not parse are ignored.
Precondition CheckPreconditions(const Headers& request, std::int64_t modTime);

// True when If-Modified-Since names a time not earlier than modTime.
bool NotModifiedSince(const Headers& request, std::int64_t modTime);

// True when a Range header may be honoured: there is no If-Range, or it is a date equal to
// modTime. An entity tag never matches.
bool IfRangeHolds(const Headers& request, std::int64_t modTime);

}  // namespace platform
