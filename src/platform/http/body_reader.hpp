#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

namespace platform {

namespace asio = boost::asio;

// A request body pulled on demand. ReadSome gives at least one byte, or 0 with ec set:
// BodyEnd() at the regular end of the body, another error when the body is cut short or the
// connection fails.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  virtual asio::awaitable<std::size_t> ReadSome(std::span<char> buf, std::error_code& ec) = 0;
};

// The regular end of a body (or of any stream), whose text is "EOF".
const std::error_category& StreamCategory();
enum class StreamErrc { kEnd = 1, kUnexpectedEnd = 2, kMalformed = 3 };
inline std::error_code BodyEnd() { return {static_cast<int>(StreamErrc::kEnd), StreamCategory()}; }
// The body ended before the length it announced ("unexpected EOF").
inline std::error_code BodyCut() {
  return {static_cast<int>(StreamErrc::kUnexpectedEnd), StreamCategory()};
}
// The body's framing is broken ("malformed chunked encoding").
inline std::error_code BodyMalformed() {
  return {static_cast<int>(StreamErrc::kMalformed), StreamCategory()};
}

// Reads and drops the rest of a body, at most limit bytes; true when it ended within them.
asio::awaitable<bool> DrainBody(BodyReader& body, std::uint64_t limit);

}  // namespace platform
