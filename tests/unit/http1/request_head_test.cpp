/*
 * Checks ParseRequestHead and FindHeadEnd. ParseRequestHead parses an HTTP/1 request head into a
 * Request and returns a HeadVerdict. The verdict's status is 0 when the head is taken, or an HTTP
 * status code when it is refused, and for taken heads it also carries the body framing and
 * Content-Length. FindHeadEnd finds the offset just past the blank line that ends a head. It is
 * called again with the same `from` as more bytes arrive, and returns npos until that blank line
 * is complete.
 */
#include "platform/http1/request_head.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// `status` 0 means the head was taken; `framing` and `length` are compared only then, and their
// defaults mean no body.
struct HeadCase {
  std::string head;
  int status;  // 0: taken
  BodyFraming framing = BodyFraming::kNone;
  std::uint64_t length = 0;
};

TEST(RequestHead, VerdictTable) {
  // A 200 KiB value or name must still be accepted, so field lengths are not capped at 16 bits.
  const std::string big(200 * 1024, 'v');  // far beyond 16-bit field lengths
  std::string manyFields = "GET / HTTP/1.1\r\nHost: h\r\n";
  // Host plus kMaxHeaderFields extra fields is one field over the limit, which gives 431.
  for (std::size_t i = 0; i < kMaxHeaderFields; ++i) manyFields += "X: y\r\n";
  manyFields += "\r\n";
  // Per the table: 1.9 is taken but 2.0 and 0.9 give 505. A repeated Content-Length is taken only
  // when every value is equal, and 2^63−1 is the largest length taken. Only "chunked" is accepted
  // as a transfer coding, in any case and with empty list members ignored. Unknown codings or a
  // coding before chunked give 501, while chunked that is not last, chunked with Content-Length,
  // or chunked under HTTP/1.0 gives 400.
  const HeadCase cases[] = {
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", 0},
      {"GET / HTTP/1.1\nHost: h\n\n", 0},  // bare LF line ends
      {"GET / HTTP/1.0\r\n\r\n", 0},       // 1.0 needs no Host
      {"GET / HTTP/1.1\r\nHost: h\r\nX-Big: " + big + "\r\n\r\n", 0},
      {"GET / HTTP/1.1\r\nHost: h\r\nX-" + big + ": v\r\n\r\n", 0},
      {"GET / HTTP/1.1\r\nHost: h\r\nX: a\r\n b\r\n\r\n", 0},  // folded line
      // Request line and version.
      {"GET /  HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"GET / HTTP/1.1 \r\nHost: h\r\n\r\n", 400},
      {"G(T / HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"GET /\x7f HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"GET / HTTP/1.10\r\nHost: h\r\n\r\n", 400},
      {"GET / http/1.1\r\nHost: h\r\n\r\n", 400},
      {"GET / HTTP/1.9\r\nHost: h\r\n\r\n", 0},
      {"GET / HTTP/2.0\r\nHost: h\r\n\r\n", 505},
      {"GET / HTTP/0.9\r\n\r\n", 505},
      {"GET a%zz HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      // Fields.
      {"GET / HTTP/1.1\r\nHost: h\r\nBad Header\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: h\r\nX : v\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: h\r\n: v\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: h\r\nX: a\x01z\r\n\r\n", 400},
      {std::string("GET / HTTP/1.1\r\nHost: h\r\nX: a\0z\r\n\r\n", 35), 400},
      {"GET / HTTP/1.1\r\nHost: h\r\nX: a\rz\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n fold-first\r\nHost: h\r\n\r\n", 400},
      {manyFields, 431},
      // Host.
      {"GET / HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"GET / HTTP/1.0\r\nHost: a\r\nhost: a\r\n\r\n", 400},
      // Lengths.
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\n", 0, BodyFraming::kLength, 5},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", 0},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5, 5\r\n\r\n", 0, BodyFraming::kLength, 5},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", 0,
       BodyFraming::kLength, 5},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5, 6\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: zz\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: +1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: \r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 9223372036854775807\r\n\r\n", 0,
       BodyFraming::kLength, 9223372036854775807ull},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 9223372036854775808\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
      // Transfer codings.
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", 0,
       BodyFraming::kChunked},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: CHUNKED\r\n\r\n", 0,
       BodyFraming::kChunked},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: ,chunked,\r\n\r\n", 0,
       BodyFraming::kChunked},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: xchunked\r\n\r\n", 501},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: identity\r\n\r\n", 501},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: "
       "chunked\r\n\r\n",
       501},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked, identity\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked, chunked\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: \r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chu\"nked\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
       400},
      {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head.substr(0, 90));
    Request req;
    const HeadVerdict v = ParseRequestHead(c.head, req);
    EXPECT_EQ(v.status, c.status) << v.text;
    // Framing and length are checked only for taken heads.
    if (c.status == 0) {
      EXPECT_EQ(v.framing, c.framing);
      EXPECT_EQ(v.contentLength, c.length);
    }
  }
}

