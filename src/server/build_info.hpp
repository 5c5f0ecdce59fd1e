#pragma once

namespace server {
// Filled in by the build: year.month.day.hhmmss and the 7-digit source revision ("unknown").
extern const char* const kBuildStamp;
extern const char* const kBuildRevision;
}  // namespace server
