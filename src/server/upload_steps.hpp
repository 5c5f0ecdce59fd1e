#pragma once

// Steps the two upload handlers share: storing a part's bytes and reading a field.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "platform/error.hpp"
#include "platform/file.hpp"
#include "platform/multipart_reader.hpp"

namespace server {

// A form field is held in memory whole, so it is bounded.
inline constexpr std::size_t kMaxFieldBytes = 10 << 20;

// Names from a request that the file system would not take as plain names: a NUL byte
// anywhere; on Windows also a colon (a hidden stream), a reserved device name (CON, COM1...)
// and text that is not UTF-8. relativePath may hold several elements.
bool RefusedName(std::string_view relativePath);

// Copies the rest of the current part into the open file; copied counts the bytes written.
// The error names what failed: reading the body, or writing the file at path.
boost::asio::awaitable<platform::Error> CopyPart(platform::MultipartReader& mr, platform::File& f,
                                                 const std::string& path, std::uint64_t& copied);

// Reads the rest of the current part into data, at most kMaxFieldBytes of it.
boost::asio::awaitable<platform::Error> ReadField(platform::MultipartReader& mr,
                                                  const std::string& formName, std::string& data);

}  // namespace server
