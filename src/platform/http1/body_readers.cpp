/*
 * Reads an HTTP/1 body from the connection: bytes the connection already buffered go first, then
 * the socket is read under the body timeout. ContinueGate writes "100 Continue" at most once,
 * before any body read. A read failure marks the connection broken and is kept in failed_, so
 * later calls return that error without touching the socket.
 */
#include "platform/http1/body_readers.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

constexpr auto kUseAwaitable = asio::as_tuple(asio::use_awaitable);

}  // namespace

asio::awaitable<std::error_code> ContinueGate::Open() {
  // sent_ is set before the write, so a failed write is never retried.
  if (!expected_ || sent_) co_return std::error_code{};
  sent_ = true;
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  // Arm and Disarm bracket each socket operation with a timeout; this write uses the reply limit.
  c_.Arm(c_.limits.reply);
  auto [ec, n] = co_await asio::async_write(c_.socket, asio::buffer(kContinue), kUseAwaitable);
  c_.Disarm();
  (void)n;
  if (!ec) co_return std::error_code{};
  c_.broken = true;
  co_return c_.ReadError(ec);
}

asio::awaitable<std::size_t> LengthBody::ReadSome(std::span<char> buf, std::error_code& ec) {
  ec.clear();
  if (failed_) {
    ec = failed_;
    co_return 0;
  }
  if (remaining_ == 0) {
    ec = BodyEnd();
    co_return 0;
  }
  // An empty buffer returns 0 with no error and sends no "100 Continue".
  if (buf.empty()) co_return 0;
  if (auto e = co_await gate_.Open()) {
    failed_ = ec = e;
    co_return 0;
  }
  std::size_t want = buf.size();
  // Capped at remaining_, so no byte past the body's end is ever taken from the buffer or socket.
  if (want > remaining_) want = static_cast<std::size_t>(remaining_);
  if (c_.buffer.Size() > 0) {
    const std::size_t n = std::min(want, c_.buffer.Size());
    std::memcpy(buf.data(), c_.buffer.Data().data(), n);
    c_.buffer.Consume(n);
    remaining_ -= n;
    co_return n;
  }
  c_.Arm(c_.limits.body);
  auto [err, n] = co_await c_.socket.async_read_some(asio::buffer(buf.data(), want), kUseAwaitable);
  c_.Disarm();
  if (err) {
    c_.broken = true;
    failed_ = ec = c_.ReadError(err);
    co_return 0;
  }
  remaining_ -= n;
  co_return n;
}

asio::awaitable<std::size_t> ChunkedBody::ReadSome(std::span<char> buf, std::error_code& ec) {
  ec.clear();
  if (failed_) {
    ec = failed_;
    co_return 0;
  }
  if (buf.empty()) co_return 0;
  if (auto e = co_await gate_.Open()) {
    failed_ = ec = e;
    co_return 0;
  }
  for (;;) {
    if (c_.buffer.Size() > 0 && !decoder_.Done()) {
      std::size_t used = 0;
      std::size_t produced = 0;
      const auto status = decoder_.Decode(c_.buffer.Data(), buf, used, produced);
      c_.buffer.Consume(used);
      if (status == ChunkedDecoder::Status::kError) {
        c_.broken = true;
        failed_ = BodyMalformed();
        // Data decoded before the error is returned first; failed_ reports the error on the next
        // call.
        if (produced > 0) co_return produced;
        ec = failed_;
        co_return 0;
      }
      if (produced > 0) co_return produced;
    }
    if (decoder_.Done()) {
      ec = BodyEnd();
      co_return 0;
    }
    // Chunk data goes straight into the caller's buffer; framing through the connection's.
    const bool direct = c_.buffer.Size() == 0 && decoder_.DataLeft() > 0;
    std::span<char> room;
    if (direct) {
      room = buf.first(
          static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), decoder_.DataLeft())));
    } else {
      room = c_.buffer.Room();
    }
    c_.Arm(c_.limits.body);
    auto [err, n] =
        co_await c_.socket.async_read_some(asio::buffer(room.data(), room.size()), kUseAwaitable);
    c_.Disarm();
    if (err) {
      c_.broken = true;
      failed_ = ec = c_.ReadError(err);
      co_return 0;
    }
    if (direct) {
      // The bytes bypassed Decode, so DataTaken advances the decoder past them.
      decoder_.DataTaken(n);
      co_return n;
    }
    // Framing bytes land in the connection buffer, and the loop decodes them next.
    c_.buffer.Commit(n);
  }
}

}  // namespace platform
