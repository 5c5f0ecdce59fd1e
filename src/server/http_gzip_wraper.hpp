#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "platform/http/handler.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"

namespace server {

// The static area's front: logs each request, asks for basic authentication when a user name
// is set, and gzip-compresses the inner handler's reply when the client accepts it.
struct HttpGzipWraper {
  platform::Handler h;
  std::string UserName;  // empty: no authentication
  std::string Password;

  boost::asio::awaitable<void> ServeHTTP(platform::ResponseWriter& w, platform::Request& req) const;

  // Logs the request and checks its credentials; false when the 401 reply has been sent.
  boost::asio::awaitable<bool> Middleware(platform::ResponseWriter& w,
                                          platform::Request& req) const;
};

// The handler of the static area: the wrapper, without authentication, over a file server
// rooted at resDir.
platform::Handler MakeStaticHandler(std::string resDir);

}  // namespace server
