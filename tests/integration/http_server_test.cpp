// The HTTP layer over real sockets: framing, keep-alive, 100-continue, bodies, bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/fs/file.hpp"
#include "support/live_server.hpp"

namespace {

namespace asio = boost::asio;
using platform::Request;
using platform::ResponseWriter;
using testsupport::Exchange;
using testsupport::LiveServer;
using testsupport::ParseReplies;
using testsupport::SendRaw;

// Reads the whole body and answers with what it saw.
asio::awaitable<void> echoBody(ResponseWriter& w, Request& req) {
  // Collects the body through the request's reader until the reader sets an error code; BodyEnd
  // marks a normal end, and any other code is reported as "err:" with its message and the bytes
  // got so far.
  std::string body;
  char buf[7];  // small reads exercise the buffered and the socket paths alike
  std::error_code ec;
  for (;;) {
    // With the 7-byte buffer, a 5-byte body "hello" arrives in one read of 5, then the next read
    // ends with BodyEnd, giving the reply "ok:hello".
    const std::size_t n = co_await req.body->ReadSome({buf, sizeof buf}, ec);
    if (ec) break;
    body.append(buf, n);
  }
  w.Header().Set("Content-Type", "text/plain");
  const std::string reply =
      (ec == platform::BodyEnd() ? std::string("ok:") : "err:" + ec.message() + ":") + body;
  co_await w.Write(reply);
}

// Writes as many bytes as the query asks for, in pieces of 100.
asio::awaitable<void> writeN(ResponseWriter& w, Request& req) {
  // The whole raw query is the count, so "/w?250" asks for 250 bytes; a query that is not a number
  // makes std::stoul throw.
  std::size_t n = std::stoul(req.rawQuery);
  w.Header().Set("Content-Type", "text/plain");
  std::string piece(100, 'x');
  // 250 bytes go out as writes of 100, 100 and 50; a count of 0 writes nothing and leaves the body
  // empty.
  while (n > 0) {
    const std::size_t k = std::min<std::size_t>(n, piece.size());
    co_await w.Write(std::string_view(piece).substr(0, k));
    n -= k;
  }
}

// The cases straddle the framing boundary: up to 2048 written bytes the reply has a
// Content-Length, and from 2049 on it is chunked with no length; every reply carries a Date.
TEST(HttpServer, FramesSmallRepliesWithLengthAndLargerOnesChunked) {
  LiveServer srv(writeN);
  struct Case {
    std::size_t size;
    bool chunked;
  } cases[] = {{0, false}, {2048, false}, {2049, true}, {100000, true}};
  for (const auto& c : cases) {
    auto r = Exchange(srv.Port(), "GET /w?" + std::to_string(c.size) +
                                      " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    SCOPED_TRACE(c.size);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.chunked, c.chunked);
    EXPECT_EQ(r.headers.Has("Content-Length"), !c.chunked);
    EXPECT_EQ(r.body.size(), c.size);
    EXPECT_FALSE(r.headers.Get("Date").empty());
  }
}

// HTTP/1.0 has no chunked coding, so 5000 bytes of unknown length go out unframed and end where
// the connection ends; the status line answers in the client's version.
TEST(HttpServer, Http10BodiesOfUnknownLengthEndWithTheConnection) {
  LiveServer srv(writeN);
  const std::string raw = SendRaw(srv.Port(), "GET /w?5000 HTTP/1.0\r\n\r\n");
  auto replies = ParseReplies(raw);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].statusLine, "HTTP/1.0 200 OK");
  EXPECT_FALSE(replies[0].chunked);
  EXPECT_EQ(replies[0].body.size(), 5000u);
}

TEST(HttpServer, KeepsTheConnectionForSeveralRequests) {
  LiveServer srv(echoBody);
  // All three requests go out in one send on one connection: a length-framed body, a chunked one
  // whose pieces of 3 and 2 bytes make "abcde", and a bodiless GET that asks to close.
  std::string reqs;
  reqs += "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello";
  reqs +=
      "POST /b HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
      "chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
  reqs += "GET /c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  auto replies = ParseReplies(SendRaw(srv.Port(), reqs));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].body, "ok:hello");
  EXPECT_EQ(replies[1].body, "ok:abcde");
  EXPECT_EQ(replies[2].body, "ok:");
  // The server repeats the client's close in its last reply.
  EXPECT_EQ(replies[2].headers.Get("Connection"), "close");
}

TEST(HttpServer, AnswersExpectContinueWhenTheHandlerReadsTheBody) {
  LiveServer srv(echoBody);
  auto replies = ParseReplies(SendRaw(
      srv.Port(),
      "POST /a HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nxyz"));
  // The interim 100 reply comes first because echoBody reads the body; the client sends the body
  // at once without waiting for it.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].statusLine, "HTTP/1.1 100 Continue");
  EXPECT_EQ(replies[1].body, "ok:xyz");
}

