#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "platform/fs/file.hpp"
#include "platform/http/headers.hpp"

namespace platform {

namespace asio = boost::asio;

// How a handler answers. The status and headers go out with the first body write (or when the
// handler ends); a status set twice is reported and ignored. Without a declared Content-Length
// the server keeps up to 2048 body bytes: a reply complete within them gets a Content-Length,
// a longer one is sent chunked.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual Headers& Header() = 0;
  virtual void WriteHeader(int status) = 0;
  virtual asio::awaitable<std::error_code> Write(std::string_view data) = 0;
  // Sends length bytes of the file from offset. The default reads the file and calls Write;
  // the connection's own writer sends straight from the file when it can.
  virtual asio::awaitable<std::error_code> WriteFile(File& file, std::uint64_t offset,
                                                     std::uint64_t length);
};

// Status texts as the server writes them ("Not Found"); empty for unknown codes.
std::string_view StatusText(int status);

}  // namespace platform
