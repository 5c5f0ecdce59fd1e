// What hostile or broken clients can do to the HTTP layer: oversized fields, endless heads,
// odd transfer codings, stalled transfers. The server answers with an error or closes, and
// serves on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "server/app.hpp"
#include "support/live_server.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using platform::Request;
using platform::ResponseWriter;
using testsupport::Exchange;
using testsupport::LiveServer;
using testsupport::ParseReplies;
using testsupport::RawClient;
using testsupport::SendRaw;

// Reads the whole body in large reads; answers with its size, a checksum and how it ended.
asio::awaitable<void> sumBody(ResponseWriter& w, Request& req) {
  // Reading in 64 KiB pieces means a body can take one read or thousands, so a bug in how a body's
  // end is found shows up as a wrong size or sum rather than being hidden by a single read.
  std::string buf(64 * 1024, '\0');
  std::uint64_t size = 0;
  std::uint64_t sum = 0;
  std::error_code ec;
  for (;;) {
    // ReadSome returns how many bytes it put in buf; the loop stops at the first error code, which
    // is either the normal end marker or a real failure, told apart below.
    const std::size_t n = co_await req.body->ReadSome(buf, ec);
    if (ec) break;
    // A 64-bit rolling hash with multiplier 31 that wraps on overflow; sumOf repeats it, so
    // replies compare as strings. Example: "ab" gives 97, then 97*31+98 = 3105, and the reply is
    // "ok 2 3105".
    for (std::size_t i = 0; i < n; ++i) sum = sum * 31 + static_cast<unsigned char>(buf[i]);
    size += n;
  }
  // Any error other than the normal end puts its message first, so tests check a prefix such as
  // "malformed chunked encoding" or "Connection timed out". A request with no body answers "ok 0
  // 0".
  const std::string reply = (ec == platform::BodyEnd() ? std::string("ok") : ec.message()) + " " +
                            std::to_string(size) + " " + std::to_string(sum);
  co_await w.Write(reply);
}

// The reply sumBody gives when body arrives whole and ends normally.
std::string sumOf(const std::string& body) {
  std::uint64_t sum = 0;
  for (unsigned char c : body) sum = sum * 31 + c;
  return "ok " + std::to_string(body.size()) + " " + std::to_string(sum);
}

// Each chunk is a hex size line, the data and CRLF, followed by the zero chunk, the trailer lines
// and a blank line. Example: chunked("abc", 2) is "2\r\nab\r\n1\r\nc\r\n0\r\n\r\n". An empty body
// gives only "0\r\n\r\n". The trailer must bring its own CRLF.
std::string chunked(const std::string& body, std::size_t chunk, const std::string& trailer = "") {
  std::string out;
  char size[32];
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    const std::size_t n = std::min(chunk, body.size() - at);
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size + body.substr(at, n) + "\r\n";
  }
  return out + "0\r\n" + trailer + "\r\n";
}

// Every timeout is 300 ms so the idle, stall and unread-reply tests finish quickly; any other
// limit keeps its default.
platform::ConnectionLimits shortLimits() {
  platform::ConnectionLimits l;
  l.head = 300ms;
  l.body = 300ms;
  l.reply = 300ms;
  l.idle = 300ms;
  return l;
}

