/*
 * Serves one HTTP connection as a coroutine. ServeConnection reads a request head with Beast into
 * the connection's flat buffer, builds a Request, attaches a body reader, runs the handler with a
 * ConnWriter, then drains or abandons any unread body and finishes the reply. Body readers pull
 * bytes on demand and send 100 Continue before their first read. ConnWriter holds back status and
 * headers until body bytes must go out, choosing a declared length, a computed length or chunked
 * coding. A socket failure anywhere sets Connection::broken, which ends the loop after the current
 * reply.
 */
#include "platform/http_connection.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "platform/diag_log.hpp"
#include "platform/gofmt.hpp"
#include "platform/http_date.hpp"
#include "platform/request_target.hpp"

#ifdef __linux__
#include <sys/sendfile.h>

#include <cerrno>
#endif

namespace platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

using Parser = http::request_parser<http::buffer_body>;

// Completion token that makes each co_await yield an (error, result) tuple instead of throwing, so
// every I/O error is checked inline.
constexpr auto kUseAwaitable = asio::as_tuple(asio::use_awaitable);

std::error_code toStd(const boost::system::error_code& ec) {
  if (!ec) return {};
  // A clean end of stream while a body is still expected is reported to handlers as a cut body,
  // not as a plain eof.
  if (ec == asio::error::eof) return BodyCut();
  return std::error_code(ec.value(), ec.category());
}

// The Date header changes once a second; each thread keeps the last text.
const std::string& dateHeader() {
  // Starts at -1 so the first call on each thread always formats. Keeping the values thread_local
  // means the io threads share no state.
  thread_local std::int64_t second = -1;
  thread_local std::string text;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  if (now != second) {
    text = FormatHttpDate(now);
    second = now;
  }
  return text;
}

std::string remoteText(const tcp::socket& socket) {
  boost::system::error_code ec;
  const tcp::endpoint ep = socket.remote_endpoint(ec);
  if (ec) return "";
  asio::ip::address addr = ep.address();
  // The listener is dual-stack, so IPv4 peers arrive as v4-mapped IPv6 addresses; they are
  // unmapped so they print in plain IPv4 form. IPv6 addresses are bracketed before the port.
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

// For example, a value of "Upgrade, Keep-Alive" matches the token keep-alive. Empty items between
// commas never match a non-empty token.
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

// Everything one connection keeps between requests.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
  // The buffer's maximum size is a head plus some slack, so a head that overruns it makes
  // async_read_header fail with buffer_overflow, which is answered with 431.
  beast::flat_buffer buffer{kMaxHeaderBytes + 64 * 1024};
  bool broken = false;  // the socket failed: stop after this request
};

// Sends "100 Continue" before the first body byte when the client asked for it.
struct ContinueState {
  bool expected = false;
  bool sent = false;
};

// Sends at most once per request, and only when it was expected. A failed write marks the
// connection broken so it is not reused.
asio::awaitable<std::error_code> sendContinue(Connection& c, ContinueState& cont) {
  if (!cont.expected || cont.sent) co_return std::error_code{};
  cont.sent = true;
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  auto [ec, n] = co_await asio::async_write(c.socket, asio::buffer(kContinue), kUseAwaitable);
  (void)n;
  if (ec) c.broken = true;
  co_return toStd(ec);
}

// A body of known length, read straight from the socket into the caller's buffer.
class LengthBody final : public BodyReader {
 public:
  LengthBody(Connection& c, ContinueState& cont, std::uint64_t length)
      : c_(c), cont_(cont), remaining_(length) {}

