// The route table over real sockets: redirects, method rules, the API group and its middleware.
#include "server/router.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/live_server.hpp"

namespace {

namespace asio = boost::asio;
using platform::Request;
using platform::ResponseWriter;
using testsupport::Exchange;

// Each handler answers with its own name and what the middleware left in the form, and says
// in a header how many body bytes were still unread.
platform::Handler named(std::string name) {
  // The body is read to the end first, so the count in X-Unread is what the router's middleware
  // left for the handler.
  return [name](ResponseWriter& w, Request& req) -> asio::awaitable<void> {
    std::size_t unread = 0;
    char buf[4096];
    for (;;) {
      std::error_code ec;
      const std::size_t n = co_await req.body->ReadSome({buf, sizeof buf}, ec);
      if (ec) break;
      unread += n;
    }
    w.Header().Set("X-Unread", std::to_string(unread));
    std::string form;
    // The begin-time key is kept out of the echoed form and reported in its own header, since the
    // test compares it against the client's value.
    for (const auto& [k, vs] : req.form.All()) {
      if (k == "_qzw_begin_time") continue;
      for (const auto& v : vs) form += k + "=" + v + ";";
    }
    w.Header().Set("X-Begin-Time", std::string(req.form.Get("_qzw_begin_time")));
    const std::string reply = name + " " + req.path + " " + form;
    co_await w.Write(reply);
  };
}

struct RouterTest : ::testing::Test {
  // The four API handlers are given in the order alarm, event, find, serial, and static answers
  // whatever the API table does not take.
  RouterTest()
      : srv(server::BuildRouter({named("alarm"), named("event"), named("find"), named("serial")},
                                named("static"))) {}
  // Despite its name, Get sends whichever method it is given.
  testsupport::HttpReply Get(const std::string& method, const std::string& target,
                             const std::string& extra = "") {
    return Exchange(srv.Port(), method + " " + target + " HTTP/1.1\r\nHost: h\r\n" + extra +
                                    "Connection: close\r\n\r\n");
  }
  testsupport::LiveServer srv;
};

TEST_F(RouterTest, RoutesByPathAndMethod) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  } cases[] = {
      {"GET", "/api/upload-file", 200, "alarm /api/upload-file "},
      {"POST", "/api/event/upload", 200, "event /api/event/upload "},
      {"GET", "/api/event/find", 200, "find /api/event/find "},
      {"POST", "/api/serial/record", 200, "serial /api/serial/record "},
      {"PUT", "/api/event/upload", 405, ""},
      {"DELETE", "/api/event/find", 405, ""},
      {"HEAD", "/api/serial/record", 405, ""},
      {"OPTIONS", "/api/upload-file", 405, ""},
      {"get", "/api/event/find", 405, ""},
      {"GET", "/api", 200, "static /api "},
      {"GET", "/api/", 200, "static /api/ "},
      {"GET", "/api/event/find/", 200, "static /api/event/find/ "},
      {"GET", "/apix", 200, "static /apix "},
      {"POST", "/apix", 405, ""},
      {"POST", "/api/nothing", 405, ""},
      {"GET", "/api/nothing", 200, "static /api/nothing "},
      {"HEAD", "/dev/a.jpg", 405, ""},
      {"GET", "/favicon.ico", 204, ""},
      {"DELETE", "/favicon.ico", 204, ""},
      {"GET", "/", 200, "static / "},
  };
  // Methods are matched case-sensitively, so "get" draws 405; a trailing slash or an unknown /api
  // path falls to static, paths outside the API table take GET only, and favicon.ico gets 204 for
  // any method.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto r = Get(c.method, c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    if (c.status != 200) {
      // Refusals carry no Allow header.
      EXPECT_FALSE(r.headers.Has("Allow"));
    }
  }
}

TEST_F(RouterTest, RedirectsNonCanonicalPathsKeepingTheQuery) {
  struct Case {
    std::string target, location;
  } cases[] = {
      {"/api//event/upload?id=a&alarmTime=x%20y", "/api/event/upload?id=a&alarmTime=x%20y"},
      {"/./api/event/../event/find", "/api/event/find"},
      {"/a/b/../../..", "/"},
      {"/dev//", "/dev/"},
      {"/a%20b/./c", "/a%20b/c"},
  };
  // Repeated slashes, "." and ".." are folded, ".." cannot climb above the root, the query is
  // kept, and escapes such as %20 stay encoded in Location.
  for (const auto& c : cases) {
    // PUT is redirected just as GET is, so paths are cleaned before any method rule applies.
    for (const std::string method : {"GET", "PUT"}) {
      SCOPED_TRACE(method + " " + c.target);
      auto r = Get(method, c.target);
      EXPECT_EQ(r.status, 301);
      EXPECT_EQ(r.headers.Get("Location"), c.location);
      EXPECT_EQ(r.body, "");
    }
  }
}

TEST_F(RouterTest, MiddlewareReadsTheFormBodyAndStampsTheBeginTime) {
  // The repeated id keeps both values in order, while the client's _qzw_begin_time is replaced by
  // the server's own stamp.
  auto r = Get("GET", "/api/event/find?id=a&_qzw_begin_time=5&id=b");
  EXPECT_EQ(r.body, "find /api/event/find id=a;id=b;");
  const std::string stamp(r.headers.Get("X-Begin-Time"));
  EXPECT_NE(stamp, "5");
  EXPECT_GT(std::stoll(stamp), 1'600'000'000'000'000'000LL);

  const std::string body = "k=v+w&z=%41";
  r = Exchange(srv.Port(),
               "POST /api/event/find?q=1 HTTP/1.1\r\nHost: h\r\nContent-Type: "
               "application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  // The urlencoded body is read before the handler runs; its values are not kept, since no
  // handler reads them.
  EXPECT_EQ(r.body, "find /api/event/find q=1;");
  EXPECT_EQ(r.headers.Get("X-Unread"), "0");

  // A multipart body stays unread for the handler.
  r = Exchange(srv.Port(),
               "POST /api/event/find HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; "
               "boundary=b\r\nContent-Length: 5\r\nConnection: close\r\n\r\nk=v&x");
  EXPECT_EQ(r.body, "find /api/event/find ");
  EXPECT_EQ(r.headers.Get("X-Unread"), "5");
}

}  // namespace
