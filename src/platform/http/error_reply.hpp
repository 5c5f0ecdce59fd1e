#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "platform/http/response_writer.hpp"

namespace platform {

// The plain-text error reply: Content-Type "text/plain; charset=utf-8", X-Content-Type-Options
// "nosniff", the status, and the text with a line feed as body.
asio::awaitable<void> WriteError(ResponseWriter& w, std::string_view text, int status);

}  // namespace platform