  // Bytes that arrived together with the head are handed out first from the connection buffer;
  // only after that does it read from the socket. Example: with a length of 10, 4 bytes buffered
  // and a 16-byte buf, the first call returns 4 and the next reads at most 6 from the socket.
  asio::awaitable<std::size_t> ReadSome(std::span<char> buf, std::error_code& ec) override {
    ec.clear();
    // A failure is sticky: every later call returns the same error without touching the socket.
    if (failed_) {
      ec = failed_;
      co_return 0;
    }
    if (remaining_ == 0) {
      ec = BodyEnd();
      co_return 0;
    }
    // An empty buf returns 0 with no error and does not trigger 100 Continue.
    if (buf.empty()) co_return 0;
    if (auto e = co_await sendContinue(c_, cont_)) {
      failed_ = ec = e;
      co_return 0;
    }
    std::size_t want = buf.size();
    // Never reads past the declared length, so bytes of a pipelined next request stay unread on
    // the socket.
    if (want > remaining_) want = static_cast<std::size_t>(remaining_);
    if (c_.buffer.size() > 0) {
      const std::size_t n = std::min(want, c_.buffer.size());
      std::memcpy(buf.data(), c_.buffer.data().data(), n);
      c_.buffer.consume(n);
      remaining_ -= n;
      co_return n;
    }
    auto [err, n] =
        co_await c_.socket.async_read_some(asio::buffer(buf.data(), want), kUseAwaitable);
    if (err) {
      c_.broken = true;
      failed_ = ec = toStd(err);
      co_return 0;
    }
    remaining_ -= n;
    co_return n;
  }

  std::uint64_t Remaining() const { return remaining_; }
  bool Failed() const { return static_cast<bool>(failed_); }

 private:
  Connection& c_;
  ContinueState& cont_;
  std::uint64_t remaining_;
  std::error_code failed_;
};

// A chunked body, decoded by the parser into the caller's buffer.
class ChunkedBody final : public BodyReader {
 public:
  ChunkedBody(Connection& c, ContinueState& cont, Parser& parser)
      : c_(c), cont_(cont), parser_(parser) {}

  // The parser decodes chunk framing and writes payload straight into buf through its buffer_body;
  // c_.buffer holds the framing bytes that are not yet parsed.
  asio::awaitable<std::size_t> ReadSome(std::span<char> buf, std::error_code& ec) override {
    ec.clear();
    if (failed_) {
      ec = failed_;
      co_return 0;
    }
    if (buf.empty()) co_return 0;
    if (auto e = co_await sendContinue(c_, cont_)) {
      failed_ = ec = e;
      co_return 0;
    }
    // Loops because a single parse step may consume only chunk-size lines or extensions and
    // produce no payload; returning 0 then would look like a stalled body.
    for (;;) {
      if (parser_.is_done()) {
        ec = BodyEnd();
        co_return 0;
      }
      parser_.get().body().data = buf.data();
      parser_.get().body().size = buf.size();
      auto [err, ignored] =
          co_await http::async_read_some(c_.socket, c_.buffer, parser_, kUseAwaitable);
      (void)ignored;
      // The parser shrinks body().size by what it wrote, so n is the payload delivered on this
      // step.
      const std::size_t n = buf.size() - parser_.get().body().size;
      // need_buffer only means buf is full, which is the normal stop.
      if (err && err != http::error::need_buffer) {
        c_.broken = true;
        failed_ = ec =
            err == http::error::partial_message || err == asio::error::eof ? BodyCut() : toStd(err);
        // Payload that arrived before the error is still returned without an error. failed_ keeps
        // the error, so the next call reports it.
        if (n > 0) {
          ec.clear();
          co_return n;
        }
        co_return 0;
      }
      if (n > 0) co_return n;
    }
  }

  bool Done() const { return parser_.is_done(); }
  bool Failed() const { return static_cast<bool>(failed_); }

 private:
  Connection& c_;
  ContinueState& cont_;
  Parser& parser_;
  std::error_code failed_;
};

// Reader for requests with no body, or a zero Content-Length: every read reports the end at once.
class EmptyBody final : public BodyReader {
 public:
  asio::awaitable<std::size_t> ReadSome(std::span<char>, std::error_code& ec) override {
    ec = BodyEnd();
    co_return 0;
  }
};

// 1xx, 204 and 304 replies never carry a body, so writes to them are refused and their length and
// coding headers are dropped.
bool bodyAllowed(int status) { return !(status / 100 == 1 || status == 204 || status == 304); }

// The connection's response writer: status and headers go out with the first body bytes that
// do not fit the 2048-byte buffer, or when the handler ends.
class ConnWriter final : public ResponseWriter {
 public:
  ConnWriter(Connection& c, const Request& req, bool keepAlive)
      : c_(c), req_(req), keepAlive_(keepAlive), head_(req.method == "HEAD") {}

  Headers& Header() override { return headers_; }

  void WriteHeader(int status) override {
    if (status_ != 0) {
      DiagLine("http: superfluous response.WriteHeader call");
      return;
    }
    status_ = status;
  }

