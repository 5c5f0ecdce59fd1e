#pragma once

#include <string>
#include <string_view>

#include "platform/text/error.hpp"

namespace engine::util {

// False only when the path (or a directory on the way to it) does not exist; any other
// failure to look counts as existing, so the caller goes on and meets the real error.
bool Exist(const std::string& path);

// Appends data to the file at path with one write, creating the file with mode when missing,
// and flushes it to stable storage. Returns the open, write (or "short write") or flush error,
// else the close error. Blocks.
platform::Error AppendFile(const std::string& path, std::string_view data, unsigned mode);

}  // namespace engine::util
