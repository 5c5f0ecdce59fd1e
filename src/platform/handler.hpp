#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>

#include "platform/request.hpp"
#include "platform/response_writer.hpp"

namespace platform {

// A request handler runs on the connection's own coroutine.
using Handler = std::function<asio::awaitable<void>(ResponseWriter&, Request&)>;

}  // namespace platform
