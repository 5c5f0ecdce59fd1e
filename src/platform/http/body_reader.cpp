/*
 * Supplies the "stream" error category behind BodyEnd, BodyCut and BodyMalformed, and a drain loop
 * that reads a body into a scratch buffer until it ends or more than the limit has arrived.
 */
#include "platform/http/body_reader.hpp"

#include <string>

namespace platform {
namespace {

class StreamErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "stream"; }
  std::string message(int ev) const override {
    switch (static_cast<StreamErrc>(ev)) {
      case StreamErrc::kEnd:
        return "EOF";
      case StreamErrc::kUnexpectedEnd:
        return "unexpected EOF";
      case StreamErrc::kMalformed:
        return "malformed chunked encoding";
    }
    return "stream error";
  }
};

}  // namespace

const std::error_category& StreamCategory() {
  static const StreamErrorCategory category;
  return category;
}

asio::awaitable<bool> DrainBody(BodyReader& body, std::uint64_t limit) {
  char scratch[16 * 1024];
  std::uint64_t total = 0;
  for (;;) {
    std::error_code ec;
    const std::size_t n = co_await body.ReadSome({scratch, sizeof scratch}, ec);
    if (ec == BodyEnd()) co_return true;
    if (ec) co_return false;
    total += n;
    // With limit 10, a 12-byte body returns false once total reaches 12, even if its end would
    // come on the next read.
    if (total > limit) co_return false;
  }
}

}  // namespace platform
