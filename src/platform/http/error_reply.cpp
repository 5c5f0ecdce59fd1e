#include "platform/http/error_reply.hpp"

#include <string>

namespace platform {

asio::awaitable<void> WriteError(ResponseWriter& w, std::string_view text, int status) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  std::string body(text);
  body += '\n';
  co_await w.Write(body);  // a client that has gone is no error of ours
}

}  // namespace platform
