#include "platform/http1/http_server.hpp"

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "platform/http1/http_connection.hpp"
#include "platform/http1/read_buffer.hpp"
#include "platform/text/diag_log.hpp"
#include "platform/text/log_format.hpp"

#ifndef _WIN32
#include <netdb.h>
#include <sys/resource.h>
#endif

namespace platform {

namespace asio = boost::asio;
using asio::ip::tcp;

struct HttpServer::Impl {
  explicit Impl(Handler h) : handler(std::move(h)) {}
  Handler handler;
  // With more threads each has a loop of its own besides the acceptor's, and connections are
  // handed to the loops in turn, so one connection never hops between threads. Declared
  // before io: an accept still pending in io refers to them until io is gone.
  std::vector<std::unique_ptr<asio::io_context>> workers;
  asio::io_context io{1};
  std::size_t next = 0;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::atomic<bool> stopping{false};
  std::string address;
  ConnectionLimits limits;
  std::unique_ptr<ByteBudget> headBudget;
};

namespace {

// Port text to number: digits must fit 0..65535; other text is looked up as a service name.
bool resolvePort(std::string_view text, unsigned short& port, std::string& why) {
  if (text.empty()) {
    port = 0;
    return true;
  }
  bool digits = true;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    unsigned long v = 0;
    for (char c : text) {
      v = v * 10 + static_cast<unsigned long>(c - '0');
      if (v > 65535) {
        why = "invalid port";
        return false;
      }
    }
    port = static_cast<unsigned short>(v);
    return true;
  }
  const std::string name(text);
  const servent* se = ::getservbyname(name.c_str(), "tcp");
  if (se == nullptr) {
    why = "unknown port";
    return false;
  }
  port = ntohs(static_cast<unsigned short>(se->s_port));
  return true;
}

void reportEscaped(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    DiagLine(Sprintf("http: connection task failed: %s", ex.what()));
  } catch (...) {
    DiagLine("http: connection task failed");
  }
}

// Runs a loop until it is stopped; whatever escapes a completion handler is reported and the
// loop goes on serving its other connections.
void runLoop(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (...) {
      reportEscaped(std::current_exception());
    }
  }
}

// Many clients at once need many descriptors: take all the soft limit may be raised to.
void raiseOpenFileLimit() {
#ifndef _WIN32
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
#endif
}

asio::awaitable<void> acceptLoop(HttpServer::Impl& impl) {
  auto delay = std::chrono::milliseconds(0);
  for (;;) {
    boost::system::error_code ec;
    // Turn 0 is the acceptor's own loop, the others the extra threads' loops.
    const std::size_t turn = impl.next++ % (impl.workers.size() + 1);
    asio::io_context& target = turn == 0 ? impl.io : *impl.workers[turn - 1];
    tcp::socket socket =
        co_await impl.acceptor->async_accept(target, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (impl.stopping || ec == asio::error::operation_aborted) co_return;
      // Running out of descriptors and similar: wait a little and accept again.
      delay = delay.count() == 0 ? std::chrono::milliseconds(5) : delay * 2;
      if (delay > std::chrono::seconds(1)) delay = std::chrono::seconds(1);
      DiagLine(Sprintf("http: accept failed: %s; retrying in %dms", ec.message(),
                       static_cast<long long>(delay.count())));
      asio::steady_timer timer(impl.io, delay);
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    delay = std::chrono::milliseconds(0);
    socket.set_option(tcp::no_delay(true), ec);
    auto executor = socket.get_executor();
    asio::co_spawn(executor,
                   ServeConnection(std::move(socket), impl.handler, impl.limits, *impl.headBudget),
                   [](const std::exception_ptr& e) {
                     if (e) reportEscaped(e);
                   });
  }
}

}  // namespace

HttpServer::HttpServer(Handler handler) : impl_(std::make_unique<Impl>(std::move(handler))) {
#ifndef _WIN32
  // A client that hangs up while a file is sent must not end the process: sendfile has no
  // per-call way to say so, unlike the sends that pass MSG_NOSIGNAL.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  raiseOpenFileLimit();
}
HttpServer::~HttpServer() = default;

Error HttpServer::Listen(std::string_view address) {
  impl_->address = std::string(address);
  const std::string prefix = Sprintf("listen tcp %s: ", address);
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return Error(prefix + "missing port in address");
  const std::string_view host = address.substr(0, colon);
  unsigned short port = 0;
  std::string why;
  if (!resolvePort(address.substr(colon + 1), port, why)) return Error(prefix + why);

  boost::system::error_code ec;
  asio::ip::address bindAddr;
  if (!host.empty()) {
    bindAddr = asio::ip::make_address(std::string(host), ec);
    if (ec) return Error(prefix + "invalid host " + std::string(host));
  }
  auto acceptor = std::make_unique<tcp::acceptor>(impl_->io);
  auto openAndBind = [&](const tcp::endpoint& ep, bool dualStack) -> boost::system::error_code {
    boost::system::error_code e;
    acceptor->open(ep.protocol(), e);
    if (e) return e;
    if (dualStack) acceptor->set_option(asio::ip::v6_only(false), e);
#ifndef _WIN32
    // Lets a restarted server bind while old connections linger in TIME_WAIT.
    acceptor->set_option(tcp::acceptor::reuse_address(true), e);
#endif
    acceptor->bind(ep, e);
    if (e) {
      boost::system::error_code ignored;
      acceptor->close(ignored);
      return e;
    }
    acceptor->listen(asio::socket_base::max_listen_connections, e);
    return e;
  };
  if (host.empty()) {
    ec = openAndBind(tcp::endpoint(tcp::v6(), port), true);
    if (ec == asio::error::address_family_not_supported || ec == asio::error::no_protocol_option ||
        ec == boost::system::errc::address_not_available) {
      ec = openAndBind(tcp::endpoint(tcp::v4(), port), false);
    }
  } else {
    ec = openAndBind(tcp::endpoint(bindAddr, port), false);
  }
  if (ec) return Error(Sprintf("listen tcp %s: bind: %s", address, ec.message()));
  impl_->acceptor = std::move(acceptor);
  return {};
}

unsigned short HttpServer::Port() const {
  if (!impl_->acceptor) return 0;
  boost::system::error_code ec;
  return impl_->acceptor->local_endpoint(ec).port();
}

Error HttpServer::Serve(unsigned threads) {
  if (!impl_->acceptor) return Error("http: server not listening");
  if (threads == 0) threads = 1;
  impl_->headBudget = std::make_unique<ByteBudget>(impl_->limits.headBudget);
  // The acceptor's thread serves connections too: one loop per thread in all.
  using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
  std::vector<Guard> guards;
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) {
    auto& loop = *impl_->workers.emplace_back(std::make_unique<asio::io_context>(1));
    guards.push_back(asio::make_work_guard(loop));
    pool.emplace_back([&loop] { runLoop(loop); });
  }
  asio::co_spawn(impl_->io, acceptLoop(*impl_), asio::detached);
  runLoop(impl_->io);
  guards.clear();
  for (auto& w : impl_->workers) w->stop();
  for (auto& t : pool) t.join();
  return Error("http: server closed");
}

void HttpServer::SetLimitsForTesting(const ConnectionLimits& limits) { impl_->limits = limits; }

void HttpServer::Stop() {
  impl_->stopping = true;
  asio::post(impl_->io, [this] {
    boost::system::error_code ec;
    if (impl_->acceptor) impl_->acceptor->close(ec);
    impl_->io.stop();  // Serve then stops the other loops
  });
}

}  // namespace platform
