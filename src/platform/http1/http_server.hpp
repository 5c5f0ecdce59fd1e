#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/http1/connection_limits.hpp"
#include "platform/text/error.hpp"
#include "platform/http/handler.hpp"

namespace platform {

// HTTP/1.1 over plain TCP: one coroutine per connection on an io_context run by a thread per
// core. Bodies are never buffered whole: handlers pull them through Request::body.
class HttpServer {
 public:
  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Opens the listener on ":port" (every interface, IPv6 and IPv4). The port is a number from
  // 0 to 65535 or a service name.
  Error Listen(std::string_view address);
  // The port actually bound (useful with port 0).
  unsigned short Port() const;
  // Serves on this thread and threads-1 more until Stop(); returns why serving ended.
  Error Serve(unsigned threads);
  void Stop();
  // The connection limits are constants of the server; tests shorten them before Serve.
  void SetLimitsForTesting(const ConnectionLimits& limits);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
