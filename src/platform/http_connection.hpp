#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/handler.hpp"

namespace platform {

// Limits of one connection.
inline constexpr std::size_t kMaxHeaderBytes = 1 << 20;
inline constexpr std::size_t kBufferBeforeChunking = 2048;
inline constexpr std::uint64_t kMaxDrainBytes = 256 * 1024;

// Serves requests on one accepted connection until it closes.
boost::asio::awaitable<void> ServeConnection(boost::asio::ip::tcp::socket socket,
                                             const Handler& handler);

}  // namespace platform
