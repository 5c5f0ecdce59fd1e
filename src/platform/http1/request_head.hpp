#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/http/request.hpp"

namespace platform {

// Limits of one request head.
inline constexpr std::size_t kMaxHeaderBytes = 1 << 20;
inline constexpr std::size_t kMaxHeaderFields = 1000;

// The offset just past the empty line that ends a request head in buf (lines end in CRLF or a
// bare LF), or npos while it is incomplete. from is where the previous search stopped, so a
// head that arrives in pieces is scanned once; it is updated.
std::size_t FindHeadEnd(std::string_view buf, std::size_t& from);

// How the body of a request is delimited.
enum class BodyFraming { kNone, kLength, kChunked };

// What a request head says, or why it is refused. status is 0 for a head that was taken, else
// the reply's status (400, 431, 501, 505) with text as its reason.
struct HeadVerdict {
  int status = 0;
  std::string_view text;
  BodyFraming framing = BodyFraming::kNone;
  std::uint64_t contentLength = 0;
};

// Parses a complete request head (request line, fields, the empty line) into req: method,
// target and its parts, version (HTTP/1.x with x > 1 is taken as HTTP/1.1), headers in order
// (obsolete line folding joined with a space), host, contentLength and chunked. Refuses what
// RFC 9112 says a server must not guess at: a malformed line, control characters, a missing or
// repeated Host, conflicting lengths, a length beside a transfer coding, a coding other than a
// final chunked (501), a major version other than 1 (505), too many fields (431).
HeadVerdict ParseRequestHead(std::string_view head, Request& req);

}  // namespace platform
