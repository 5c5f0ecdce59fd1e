#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// Bytes that tell every file apart, show any shift or cut, and do not compress.
std::string Pattern(int seed, std::size_t size);

// One multipart file part ("f", the given file name) with the boundary XyZ, line end included.
std::string MultipartFilePart(const std::string& filename, const std::string& content);

// The content of one complete gzip member; fails the calling test on a broken or unfinished
// stream, or on bytes after its trailer.
std::string Gunzip(const std::string& data);

}  // namespace testsupport
