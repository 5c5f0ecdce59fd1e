#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::disk {

// Paths are UTF-8 text in this program; this is the one place that text becomes the
// platform's path. A NUL byte is refused on every platform (invalid_argument): the system
// call would end the name there and reach another file. On Windows text that is not valid
// UTF-8 names no file (illegal_byte_sequence); elsewhere the bytes are the path as they
// stand. On failure the path is empty.
std::filesystem::path NativePath(std::string_view text, std::error_code& ec);

// The path as UTF-8 text; on Windows a name that is no valid UTF-16 gets U+FFFD in its place
// rather than failing.
std::string Utf8Path(const std::filesystem::path& p);

}  // namespace platform::disk
