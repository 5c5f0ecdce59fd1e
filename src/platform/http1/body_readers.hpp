#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <span>
#include <system_error>

#include "platform/http/body_reader.hpp"
#include "platform/http1/chunked_decoder.hpp"
#include "platform/http1/connection.hpp"

namespace platform {

// Sends "100 Continue" before the first body byte when the client asked for it.
class ContinueGate {
 public:
  ContinueGate(Connection& c, bool expected) : c_(c), expected_(expected) {}
  asio::awaitable<std::error_code> Open();
  // The client still waits for the invitation to send its body.
  bool Waiting() const { return expected_ && !sent_; }

 private:
  Connection& c_;
  bool expected_;
  bool sent_ = false;
};

// A body of known length, read straight from the socket into the caller's buffer.
class LengthBody final : public BodyReader {
 public:
  LengthBody(Connection& c, ContinueGate& gate, std::uint64_t length)
      : c_(c), gate_(gate), remaining_(length) {}
  asio::awaitable<std::size_t> ReadSome(std::span<char> buf, std::error_code& ec) override;
  bool Complete() const { return remaining_ == 0 && !failed_; }
  std::uint64_t Remaining() const { return remaining_; }

 private:
  Connection& c_;
  ContinueGate& gate_;
  std::uint64_t remaining_;
  std::error_code failed_;
};

// A chunked body: framing decoded from the connection's buffer, large chunk data read straight
// into the caller's buffer.
class ChunkedBody final : public BodyReader {
 public:
  ChunkedBody(Connection& c, ContinueGate& gate) : c_(c), gate_(gate) {}
  asio::awaitable<std::size_t> ReadSome(std::span<char> buf, std::error_code& ec) override;
  bool Complete() const { return decoder_.Done() && !failed_; }

 private:
  Connection& c_;
  ContinueGate& gate_;
  ChunkedDecoder decoder_;
  std::error_code failed_;
};

class EmptyBody final : public BodyReader {
 public:
  asio::awaitable<std::size_t> ReadSome(std::span<char>, std::error_code& ec) override {
    ec = BodyEnd();
    co_return 0;
  }
};

}  // namespace platform
