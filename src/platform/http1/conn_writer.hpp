#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/http1/connection.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"

namespace platform {

// Up to this many body bytes are kept back, so that a short reply goes out with its length.
inline constexpr std::size_t kBufferBeforeChunking = 2048;

// The connection's response writer: status and headers go out with the first body bytes that
// do not fit the 2048-byte buffer, or when the handler ends. A reply whose Content-Length the
// handler declares goes out with it (files with sendfile where the platform has it); a longer
// one without a length is chunked (or, for HTTP/1.0, ends with the connection).
class ConnWriter final : public ResponseWriter {
 public:
  ConnWriter(Connection& c, const Request& req, bool keepAlive)
      : c_(c), req_(req), keepAlive_(keepAlive), head_(req.method == "HEAD") {}

  Headers& Header() override { return headers_; }
  void WriteHeader(int status) override;
  asio::awaitable<std::error_code> Write(std::string_view data) override;
  asio::awaitable<std::error_code> WriteFile(File& file, std::uint64_t offset,
                                             std::uint64_t length) override;

  // Completes the reply after the handler: headers if none went out, the last chunk.
  asio::awaitable<void> Finish();
  bool KeepAlive() const { return keepAlive_ && !failed_; }
  void ForceClose() { keepAlive_ = false; }

 private:
  std::optional<std::uint64_t> declaredLength();
  std::string head();
  asio::awaitable<std::error_code> send(std::span<const asio::const_buffer> bufs);
  asio::awaitable<std::error_code> sendHeadAnd(std::string_view body);
  asio::awaitable<std::error_code> sendChunk(std::string_view prefix, std::string_view data);
  asio::awaitable<std::error_code> sendBody(std::string_view data);
#ifdef __linux__
  asio::awaitable<std::error_code> sendFileBody(File& file, std::uint64_t offset,
                                                std::uint64_t length);
#endif

  Connection& c_;
  const Request& req_;
  Headers headers_;
  int status_ = 0;
  bool keepAlive_;
  bool head_;
  bool sent_ = false;
  bool chunked_ = false;
  bool lengthChecked_ = false;
  std::optional<std::uint64_t> declared_;
  std::uint64_t written_ = 0;
  std::string buffered_;
  std::error_code failed_;
};

// A reply of the HTTP layer itself ("400 Bad Request"), after which the connection closes.
asio::awaitable<void> SendErrorReply(Connection& c, int status, std::string_view text);

}  // namespace platform
