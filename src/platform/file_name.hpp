#pragma once

#include <string>
#include <string_view>

namespace platform {

// The last path element of a client-supplied file name: "/" and "\" both separate, separators
// at the end are ignored, and drive designations ("C:") are dropped. May return empty text.
std::string ReduceFileName(std::string_view filename);

}  // namespace platform
