#include "platform/http1/http_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <string>

#include "platform/http1/body_readers.hpp"
#include "platform/http1/conn_writer.hpp"
#include "platform/http1/request_head.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/diag_log.hpp"
#include "platform/text/log_format.hpp"

namespace platform {
namespace {

using tcp = asio::ip::tcp;
constexpr auto kUseAwaitable = asio::as_tuple(asio::use_awaitable);

std::string remoteText(const tcp::socket& socket) {
  boost::system::error_code ec;
  const tcp::endpoint ep = socket.remote_endpoint(ec);
  if (ec) return "";
  asio::ip::address addr = ep.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  }
  std::string text;
  if (addr.is_v6()) text.push_back('[');
  text.append(addr.to_string());
  if (addr.is_v6()) text.push_back(']');
  text.push_back(':');
  text.append(std::to_string(ep.port()));
  return text;
}

bool hasToken(std::string_view value, std::string_view token) {
  // Comma-separated header tokens, compared without regard to case.
  while (!value.empty()) {
    auto comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (EqualFold(item, token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// How reading a request head ended.
struct HeadRead {
  std::size_t length = 0;  // of the head in the buffer, when one was read
  int status = 0;          // else the error reply to send, or 0 to close without one
  std::string_view text;
};

// Waits for the next request while holding no buffer, then reads its head, which must be
// whole within the head limit of its first byte and within kMaxHeaderBytes.
asio::awaitable<HeadRead> readHead(Connection& c) {
  ReadBuffer& buf = c.buffer;
  if (buf.Size() == 0) {
    boost::system::error_code aec;
    if (c.socket.available(aec) == 0 || aec) {
      buf.Release();
      c.Arm(c.limits.idle);
      auto [ec] = co_await c.socket.async_wait(tcp::socket::wait_read, kUseAwaitable);
      c.Disarm();
      if (ec) co_return HeadRead{};
    }
  }
  c.Arm(c.limits.head);
  std::size_t from = 0;
  bool seenByte = false;
  for (;;) {
    // Empty lines before a request line are skipped (some clients end a body with an extra CRLF).
    if (from == 0) {
      std::size_t skip = 0;
      const std::string_view data = buf.Data();
      while (skip < data.size() && (data[skip] == '\r' || data[skip] == '\n')) ++skip;
      buf.Consume(skip);
      seenByte = seenByte || buf.Size() > 0;
    }
    const std::size_t end = FindHeadEnd(buf.Data(), from);
    if (end != std::string_view::npos) {
      c.Disarm();
      if (end > kMaxHeaderBytes) co_return HeadRead{0, 431, "Request Header Fields Too Large"};
      co_return HeadRead{end, 0, {}};
    }
    if (buf.Size() > kMaxHeaderBytes) co_return HeadRead{0, 431, "Request Header Fields Too Large"};
    std::span<char> room = buf.Room();
    if (room.empty()) {
      // Only a head that keeps arriving gets a larger buffer, paid from the shared budget.
      if (!buf.Grow(kMaxHeaderBytes + 4096)) {
        co_return HeadRead{0, 431, "Request Header Fields Too Large"};
      }
      room = buf.Room();
    }
    auto [ec, n] =
        co_await c.socket.async_read_some(asio::buffer(room.data(), room.size()), kUseAwaitable);
    if (ec) {
      c.Disarm();
      if (c.TimedOut() && seenByte) co_return HeadRead{0, 408, "Request Timeout"};
      co_return HeadRead{};
    }
    buf.Commit(n);
    seenByte = true;
  }
}

// After the handler: a body it left unread is drained when small, else the connection closes.
asio::awaitable<void> settleBody(Connection& c, ConnWriter& writer, BodyReader& body,
                                 const ContinueGate& gate, bool complete,
                                 std::optional<std::uint64_t> lengthLeft) {
  if (c.broken) writer.ForceClose();  // a failed read still gets its reply, then the close
  if (complete || c.broken) co_return;
  // A client that still waits for "100 Continue" is not invited now.
  if (gate.Waiting() || (lengthLeft && *lengthLeft > kMaxDrainBytes)) {
    writer.ForceClose();
    co_return;
  }
  const bool drained = co_await DrainBody(body, kMaxDrainBytes);
  if (!drained) writer.ForceClose();
}

// One request on the connection; false when the connection must close after it.
asio::awaitable<bool> serveRequest(Connection& c, const Handler& handler,
                                   const std::string& remote) {
  const HeadRead read = co_await readHead(c);
  if (read.length == 0) {
    if (read.status != 0) co_await SendErrorReply(c, read.status, read.text);
    co_return false;
  }
  Request req;
  req.remoteAddr = remote;
  const HeadVerdict verdict = ParseRequestHead(c.buffer.Data().substr(0, read.length), req);
  c.buffer.Consume(read.length);
  if (verdict.status != 0) {
    co_await SendErrorReply(c, verdict.status, verdict.text);
    co_return false;
  }

  const std::string_view connection = req.headers.Get("Connection");
  const bool keepAlive =
      req.versionMinor >= 1 ? !hasToken(connection, "close") : hasToken(connection, "keep-alive");
  ContinueGate gate(c,
                    req.versionMinor >= 1 && hasToken(req.headers.Get("Expect"), "100-continue"));

  EmptyBody emptyBody;
  std::optional<LengthBody> lengthBody;
  std::optional<ChunkedBody> chunkedBody;
  switch (verdict.framing) {
    case BodyFraming::kChunked:
      req.body = &chunkedBody.emplace(c, gate);
      break;
    case BodyFraming::kLength:
      req.body = &lengthBody.emplace(c, gate, verdict.contentLength);
      break;
    case BodyFraming::kNone:
      req.body = &emptyBody;
      break;
  }

  ConnWriter writer(c, req, keepAlive);
  try {
    co_await handler(writer, req);
  } catch (const std::exception& e) {
    DiagLine(Sprintf("http: handler fault serving %s: %s", remote, e.what()));
    co_return false;
  }
  const bool complete = lengthBody    ? lengthBody->Complete()
                        : chunkedBody ? chunkedBody->Complete()
                                      : true;
  std::optional<std::uint64_t> lengthLeft;
  if (lengthBody) lengthLeft = lengthBody->Remaining();
  co_await settleBody(c, writer, *req.body, gate, complete, lengthLeft);
  co_await writer.Finish();
  co_return writer.KeepAlive() && !c.broken;
}

}  // namespace

asio::awaitable<void> ServeConnection(tcp::socket socket, const Handler& handler,
                                      const ConnectionLimits& limits, ByteBudget& budget) {
  auto c = std::make_shared<Connection>(std::move(socket), limits, budget);
  {
    // Once for the connection: file bodies go out with sendfile, which must not block.
    boost::system::error_code ec;
    c->socket.native_non_blocking(true, ec);
  }
  const std::string remote = remoteText(c->socket);
  try {
    for (;;) {
      const bool again = co_await serveRequest(*c, handler, remote);
      if (!again) break;
    }
  } catch (const std::exception& e) {
    // Nothing a client sends should get here; if it does, only this connection ends.
    DiagLine(Sprintf("http: connection from %s ended: %s", remote, e.what()));
  }
  c->Close();
}

}  // namespace platform