  asio::awaitable<std::error_code> Write(std::string_view data) override {
    if (status_ == 0) status_ = 200;
    if (failed_) co_return failed_;
    if (!bodyAllowed(status_)) {
      co_return std::make_error_code(std::errc::operation_not_permitted);
    }
    if (data.empty()) co_return std::error_code{};
    if (!sent_) {
      // declaredLength is parsed and cached at the first check, so a Content-Length must be set
      // before the first body byte; later changes to it are not seen.
      if (declaredLength()) {
        co_return co_await sendHeadAnd(data);
      }
      if (buffered_.size() + data.size() <= kBufferBeforeChunking) {
        buffered_.append(data);
        co_return std::error_code{};
      }
      // Once the buffer overflows without a declared length, HTTP/1.1 clients get chunked coding;
      // an HTTP/1.0 client gets a body that ends when the connection closes.
      chunked_ = req_.versionMinor >= 1 || req_.versionMajor > 1;
      if (!chunked_) keepAlive_ = false;  // an HTTP/1.0 body of unknown length ends with the close
      std::string first = std::move(buffered_);
      buffered_.clear();
      first.append(data);
      co_return co_await sendHeadAnd(first);
    }
    co_return co_await sendBody(data);
  }

  asio::awaitable<std::error_code> WriteFile(File& file, std::uint64_t offset,
                                             std::uint64_t length) override {
#ifdef __linux__
    if (status_ == 0) status_ = 200;
    // The sendfile path needs a declared length and nothing yet buffered or sent, because the head
    // must go out alone first. HEAD requests and replies without a body take the generic
    // base-class path.
    if (!sent_ && buffered_.empty() && declaredLength() && !head_ && bodyAllowed(status_)) {
      if (auto ec = co_await sendHeadAnd({})) co_return ec;
      co_return co_await sendFileBody(file, offset, length);
    }
#endif
    co_return co_await ResponseWriter::WriteFile(file, offset, length);
  }

  // Completes the reply after the handler: headers if none went out, the last chunk.
  asio::awaitable<void> Finish() {
    if (failed_) co_return;
    if (status_ == 0) status_ = 200;
    if (!sent_) {
      // A reply that never outgrew the buffer is sent whole, with a Content-Length computed from
      // what was buffered, so small replies are never chunked.
      if (bodyAllowed(status_) && !declaredLength()) {
        headers_.Set("Content-Length", std::to_string(buffered_.size()));
      }
      std::string body = std::move(buffered_);
      buffered_.clear();
      co_await sendHeadAnd(body);
      co_return;
    }
    if (chunked_ && !head_) {
      static constexpr std::string_view kLast = "0\r\n\r\n";
      auto [ec, n] = co_await asio::async_write(c_.socket, asio::buffer(kLast), kUseAwaitable);
      (void)n;
      if (ec) fail(ec);
    }
    // A body shorter than its declared length leaves the client waiting for bytes that never come,
    // so the connection must not be reused.
    if (declared_ && written_ < *declared_) keepAlive_ = false;  // the client cannot frame the next
  }

  bool KeepAlive() const { return keepAlive_ && !failed_; }
  void ForceClose() { keepAlive_ = false; }

 private:
  std::optional<std::uint64_t> declaredLength() {
    if (!lengthChecked_) {
      lengthChecked_ = true;
      const std::string_view v = headers_.Get("Content-Length");
      if (!v.empty()) {
        std::uint64_t n = 0;
        bool ok = true;
        for (char ch : v) {
          // Rejects any non-digit, including signs, spaces and lists. The overflow bound
          // (UINT64_MAX - 9) / 10 is checked before each multiply. An invalid value is deleted so
          // it is never sent.
          if (ch < '0' || ch > '9' || n > (UINT64_MAX - 9) / 10) {
            ok = false;
            break;
          }
          n = n * 10 + static_cast<unsigned>(ch - '0');
        }
        if (ok) {
          declared_ = n;
        } else {
          headers_.Del("Content-Length");
        }
      }
    }
    return declared_;
  }

  void fail(const boost::system::error_code& ec) {
    failed_ = toStd(ec);
    c_.broken = true;
  }

