// The whole connection: the input is sent by a client over loopback to the real connection
// loop, which reads heads and bodies and answers through a handler that reads the body and
// replies with its size. The client half-closes after the input and reads to the end.
// Invariants: nothing crashes or hangs, and every reply starts with a status line.
#include <boost/asio.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/http1/http_connection.hpp"
#include "platform/http1/read_buffer.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

asio::awaitable<void> sizeOfBody(platform::ResponseWriter& w, platform::Request& req) {
  char buf[1000];
  std::size_t total = 0;
  std::error_code ec;
  for (;;) {
    const std::size_t n = co_await req.body->ReadSome(buf, ec);
    if (ec) break;
    total += n;
  }
  // Replies of both framings: short ones with a length, long ones chunked.
  co_await w.Write(std::string(total % 4096, 'r'));
}

struct Harness {
  Harness() : acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    limits.head = std::chrono::seconds(2);
    limits.body = std::chrono::seconds(2);
    limits.reply = std::chrono::seconds(2);
    limits.idle = std::chrono::seconds(2);
  }
  asio::io_context io;
  tcp::acceptor acceptor;
  platform::ConnectionLimits limits;
  platform::ByteBudget budget{std::size_t{8} << 20};
  platform::Handler handler = sizeOfBody;
};

asio::awaitable<void> client(tcp::endpoint at, std::string input, std::string& out) {
  tcp::socket s(co_await asio::this_coro::executor);
  co_await s.async_connect(at, asio::use_awaitable);
  boost::system::error_code ec;
  co_await asio::async_write(s, asio::buffer(input), asio::redirect_error(asio::use_awaitable, ec));
  s.shutdown(tcp::socket::shutdown_send, ec);
  char buf[65536];
  for (;;) {
    const std::size_t n = co_await s.async_read_some(asio::buffer(buf),
                                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    out.append(buf, n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness h;
  std::string out;
  asio::co_spawn(
      h.io,
      [&]() -> asio::awaitable<void> {
        tcp::socket s = co_await h.acceptor.async_accept(asio::use_awaitable);
        co_await platform::ServeConnection(std::move(s), h.handler, h.limits, h.budget);
      },
      asio::detached);
  asio::co_spawn(h.io,
                 client(h.acceptor.local_endpoint(),
                        std::string(reinterpret_cast<const char*>(data), size), out),
                 asio::detached);
  h.io.run();
  h.io.restart();
  if (!out.empty() && !out.starts_with("HTTP/1.")) __builtin_trap();
  if (h.budget.Left() != (std::size_t{8} << 20)) __builtin_trap();  // every buffer paid back
  return 0;
}
