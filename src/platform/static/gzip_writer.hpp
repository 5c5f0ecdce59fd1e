#pragma once

#include <zlib.h>

#include <array>
#include <boost/asio/awaitable.hpp>
#include <string_view>
#include <system_error>

#include "platform/http/response_writer.hpp"

namespace platform {

// Compresses a reply on its way out: headers and status pass straight to the real writer,
// body bytes go through a gzip stream (default level) whose output reaches the real writer
// through one fixed buffer, so memory stays flat whatever the body's size. Close finishes the
// stream; without it the client gets a truncated body.
class GzipWriter : public ResponseWriter {
 public:
  // Throws std::bad_alloc when the compressor cannot get its memory.
  explicit GzipWriter(ResponseWriter& out);
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;
  ~GzipWriter() override;

  Headers& Header() override { return out_.Header(); }
  void WriteHeader(int status) override;
  asio::awaitable<std::error_code> Write(std::string_view data) override;

  // Writes what the compressor still holds and the gzip trailer; later calls do nothing.
  // A reply whose status allows no body (204, 304) gets none of these bytes.
  asio::awaitable<std::error_code> Close();

 private:
  // Runs the compressor over the pending input and forwards its output.
  asio::awaitable<std::error_code> drain(int flush);

  ResponseWriter& out_;
  z_stream zs_{};
  bool closed_ = false;
  int status_ = 0;
  std::array<char, 16 * 1024> buf_;
};

}  // namespace platform
