#pragma once

#include <string_view>

namespace platform {

// The HTTP layer's own diagnostics: one line on standard error, date and time stamp, no tag.
void DiagLine(std::string_view message);

}  // namespace platform
