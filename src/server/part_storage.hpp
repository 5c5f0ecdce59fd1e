#pragma once

// Steps the two upload handlers share: storing a part's bytes and reading a field. Every
// file-system call runs on the blocking pool, never on the connection's thread.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "platform/fs/file.hpp"
#include "platform/multipart/multipart_reader.hpp"
#include "platform/text/error.hpp"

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

// Stores the rest of the current part at finalPath by way of a temporary file of its own
// (tmpPath), which is flushed to stable storage before it is renamed over finalPath. When
// anything fails (the body, a write, the flush, the close, the rename) the temporary file is
// removed. The directory still needs a flush for the new name to last.
boost::asio::awaitable<platform::Error> StorePartDurably(platform::MultipartReader& mr,
                                                         const std::string& finalPath,
                                                         const std::string& tmpPath,
                                                         std::uint64_t& copied);

// Writes data to path by way of the temporary file tmpPath, flushed before the rename; path
// never holds a partial text, and a failure leaves no temporary file. Blocks.
platform::Error WriteWholeDurably(const std::string& path, const std::string& tmpPath,
                                  std::string_view data);

// Reads the rest of the current part into data, at most kMaxFieldBytes of it.
boost::asio::awaitable<platform::Error> ReadField(platform::MultipartReader& mr,
                                                  const std::string& formName, std::string& data);

}  // namespace server
