#include "platform/http1/connection.hpp"

#include <boost/asio/error.hpp>

#include "platform/http/body_reader.hpp"

namespace platform {

Connection::Connection(asio::ip::tcp::socket s, const ConnectionLimits& l, ByteBudget& budget)
    : socket(std::move(s)), buffer(budget), limits(l), timer_(socket.get_executor()) {}

void Connection::Arm(std::chrono::milliseconds limit) {
  // A cancel that came when no wait was pending said nothing about the next one.
  timedOut_ = false;
  deadline_ = Clock::now() + limit;
  // The timer only ever runs early: when it fires before a later deadline it waits again.
  if (deadline_ < timerAt_) waitFor(deadline_);
}

void Connection::waitFor(Clock::time_point at) {
  timerAt_ = at;
  const unsigned generation = ++generation_;
  timer_.expires_at(at);  // a wait still pending ends as cancelled, and its generation is old
  timer_.async_wait([self = shared_from_this(), generation](const boost::system::error_code&) {
    self->onTimer(generation);
  });
}

void Connection::onTimer(unsigned generation) {
  if (closed_ || generation != generation_) return;
  timerAt_ = Clock::time_point::max();
  if (deadline_ == Clock::time_point::max()) return;
  if (Clock::now() < deadline_) {
    waitFor(deadline_);
    return;
  }
  timedOut_ = true;
  deadline_ = Clock::time_point::max();
  boost::system::error_code ignored;
  socket.cancel(ignored);
}

std::error_code Connection::ReadError(const boost::system::error_code& ec) const {
  if (timedOut_) return std::make_error_code(std::errc::timed_out);
  if (ec == asio::error::eof) return BodyCut();
  return std::error_code(ec.value(), ec.category());
}

void Connection::Close() {
  closed_ = true;
  boost::system::error_code ignored;
  timer_.cancel();
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

}  // namespace platform
