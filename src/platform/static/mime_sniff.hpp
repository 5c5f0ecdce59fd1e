#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// How many leading bytes of the content DetectContentType looks at.
inline constexpr std::size_t kSniffLength = 512;

// The content type of data judged from its first kSniffLength bytes by the web's content
// sniffing rules: markup, documents, text byte-order marks, images, audio and video, fonts and
// archives by their signatures, then "text/plain; charset=utf-8" when no byte is binary and
// "application/octet-stream" otherwise. Never empty.
std::string DetectContentType(std::string_view data);

}  // namespace platform
