#pragma once

#include <string>
#include <string_view>

namespace platform {

// The last path element of a client-supplied file name: a drive designation ("C:") at the start
// of the whole name is dropped, then separators at the end, and the text after the last "/" or
// "\" is kept. A colon inside that element stays ("x/C:y" gives "C:y"); where the file system
// cannot take it, the caller refuses the name. May return empty text.
std::string ReduceFileName(std::string_view filename);

}  // namespace platform