// A 300 KiB field value, a 300 KiB field name and a 300 KiB trailer must each get 200.
TEST(FrontDoor, FieldsAndTrailersFarOver64KiBAreServed) {
  LiveServer srv(sumBody);
  const std::string big(300 * 1024, 'v');
  const std::string reqs[] = {
      "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\r\nX-" + big + ": v\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
          chunked("abc", 3, "X-Trailer: " + big + "\r\n"),
  };
  for (const auto& r : reqs) {
    const auto reply = Exchange(srv.Port(), r);
    EXPECT_EQ(reply.status, 200);
  }
  // A trailer section past its bound fails the body; the connection closes, the server serves on.
  const std::string huge(1100 * 1024, 't');
  auto reply =
      Exchange(srv.Port(), "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                               chunked("abc", 3, "X-Trailer: " + huge + "\r\n"));
  // Only the first 26 characters are compared, because sumBody adds the size and sum after the
  // message.
  EXPECT_EQ(reply.body.substr(0, 26), "malformed chunked encoding");
  EXPECT_EQ(reply.headers.Get("Connection"), "close");
  EXPECT_EQ(Exchange(srv.Port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n").body, "ok 0 0");
}

TEST(FrontDoor, AHugeMultipartBoundaryIsAnsweredAndTheServerServesOn) {
  testsupport::TempDir dir;
  server::Settings settings;
  settings.resDir = (dir.Path() / "media").string();
  settings.uploadToken = "t";
  LiveServer srv(server::BuildHandler(settings));
  // A 200 KiB boundary goes to both upload routes; only the status is checked, and then another
  // route must still answer.
  const std::string boundary(200 * 1024, 'b');
  const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"; " +
                           "filename=\"a.txt\"\r\n\r\nhello\r\n--" + boundary + "--\r\n";
  for (const std::string path : {"/api/event/upload?id=cam", "/api/upload-file"}) {
    SCOPED_TRACE(path);
    const auto r =
        Exchange(srv.Port(), "POST " + path +
                                 " HTTP/1.1\r\nHost: x\r\nupload_token: t\r\n"
                                 "Content-Type: multipart/form-data; boundary=" +
                                 boundary + "\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\n\r\n" + body);
    EXPECT_EQ(r.status, 200);
  }
  EXPECT_EQ(Exchange(srv.Port(), "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n").status, 204);
}

TEST(FrontDoor, AnEndlessHeadGets431AndTheServerServesOn) {
  LiveServer srv(sumBody);
  RawClient c(srv.Port());
  std::string line = "GET / HTTP/1.1\r\nHost: x\r\n";
  c.Send(line);
  const std::string field = "X-More: " + std::string(1000, 'm') + "\r\n";
  // Send fails once the server has closed, which ends the loop; each round adds a 1 KiB field.
  while (c.Send(field)) {
    // the server stops reading past 1 MiB, answers and closes
  }
  // Exactly one reply: nothing sent after the limit may be read as a further request.
  const auto replies = ParseReplies(c.ReadToClose());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 431);
  EXPECT_EQ(Exchange(srv.Port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n").body, "ok 0 0");
}

TEST(FrontDoor, CodingsVersionsAndHostsAsRfc9112Says) {
  LiveServer srv(sumBody);
  struct Case {
    std::string head;
    int status;
  } cases[] = {
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n", 501},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\n", 501},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n", 501},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 4\r\n", 400},
      {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n", 400},
      {"GET / HTTP/2.0\r\nHost: x\r\n", 505},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    // What follows the head must never be read as a request of its own.
    const auto replies = ParseReplies(
        SendRaw(srv.Port(), c.head + "\r\n0\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, c.status);
    EXPECT_EQ(replies[0].headers.Get("Connection"), "close");
  }
  // A minor version this server does not know is still answered, and the status line says
  // HTTP/1.1.
  const auto r = Exchange(srv.Port(), "GET / HTTP/1.9\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
}

TEST(FrontDoor, ChunkedBodiesArriveExactlyWhateverTheChunkSize) {
  LiveServer srv(sumBody);
  std::string body;
  // The byte values run through 0 to 250 and repeat, so a shifted or lost byte changes the sum.
  // The chunk sizes are one byte, a middle size and 1 MiB, which is larger than the whole
  // 300000-byte body and so makes it a single chunk.
  for (int i = 0; i < 300000; ++i) body += static_cast<char>(i * 7 % 251);
  for (std::size_t chunk : {std::size_t{1}, std::size_t{1000}, std::size_t{1} << 20}) {
    SCOPED_TRACE(chunk);
    const auto r =
        Exchange(srv.Port(), "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                 chunked(body, chunk) + "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(r.body, sumOf(body));
  }
}

TEST(FrontDoor, ReplyHeadersNeverSplitIntoMoreLines) {
  LiveServer srv([](ResponseWriter& w, Request&) -> asio::awaitable<void> {
    // The value carries CR LF; the reply must contain no "Injected" anywhere, and the other header
    // and the body must still come through intact.
    w.Header().Set("X-Bad", "a\r\nInjected: 1");
    w.Header().Set("X-Good", "fine");
    co_await w.Write("body");
  });
  const std::string raw =
      SendRaw(srv.Port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(raw.find("Injected"), std::string::npos);
  EXPECT_NE(raw.find("X-Good: fine\r\n"), std::string::npos);
  EXPECT_TRUE(raw.ends_with("\r\n\r\nbody"));
}

TEST(FrontDoor, IdleAndStalledConnectionsMeetTheirLimits) {
  LiveServer srv(sumBody, shortLimits());
  {
    // Idle between requests: closed after the quiet period.
    RawClient c(srv.Port());
    c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    bool closed = false;
    // closed reports whether the server ended the connection; the only request has already been
    // answered, so the idle limit is what closes it.
    const auto replies = ParseReplies(c.ReadToClose(&closed));
    EXPECT_TRUE(closed);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].body, "ok 0 0");
  }
  {
    // A head that stops arriving: 408, then the close.
    RawClient c(srv.Port());
    // The head stops partway through a field name, so the head limit runs out and produces 408.
    c.Send("GET / HTTP/1.1\r\nHo");
    bool closed = false;
    const auto replies = ParseReplies(c.ReadToClose(&closed));
    EXPECT_TRUE(closed);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 408);
  }
  {
    // A body that stops arriving fails the handler's read.
    RawClient c(srv.Port());
    // Content-Length promises 10 bytes but only 3 arrive, so the handler's read fails with the
    // timeout, whose message sumBody puts first.
    c.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
    const auto replies = ParseReplies(c.ReadToClose());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].body.substr(0, 20), "Connection timed out");
  }
}

TEST(FrontDoor, ASlowButMovingBodyIsNeverCut) {
  platform::ConnectionLimits limits;
  // The body limit is 1 s while the whole upload takes 1.5 s; 30 pieces of 100 bytes add up to the
  // declared 3000, so passing shows the limit applies to pauses between bytes and not to the whole
  // body.
  limits.body = 1s;
  LiveServer srv(sumBody, limits);
  RawClient c(srv.Port());
  const std::string piece(100, 'p');
  c.Send("POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 3000\r\n\r\n");
  for (int i = 0; i < 30; ++i) {  // 1.5 s in all, 50 ms between pieces
    std::this_thread::sleep_for(50ms);
    c.Send(piece);
  }
  const auto replies = ParseReplies(c.ReadToClose());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].body, sumOf(std::string(3000, 'p')));
}

TEST(FrontDoor, AReplyTheClientDoesNotReadEndsTheConnection) {
  std::atomic<int> outcome{0};  // 1: the write failed, 2: everything was written
  LiveServer srv(
      [&](ResponseWriter& w, Request&) -> asio::awaitable<void> {
        const std::string piece(64 * 1024, 'r');
        // The client sends its request and never reads, so a Write must fail once the 300 ms reply
        // limit runs out; the poll below waits up to 30 s for that outcome.
        for (int i = 0; i < 4096; ++i) {  // 256 MiB: far more than socket buffers hold
          if (auto ec = co_await w.Write(piece)) {
            outcome = 1;
            co_return;
          }
        }
        outcome = 2;
      },
      shortLimits());
  RawClient c(srv.Port());
  c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  for (int i = 0; i < 300 && outcome == 0; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(outcome, 1);
}

TEST(FrontDoor, UnfinishedHeadsShareOneBudget) {
  platform::ConnectionLimits limits;
  // One 40 KiB head fits in the 64 KiB budget, but a second one while the first is still open
  // would need 80 KiB, so it must get 431.
  limits.headBudget = 64 * 1024;
  LiveServer srv(sumBody, limits);
  const std::string field = "X-Pad: " + std::string(40 * 1024, 'p') + "\r\n";
  // The first client's unfinished head takes the budget.
  RawClient first(srv.Port());
  first.Send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + field);
  // Another head of that size is refused while it lasts (retried until the server has read
  // the first one).
  int status = 0;
  for (int i = 0; i < 100 && status != 431; ++i) {
    status = Exchange(srv.Port(), "GET / HTTP/1.1\r\nHost: x\r\n" + field + "\r\n").status;
    if (status != 431) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status, 431);
  // Small requests are served meanwhile, and the first head completes.
  EXPECT_EQ(Exchange(srv.Port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n").body, "ok 0 0");
  // The blank line completes the first head; because of its Connection: close it is answered and
  // closed, which returns its share of the budget.
  first.Send("\r\n");
  EXPECT_EQ(ParseReplies(first.ReadToClose()).at(0).body, "ok 0 0");
  // Its share comes back once it is gone.
  status = 0;
  for (int i = 0; i < 100 && status != 200; ++i) {
    status = Exchange(srv.Port(), "GET / HTTP/1.1\r\nHost: x\r\n" + field + "\r\n").status;
    if (status != 200) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status, 200);
}

}  // namespace
