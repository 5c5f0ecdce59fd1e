#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <system_error>

#include "platform/read_buffer.hpp"

namespace platform {

namespace asio = boost::asio;

// How long a client may keep the server waiting. Each counts the time of one wait (between
// two reads or two writes), except the head, which must be whole within its limit of its first
// byte; so a slow upload or download that keeps moving is never cut.
struct ConnectionLimits {
  std::chrono::milliseconds head = std::chrono::seconds(60);
  std::chrono::milliseconds body = std::chrono::minutes(5);
  std::chrono::milliseconds reply = std::chrono::minutes(5);
  std::chrono::milliseconds idle = std::chrono::seconds(120);  // between keep-alive requests
  // What all unfinished request heads may hold beyond each connection's first block.
  std::size_t headBudget = std::size_t{128} << 20;
};

// Unread bodies up to this size are read and dropped to keep the connection; larger ones close it.
inline constexpr std::uint64_t kMaxDrainBytes = 256 * 1024;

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