  std::string head() {
    std::string h;
    h.reserve(256);
    // An HTTP/1.0 request gets an HTTP/1.0 status line; every other request gets HTTP/1.1.
    h += req_.versionMajor == 1 && req_.versionMinor == 0 ? "HTTP/1.0 " : "HTTP/1.1 ";
    h += std::to_string(status_);
    h += ' ';
    std::string_view text = StatusText(status_);
    // Unknown codes get a generated reason, for example "599 status code 599".
    h += text.empty() ? std::string_view("status code ") : text;
    if (text.empty()) h += std::to_string(status_);
    h += "\r\n";
    bool hasDate = false;
    for (const auto& [name, value] : headers_.All()) {
      if (!bodyAllowed(status_) &&
          (EqualFold(name, "Content-Length") || EqualFold(name, "Transfer-Encoding"))) {
        continue;
      }
      // Connection and Transfer-Encoding are always written by the server itself from keepAlive_
      // and chunked_, so the handler's values are dropped to avoid contradictions.
      if (EqualFold(name, "Connection") || EqualFold(name, "Transfer-Encoding")) continue;
      hasDate = hasDate || EqualFold(name, "Date");
      h += name;
      h += ": ";
      h += value;
      h += "\r\n";
    }
    if (!hasDate) {
      h += "Date: ";
      h += dateHeader();
      h += "\r\n";
    }
    if (chunked_) h += "Transfer-Encoding: chunked\r\n";
    if (!keepAlive_) {
      h += "Connection: close\r\n";
    } else if (req_.versionMajor == 1 && req_.versionMinor == 0) {
      h += "Connection: keep-alive\r\n";
    }
    h += "\r\n";
    return h;
  }

  asio::awaitable<std::error_code> sendHeadAnd(std::string_view body) {
    // In chunked mode the head and the first chunk go out in a single write.
    if (chunked_ && !body.empty()) {
      const std::string h = head();
      sent_ = true;
      co_return co_await sendChunk(h, body);
    }
    // A body that would exceed the declared length is refused before anything is sent, so sent_
    // stays false and the head is not committed.
    if (declared_ && written_ + body.size() > *declared_) {
      co_return std::make_error_code(std::errc::message_size);
    }
    const std::string h = head();
    sent_ = true;
    // HEAD replies keep all headers but drop the body bytes; nothing is counted as written.
    if (head_) body = {};
    written_ += body.size();
    // Head and body are gathered into one async_write, so they go out together without being
    // copied into one string.
    const std::array<asio::const_buffer, 2> bufs{asio::buffer(h), asio::buffer(body)};
    auto [ec, n] = co_await asio::async_write(c_.socket, bufs, kUseAwaitable);
    (void)n;
    if (ec) fail(ec);
    co_return failed_;
  }

  asio::awaitable<std::error_code> sendChunk(std::string_view prefix, std::string_view data) {
    if (head_) {
      auto [ec, n] = co_await asio::async_write(c_.socket, asio::buffer(prefix), kUseAwaitable);
      (void)n;
      if (ec) fail(ec);
      co_return failed_;
    }
    char size[24];
    // The size line is hexadecimal: a 300-byte chunk is prefixed with "12c\r\n".
    const int len = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    const std::array<asio::const_buffer, 4> bufs{asio::buffer(prefix),
                                                 asio::buffer(size, static_cast<std::size_t>(len)),
                                                 asio::buffer(data), asio::buffer("\r\n", 2)};
    auto [ec, n] = co_await asio::async_write(c_.socket, bufs, kUseAwaitable);
    (void)n;
    if (ec) fail(ec);
    co_return failed_;
  }