TEST(HttpServer, ReportsABodyShorterThanItsLength) {
  LiveServer srv(echoBody);
  // Only 3 of the 10 declared bytes arrive, so the read stops with an error whose message is
  // "unexpected EOF", and the handler still answers with what it got.
  auto r = Exchange(srv.Port(), "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
  EXPECT_EQ(r.body, "err:unexpected EOF:abc");
}

TEST(HttpServer, DrainsASmallUnreadBodyAndClosesAfterALargeOne) {
  LiveServer srv(writeN);
  // writeN never reads the body; the server skips the 1000 unread bytes, so the pipelined GET
  // behind them is read and answered with 2 bytes.
  const std::string small(1000, 'b');
  auto replies = ParseReplies(
      SendRaw(srv.Port(), "POST /w?1 HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + small +
                              "GET /w?2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1].body, "xx");

  // After 400 KiB of unread body the server answers the POST and then closes instead of draining,
  // so the GET behind it gets no reply and the one reply says Connection: close.
  const std::string large(400 * 1024, 'b');
  replies = ParseReplies(
      SendRaw(srv.Port(), "POST /w?1 HTTP/1.1\r\nHost: x\r\nContent-Length: 409600\r\n\r\n" +
                              large + "GET /w?2 HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].headers.Get("Connection"), "close");
}

TEST(HttpServer, RejectsMalformedRequestsAndServesOn) {
  LiveServer srv(echoBody);
  // A header line over 1100 KiB draws 431 rather than 400.
  const std::string huge(1100 * 1024, 'a');
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"NOT A REQUEST\r\n\r\n", 400},
      {"GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET /a HTTP/1.1\r\n\r\n", 400},  // HTTP/1.1 without Host
      {"GET /a HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n", 400},
      {"GET /a HTTP/1.1\r\nHost: x\r\nX-Big: " + huge + "\r\n\r\n", 431},
      {"POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: zz\r\n\r\n", 400},
  };
  // Each bad request gets its error status and a Connection: close; the request after the loop
  // shows the server still serves new connections.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 40));
    auto r = Exchange(srv.Port(), c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.headers.Get("Connection"), "close");
  }
  EXPECT_EQ(Exchange(srv.Port(), "GET /ok HTTP/1.1\r\nHost: x\r\n\r\n").body, "ok:");
}

TEST(HttpServer, AFaultInAHandlerClosesOnlyItsConnection) {
  LiveServer srv([](ResponseWriter& w, Request& req) -> asio::awaitable<void> {
    if (req.path == "/boom") throw std::runtime_error("boom");
    co_await w.Write("fine");
  });
  // The throwing handler's connection ends without any reply bytes, while a new connection is
  // served as usual.
  EXPECT_TRUE(SendRaw(srv.Port(), "GET /boom HTTP/1.1\r\nHost: x\r\n\r\n").empty());
  EXPECT_EQ(Exchange(srv.Port(), "GET /x HTTP/1.1\r\nHost: x\r\n\r\n").body, "fine");
}

TEST(HttpServer, GivesTheRequestItsPartsAndTheClientAddress) {
  LiveServer srv([](ResponseWriter& w, Request& req) -> asio::awaitable<void> {
    const std::string reply = req.method + "|" + req.path + "|" + req.rawPath + "|" + req.rawQuery +
                              "|" + req.host + "|" + req.remoteAddr;
    co_await w.Write(reply);
  });
  // path is percent-decoded, so %2F becomes a second slash; rawPath and rawQuery stay as sent,
  // Host keeps its port, and remoteAddr ends in the client's port, hence the prefix check.
  auto r = Exchange(srv.Port(), "GET /a%20b/%2F?x=%41&y HTTP/1.1\r\nHost: h:1\r\n\r\n");
  EXPECT_TRUE(r.body.starts_with("GET|/a b//|/a%20b/%2F|x=%41&y|h:1|127.0.0.1:")) << r.body;
}

TEST(HttpServer, SendsADeclaredLengthFileBody) {
  testsupport::TempDir dir;
  std::string content;
  // 300000 bytes cycling through the 26 lowercase letters, so a wrong offset shows up in the
  // compared slice.
  for (int i = 0; i < 300000; ++i) content += static_cast<char>('a' + i % 26);
  testsupport::WriteFile(dir.Path() / "f", content);
  LiveServer srv([&](ResponseWriter& w, Request&) -> asio::awaitable<void> {
    std::error_code ec;
    platform::File f = platform::File::Open(dir.Path() / "f", platform::File::kRead, 0, ec);
    w.Header().Set("Content-Length", "200000");
    // Sends 200000 bytes starting at byte 1000 of the file, matching the Content-Length set just
    // before.
    co_await w.WriteFile(f, 1000, 200000);
  });
  auto r = Exchange(srv.Port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(r.body, content.substr(1000, 200000));
}

TEST(HttpServer, DropsBodyBytesForBodilessStatuses) {
  LiveServer srv([](ResponseWriter& w, Request&) -> asio::awaitable<void> {
    w.Header().Set("Content-Length", "5");
    w.WriteHeader(304);
    // Write is still called after WriteHeader(304), yet the reply checked below must carry no body
    // bytes.
    const auto ec = co_await w.Write("hello");
    w.Header().Set("X-Write-Refused", ec ? "yes" : "no");
  });
  const std::string raw = SendRaw(srv.Port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 304 Not Modified\r\n"));
  // The declared Content-Length is left out of the 304 reply, and the reply ends right after its
  // header block.
  EXPECT_EQ(raw.find("Content-Length"), std::string::npos);
  EXPECT_TRUE(raw.ends_with("\r\n\r\n"));
}

TEST(HttpServer, ListenRefusesPortsThatAreNoPorts) {
  platform::HttpServer s([](ResponseWriter&, Request&) -> asio::awaitable<void> { co_return; });
  // Listen's result tests true when it fails: 65536 and 99999 lie beyond the 16-bit port range,
  // and the third is a service name that does not resolve.
  EXPECT_TRUE(s.Listen(":65536"));
  EXPECT_TRUE(s.Listen(":99999"));
  EXPECT_TRUE(s.Listen(":no-such-service-here"));
  LiveServer busy(echoBody);
  platform::HttpServer second(
      [](ResponseWriter&, Request&) -> asio::awaitable<void> { co_return; });
  // The port that busy already holds cannot be bound a second time.
  EXPECT_TRUE(second.Listen(std::string(":").append(std::to_string(busy.Port()))));
}

}  // namespace
