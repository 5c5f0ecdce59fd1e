#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/http1/connection.hpp"
#include "platform/http/handler.hpp"

namespace platform {

// Serves requests on one accepted connection until it closes: read a head, run the handler,
// finish the reply, and again while the connection stays open. Nothing a client sends makes it
// throw; a handler's own fault closes only this connection and is reported on standard error.
boost::asio::awaitable<void> ServeConnection(boost::asio::ip::tcp::socket socket,
                                             const Handler& handler, const ConnectionLimits& limits,
                                             ByteBudget& budget);

}  // namespace platform