  asio::awaitable<std::error_code> sendBody(std::string_view data) {
    if (chunked_) co_return co_await sendChunk({}, data);
    if (declared_ && written_ + data.size() > *declared_) {
      co_return std::make_error_code(std::errc::message_size);
    }
    // HEAD replies pass the length check but write nothing.
    if (head_) co_return std::error_code{};
    written_ += data.size();
    auto [ec, n] = co_await asio::async_write(c_.socket, asio::buffer(data), kUseAwaitable);
    (void)n;
    if (ec) fail(ec);
    co_return failed_;
  }

#ifdef __linux__
  asio::awaitable<std::error_code> sendFileBody(File& file, std::uint64_t offset,
                                                std::uint64_t length) {
    if (declared_ && written_ + length > *declared_) {
      co_return std::make_error_code(std::errc::message_size);
    }
    // sendfile advances off itself; the caller's offset is left unchanged.
    off_t off = static_cast<off_t>(offset);
    while (length > 0) {
      // Each call is capped at 1 GiB (1 << 30 bytes) so the count fits the system call's size
      // argument.
      const std::size_t chunk = length > (1u << 30) ? (1u << 30) : static_cast<std::size_t>(length);
      const ssize_t n = ::sendfile(c_.socket.native_handle(), file.Native(), &off, chunk);
      if (n > 0) {
        length -= static_cast<std::uint64_t>(n);
        written_ += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0) {  // the file shrank under us: the reply cannot be completed
        keepAlive_ = false;
        failed_ = std::make_error_code(std::errc::io_error);
        co_return failed_;
      }
      if (errno == EINTR) continue;
      // The socket is non-blocking (set in ServeConnection), so a full send buffer returns EAGAIN;
      // the coroutine waits until the socket is writable and retries.
      if (errno == EAGAIN) {
        auto [ec] = co_await c_.socket.async_wait(tcp::socket::wait_write, kUseAwaitable);
        if (ec) {
          fail(ec);
          co_return failed_;
        }
        continue;
      }
      failed_ = std::error_code(errno, std::generic_category());
      c_.broken = true;
      co_return failed_;
    }
    co_return std::error_code{};
  }
#endif

  Connection& c_;
  const Request& req_;
  Headers headers_;
  int status_ = 0;
  bool keepAlive_;
  bool head_;
  bool sent_ = false;
  bool chunked_ = false;
  bool lengthChecked_ = false;
  std::optional<std::uint64_t> declared_;
  std::uint64_t written_ = 0;
  std::string buffered_;
  std::error_code failed_;
};

// Used only before a handler runs. The reply is always HTTP/1.1 with Connection: close, and its
// body repeats the code, for example "400 Bad Request". A write error is ignored because the
// connection closes next.
asio::awaitable<void> sendError(Connection& c, int status, std::string_view text) {
  std::string reply = Sprintf("HTTP/1.1 %d %s\r\n", status, StatusText(status));
  reply += "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
  reply += Sprintf("%d %s", status, text);
  auto [ec, n] = co_await asio::async_write(c.socket, asio::buffer(reply), kUseAwaitable);
  (void)ec;
  (void)n;
}

// Reads and discards the rest of a small body so the connection can carry the next request.
asio::awaitable<bool> drainBody(BodyReader& body, std::uint64_t limit) {
  char scratch[16 * 1024];
  std::uint64_t total = 0;
  for (;;) {
    std::error_code ec;
    const std::size_t n = co_await body.ReadSome({scratch, sizeof scratch}, ec);
    if (ec == BodyEnd()) co_return true;
    if (ec) co_return false;
    total += n;
    if (total > limit) co_return false;
  }
}

}  // namespace

