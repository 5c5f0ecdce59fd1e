#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <system_error>

#include "platform/http1/connection_limits.hpp"
#include "platform/http1/read_buffer.hpp"

namespace platform {

namespace asio = boost::asio;

// One client connection: its socket, its read buffer and a watchdog that cancels a socket wait
// that outlasts its limit. Owned through shared_ptr, since the watchdog's timer may complete
// after the connection's task has ended.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::ip::tcp::socket s, const ConnectionLimits& limits, ByteBudget& budget);

  // The socket waits that follow must end within limit of now; Disarm lifts it.
  void Arm(std::chrono::milliseconds limit);
  void Disarm() { deadline_ = Clock::time_point::max(); }
  // A socket operation failed because the watchdog cancelled it.
  bool TimedOut() const { return timedOut_; }
  // The error a failed socket operation stands for: a time-out, the peer's end, or its own.
  std::error_code ReadError(const boost::system::error_code& ec) const;
  void Close();

  asio::ip::tcp::socket socket;
  ReadBuffer buffer;
  const ConnectionLimits& limits;
  bool broken = false;  // the socket failed: stop after this request

 private:
  using Clock = std::chrono::steady_clock;
  void waitFor(Clock::time_point at);
  void onTimer(unsigned generation);

  asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point timerAt_ = Clock::time_point::max();
  unsigned generation_ = 0;
  bool timedOut_ = false;
  bool closed_ = false;
};

}  // namespace platform