TEST(RequestHead, FillsTheRequest) {
  Request req;
  // The target is kept raw, the path is percent-decoded and split from the query, and folded lines
  // are joined with one space and trimmed. Header lookup ignores letter case.
  const HeadVerdict v = ParseRequestHead(
      "POST /a%20b?x=1 HTTP/1.7\r\nHost: h:1\r\nX-Fold: one\r\n\t two \r\nx-other:\tv \r\n\r\n",
      req);
  ASSERT_EQ(v.status, 0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/a%20b?x=1");
  EXPECT_EQ(req.path, "/a b");
  EXPECT_EQ(req.rawQuery, "x=1");
  EXPECT_EQ(req.versionMajor, 1);
  EXPECT_EQ(req.versionMinor, 1);  // a later 1.x is served as 1.1
  EXPECT_EQ(req.host, "h:1");
  EXPECT_EQ(req.headers.Get("x-fold"), "one two");
  EXPECT_EQ(req.headers.Get("X-Other"), "v");

  Request absolute;
  // With an absolute-form target, the authority in the target sets the host instead of the Host
  // field.
  ASSERT_EQ(
      ParseRequestHead("GET http://auth:2/p HTTP/1.1\r\nHost: other\r\n\r\n", absolute).status, 0);
  EXPECT_EQ(absolute.host, "auth:2");
  EXPECT_EQ(absolute.path, "/p");
}

TEST(RequestHead, FindsTheEndAcrossPieces) {
  const std::string head = "GET / HTTP/1.1\r\nHost: h\r\n\r\nBODY";
  // Each round exposes `piece` more bytes and calls FindHeadEnd again with the same `from`. The
  // end must be found across calls, at the offset just past the blank line, which is where "BODY"
  // starts.
  for (std::size_t piece = 1; piece <= 5; ++piece) {
    std::size_t from = 0;
    std::size_t end = std::string::npos;
    std::size_t have = 0;
    while (end == std::string::npos && have < head.size()) {
      have = std::min(head.size(), have + piece);
      end = FindHeadEnd(std::string_view(head).substr(0, have), from);
    }
    EXPECT_EQ(end, head.size() - 4) << piece;
  }
  const struct {
    std::string buf;
    std::size_t end;
  } cases[] = {
      {"GET / HTTP/1.0\n\n", 16},
      {"GET / HTTP/1.0\n\r\n", 17},
      {"GET / HTTP/1.0\r\n\n", 17},
      {"GET / HTTP/1.0\r\n\r", std::string::npos},
      {"GET / HTTP/1.0\r\n\rX\r\n\r\n", 22},
      {"GET / HTTP/1.0\r\nA: b\r\n", std::string::npos},
  };
  for (const auto& c : cases) {
    std::size_t from = 0;
    EXPECT_EQ(FindHeadEnd(c.buf, from), c.end) << c.buf;
  }
}

}  // namespace
}  // namespace platform