// Runs until the peer closes, an error occurs or a reply is not kept alive; then the send side is
// shut down and the socket closed.
asio::awaitable<void> ServeConnection(tcp::socket socket, const Handler& handler) {
  Connection c(std::move(socket));
  {
    // Once for the connection: file bodies go out with sendfile, which must not block.
    boost::system::error_code ec;
    c.socket.native_non_blocking(true, ec);
  }
  const std::string remote = remoteText(c.socket);
  for (;;) {
    // Idle connections hold no buffer: wait until bytes arrive before reading into one (a
    // request that is already there is read at once).
    if (c.buffer.size() == 0) {
      boost::system::error_code aec;
      // When nothing is waiting (or available fails), the buffer's memory is freed before the idle
      // wait, so idle connections cost no buffer.
      if (c.socket.available(aec) == 0 || aec) {
        c.buffer.shrink_to_fit();
        auto [wec] = co_await c.socket.async_wait(tcp::socket::wait_read, kUseAwaitable);
        if (wec) break;
      }
    }
    // A fresh parser for each request, since Beast parsers are single-use.
    Parser parser;
    parser.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    // No body limit, because bodies are streamed to the handler rather than stored. With eager
    // off, the parser does not go on parsing body data beyond what it has to.
    parser.body_limit(boost::none);
    parser.eager(false);
    auto [rec, nread] = co_await http::async_read_header(c.socket, c.buffer, parser, kUseAwaitable);
    (void)nread;
    if (rec) {
      // Ordinary ways for a peer to end or abandon a connection between requests; they end the
      // loop without a reply.
      if (rec == http::error::end_of_stream || rec == asio::error::eof ||
          rec == asio::error::connection_reset || rec == asio::error::operation_aborted) {
        break;
      }
      if (rec == http::error::header_limit || rec == http::error::buffer_overflow) {
        co_await sendError(c, 431, "Request Header Fields Too Large");
      } else if (rec == http::error::partial_message) {
        // The client went away mid-header.
      } else {
        co_await sendError(c, 400, "Bad Request");
      }
      break;
    }

    auto& msg = parser.get();
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    // Beast stores the version as 10 * major + minor: 11 gives 1.1 and 10 gives 1.0.
    req.versionMajor = static_cast<int>(msg.version() / 10);
    req.versionMinor = static_cast<int>(msg.version() % 10);
    req.remoteAddr = remote;
    for (const auto& field : msg) req.headers.Add(field.name_string(), field.value());
    if (!ParseRequestTarget(req.target, req)) {
      co_await sendError(c, 400, "Bad Request");
      break;
    }
    // The Host header fills host only when the request target left it empty.
    if (req.host.empty()) req.host = std::string(req.headers.Get("Host"));
    if (req.versionMinor >= 1 && !req.headers.Has("Host")) {
      co_await sendError(c, 400, "Bad Request: missing required Host header");
      break;
    }

    const std::string_view connection = req.headers.Get("Connection");
    // HTTP/1.1 stays open unless the client sends close; HTTP/1.0 stays open only when it asks for
    // keep-alive.
    bool keepAlive =
        req.versionMinor >= 1 ? !hasToken(connection, "close") : hasToken(connection, "keep-alive");
    ContinueState cont;
    // Only HTTP/1.1 and later clients are answered with 100 Continue.
    cont.expected = req.versionMinor >= 1 && hasToken(req.headers.Get("Expect"), "100-continue");

    // Exactly one of the three readers is used; req.body points at it and they all live on this
    // frame until the request ends.
    EmptyBody emptyBody;
    std::optional<LengthBody> lengthBody;
    std::optional<ChunkedBody> chunkedBody;
    if (parser.chunked()) {
      req.chunked = true;
      chunkedBody.emplace(c, cont, parser);
      req.body = &*chunkedBody;
    } else if (auto len = parser.content_length(); len && *len > 0) {
      req.contentLength = *len;
      lengthBody.emplace(c, cont, *len);
      req.body = &*lengthBody;
    } else {
      req.contentLength = 0;
      req.body = &emptyBody;
    }

    ConnWriter writer(c, req, keepAlive);
    bool faulted = false;
    try {
      co_await handler(writer, req);
    } catch (const std::exception& e) {
      DiagLine(Sprintf("http: panic serving %s: %s", remote, e.what()));
      faulted = true;
    }
    // After a handler throws, the connection is closed without finishing the reply.
    if (faulted) break;

    // A body the handler left unread: drain it when small, otherwise close after the reply.
    // A connection whose reading failed still gets its reply, then closes.
    if (c.broken) writer.ForceClose();
    bool bodyDone = true;
    if (lengthBody) {
      // A read failure counts as not done even when nothing is left, so the connection is not
      // reused.
      bodyDone = lengthBody->Remaining() == 0 && !lengthBody->Failed();
    } else if (chunkedBody) {
      bodyDone = chunkedBody->Done() && !chunkedBody->Failed();
    }
    if (!bodyDone && !c.broken) {
      if (cont.expected && !cont.sent) {
        writer.ForceClose();  // the client still waits to send; don't invite it now
      } else if (lengthBody && lengthBody->Remaining() > kMaxDrainBytes) {
        writer.ForceClose();
      } else {
        const bool drained = co_await drainBody(*req.body, kMaxDrainBytes);
        if (!drained) writer.ForceClose();
      }
    }
    // Finish runs after draining, so a body drained successfully can still leave the connection
    // open for the next request.
    co_await writer.Finish();
    if (!writer.KeepAlive() || c.broken) break;
  }
  boost::system::error_code ec;
  // Shutting down the send side first lets the peer see a clean end of stream; errors are ignored
  // because the socket is being discarded.
  c.socket.shutdown(tcp::socket::shutdown_send, ec);
  c.socket.close(ec);
}

}  // namespace platform
