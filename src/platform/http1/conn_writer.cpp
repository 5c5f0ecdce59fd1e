/*
 * Builds and sends one HTTP/1.x reply on a connection. Write keeps up to kBufferBeforeChunking
 * body bytes in buffered_ until a declared Content-Length lets the head go at once, or an overflow
 * picks chunked framing (HTTP/1.1) or close-delimited framing (HTTP/1.0). Finish then either sends
 * the head with an exact Content-Length for the buffered body, or sends the last chunk. head()
 * drops the handler's Connection and Transfer-Encoding and writes its own from chunked_ and
 * keepAlive_. Every write goes through send, which arms the connection's watchdog and stores the
 * first failure in failed_; later writes then return that failure.
 */
#include "platform/http1/conn_writer.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>

#include "platform/http/http_date.hpp"
#include "platform/http/status.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/diag_log.hpp"
#include "platform/text/log_format.hpp"

#ifdef __linux__
#include <sys/sendfile.h>

#include <cerrno>
#endif

namespace platform {
namespace {

// as_tuple makes each awaited operation return its error code in a tuple instead of throwing, so
// each caller checks it.
constexpr auto kUseAwaitable = asio::as_tuple(asio::use_awaitable);

// The Date header changes once a second; each thread keeps the last text.
const std::string& dateHeader() {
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

// A header line must stay one line: no CR, LF or NUL in its name or value, and a name at all.
bool safeField(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (std::string_view s : {name, value}) {
    // The length of 3 keeps the NUL in the set; a plain literal would end before it.
    if (s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  }
  // A name holding a space, tab or colon would not read back as the same field name.
  return name.find_first_of(" \t:") == std::string_view::npos;
}

}  // namespace

void ConnWriter::WriteHeader(int status) {
  // A status of 0 means none is set yet; Write and Finish set 200, so a WriteHeader after writing
  // has begun is ignored here too.
  if (status_ != 0) {
    DiagLine("http: reply status set twice; the first one stands");
    return;
  }
  status_ = status;
}

asio::awaitable<std::error_code> ConnWriter::Write(std::string_view data) {
  if (status_ == 0) status_ = 200;
  if (failed_) co_return failed_;
  // This check comes before the empty-data check, so even an empty write reports a status that
  // forbids a body.
  if (!StatusAllowsBody(status_)) {
    co_return std::make_error_code(std::errc::operation_not_permitted);
  }
  if (data.empty()) co_return std::error_code{};
  if (!sent_) {
    if (declaredLength()) {
      co_return co_await sendHeadAnd(data);
    }
    // Example: writes of 1500 and then 400 bytes stay buffered (1900); a third write of 200 makes
    // 2100 > 2048 and sends the head with all 2100 bytes.
    if (buffered_.size() + data.size() <= kBufferBeforeChunking) {
      buffered_.append(data);
      co_return std::error_code{};
    }
    // chunked_ must be set before sendHeadAnd, since head() reads it to add Transfer-Encoding.
    chunked_ = req_.versionMinor >= 1;
    if (!chunked_) keepAlive_ = false;  // an HTTP/1.0 body of unknown length ends with the close
    std::string first = std::move(buffered_);
    buffered_.clear();
    first.append(data);
    co_return co_await sendHeadAnd(first);
  }
  co_return co_await sendBody(data);
}

asio::awaitable<std::error_code> ConnWriter::WriteFile(File& file, std::uint64_t offset,
                                                       std::uint64_t length) {
#ifdef __linux__
  if (status_ == 0) status_ = 200;
  // sendfile is used only when no buffered bytes would have to go first, the length is declared so
  // no chunk framing is needed, and a body is allowed.
  if (!sent_ && buffered_.empty() && declaredLength() && !head_ && StatusAllowsBody(status_)) {
    // The head goes out alone; the file follows as the body.
    if (auto ec = co_await sendHeadAnd({})) co_return ec;
    co_return co_await sendFileBody(file, offset, length);
  }
#endif
  co_return co_await ResponseWriter::WriteFile(file, offset, length);
}

asio::awaitable<void> ConnWriter::Finish() {
  if (failed_) co_return;
  if (status_ == 0) status_ = 200;
  if (!sent_) {
    // A body that all fit in the buffer gets its exact length, e.g. "0" when the handler wrote
    // nothing.
    if (StatusAllowsBody(status_) && !declaredLength()) {
      headers_.Set("Content-Length", std::to_string(buffered_.size()));
    }
    std::string body = std::move(buffered_);
    buffered_.clear();
    // The result is not checked here; send has already stored any failure in failed_.
    co_await sendHeadAnd(body);
    co_return;
  }
  if (chunked_ && !head_) {
    // A zero-size chunk and an empty trailer end the chunked body.
    static constexpr std::string_view kLast = "0\r\n\r\n";
    const std::array<asio::const_buffer, 1> bufs{asio::buffer(kLast)};
    co_await send(bufs);
  }
  if (declared_ && written_ < *declared_) keepAlive_ = false;  // the client cannot frame the next
}

std::optional<std::uint64_t> ConnWriter::declaredLength() {
  // The header is parsed only on the first call; a Content-Length changed later is not read again.
  if (!lengthChecked_) {
    lengthChecked_ = true;
    const std::string_view v = headers_.Get("Content-Length");
    if (!v.empty()) {
      std::uint64_t n = 0;
      bool ok = true;
      for (char ch : v) {
        // Checking before the multiply keeps n * 10 + 9 within 64 bits; any non-digit, a sign or a
        // space included, makes the value invalid.
        if (ch < '0' || ch > '9' || n > (UINT64_MAX - 9) / 10) {
          ok = false;
          break;
        }
        n = n * 10 + static_cast<unsigned>(ch - '0');
      }
      if (ok) {
        declared_ = n;
      } else {
        // An invalid length is removed, so head() never sends it and the body falls back to
        // buffering or chunking.
        headers_.Del("Content-Length");
      }
    }
  }
  return declared_;
}

std::string ConnWriter::head() {
  std::string h;
  h.reserve(256);
  h += req_.versionMinor == 0 ? "HTTP/1.0 " : "HTTP/1.1 ";
  h += std::to_string(status_);
  h += ' ';
  std::string_view text = StatusText(status_);
  // A status with no known text still gets a reason phrase, e.g. "599 status code 599".
  h += text.empty() ? std::string_view("status code ") : text;
  if (text.empty()) h += std::to_string(status_);
  h += "\r\n";
  bool hasDate = false;
  for (const auto& [name, value] : headers_.All()) {
    if (!StatusAllowsBody(status_) &&
        (EqualFold(name, "Content-Length") || EqualFold(name, "Transfer-Encoding"))) {
      continue;
    }
    // The writer sets these two itself, from chunked_ and keepAlive_.
    if (EqualFold(name, "Connection") || EqualFold(name, "Transfer-Encoding")) continue;
    if (!safeField(name, value)) {
      DiagLine(Sprintf("http: dropped reply header %q: not a single header line", name));
      continue;
    }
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
  // HTTP/1.1 stays open by default, so only a close is stated; HTTP/1.0 closes by default, so
  // keep-alive must be stated.
  if (!keepAlive_) {
    h += "Connection: close\r\n";
  } else if (req_.versionMinor == 0) {
    h += "Connection: keep-alive\r\n";
  }
  h += "\r\n";
  return h;
}

asio::awaitable<std::error_code> ConnWriter::send(std::span<const asio::const_buffer> bufs) {
  // Each write is bounded by the reply limit; if it runs out the socket is cancelled and ReadError
  // turns the error into timed_out.
  c_.Arm(c_.limits.reply);
  auto [ec, n] = co_await asio::async_write(c_.socket, bufs, kUseAwaitable);
  c_.Disarm();
  (void)n;
  if (ec) {
    // broken makes the connection stop after this request.
    failed_ = c_.ReadError(ec);
    c_.broken = true;
  }
  co_return failed_;
}

asio::awaitable<std::error_code> ConnWriter::sendHeadAnd(std::string_view body) {
  // In chunked mode the head and the first chunk go out in one write.
  if (chunked_ && !body.empty()) {
    const std::string h = head();
    sent_ = true;
    co_return co_await sendChunk(h, body);
  }
  // Example: with 10 declared, a 12-byte body returns message_size and nothing is sent, so sent_
  // stays false.
  if (declared_ && written_ + body.size() > *declared_) {
    co_return std::make_error_code(std::errc::message_size);
  }
  const std::string h = head();
  sent_ = true;
  if (head_) body = {};
  written_ += body.size();
  const std::array<asio::const_buffer, 2> bufs{asio::buffer(h), asio::buffer(body)};
  co_return co_await send(bufs);
}

asio::awaitable<std::error_code> ConnWriter::sendChunk(std::string_view prefix,
                                                       std::string_view data) {
  if (head_) {
    const std::array<asio::const_buffer, 1> bufs{asio::buffer(prefix)};
    co_return co_await send(bufs);
  }
  char size[24];
  // The size is lower-case hex: 2100 bytes give "834\r\n". 24 bytes hold 16 hex digits, CRLF and
  // the NUL.
  const int len = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  const std::array<asio::const_buffer, 4> bufs{asio::buffer(prefix),
                                               asio::buffer(size, static_cast<std::size_t>(len)),
                                               asio::buffer(data), asio::buffer("\r\n", 2)};
  co_return co_await send(bufs);
}

asio::awaitable<std::error_code> ConnWriter::sendBody(std::string_view data) {
  if (chunked_) co_return co_await sendChunk({}, data);
  if (declared_ && written_ + data.size() > *declared_) {
    co_return std::make_error_code(std::errc::message_size);
  }
  // HEAD is checked after the length, so an over-long write is still reported.
  if (head_) co_return std::error_code{};
  written_ += data.size();
  const std::array<asio::const_buffer, 1> bufs{asio::buffer(data)};
  co_return co_await send(bufs);
}

#ifdef __linux__
asio::awaitable<std::error_code> ConnWriter::sendFileBody(File& file, std::uint64_t offset,
                                                          std::uint64_t length) {
  if (declared_ && written_ + length > *declared_) {
    co_return std::make_error_code(std::errc::message_size);
  }
  off_t off = static_cast<off_t>(offset);
  while (length > 0) {
    // At most 1 GiB goes to one sendfile call.
    const std::size_t chunk = length > (1u << 30) ? (1u << 30) : static_cast<std::size_t>(length);
    // The socket was set non-blocking, so a full send buffer gives EAGAIN instead of blocking the
    // thread; sendfile moves off forward itself.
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
    if (errno == EAGAIN) {
      c_.Arm(c_.limits.reply);
      // Waits, under the reply limit, until the socket can be written, then tries again.
      auto [ec] = co_await c_.socket.async_wait(asio::ip::tcp::socket::wait_write, kUseAwaitable);
      c_.Disarm();
      if (ec) {
        failed_ = c_.ReadError(ec);
        c_.broken = true;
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

asio::awaitable<void> SendErrorReply(Connection& c, int status, std::string_view text) {
  // The reply always says Connection: close; a write error is ignored because the connection
  // closes next.
  std::string reply = Sprintf("HTTP/1.1 %d %s\r\n", status, StatusText(status));
  reply += "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
  reply += Sprintf("%d %s", status, text);
  c.Arm(c.limits.reply);
  auto [ec, n] = co_await asio::async_write(c.socket, asio::buffer(reply), kUseAwaitable);
  c.Disarm();
  (void)ec;
  (void)n;
}

}  // namespace platform
