#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// Paths are UTF-8 text in this program. The native path is built from that text, not through
// the local code page that a plain std::string goes through on Windows. There, text that is
// not valid UTF-8 names no file: ec is illegal_byte_sequence and the path empty. Elsewhere the
// bytes are the path as they stand.
std::filesystem::path PathFromUtf8(std::string_view text, std::error_code& ec);

// The path as UTF-8 text; on Windows a name that is no valid UTF-16 gets U+FFFD in its place
// rather than failing.
std::string Utf8FromPath(const std::filesystem::path& p);

}  // namespace platform
