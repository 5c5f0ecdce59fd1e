#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>

#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"

namespace platform {

// A request handler runs on the connection's own coroutine.
using Handler = std::function<asio::awaitable<void>(ResponseWriter&, Request&)>;

}  // namespace platform
