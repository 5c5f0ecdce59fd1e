/*
 * Runs HttpGzipWraper and MakeStaticHandler coroutines to completion on a FakeResponseWriter, then
 * inspects the recorded status, headers and body. makeRequest fixes the host and remote address so
 * the stdout access log line can be matched exactly, and stdout is captured around every call. The
 * Seen counter in innerHandler shows whether the wrapper reached the inner handler.
 * StaticHandlerTest builds a fresh directory tree for each test and checks plain, ranged,
 * redirected and conditional replies, with and without gzip.
 */
#include "server/http_gzip_wraper.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/request.hpp"
#include "support/fake_response_writer.hpp"
#include "support/run_awaitable.hpp"
#include "support/test_data.hpp"

namespace server {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using HeaderList = std::vector<std::pair<std::string, std::string>>;
using testsupport::FakeResponseWriter;
using testsupport::RunAwaitable;

// Formats the same instant that SetUp stamps on hundred.txt, so sending it as If-Modified-Since
// makes the file count as unmodified.
constexpr const char* kFileDate = "Tue, 02 Jan 2024 10:20:30 GMT";

// Sets path, rawPath and target to the same string and adds headers in the given order, so a
// repeated name such as Accept-Encoding stays as two separate entries; host and remoteAddr are
// fixed because the log assertions spell them out.
platform::Request makeRequest(std::string path, const HeaderList& headers = {}) {
  platform::Request req;
  req.method = "GET";
  req.path = path;
  req.rawPath = path;
  req.target = path;
  req.host = "cam.example:10082";
  req.remoteAddr = "10.0.0.7:40000";
  for (const auto& [k, v] : headers) req.headers.Add(k, v);
  return req;
}

// Counts calls to innerHandler; it must outlive the wrapper that holds the handler, since the
// lambda keeps only a reference to it.
struct Seen {
  int calls = 0;
};

// An inner handler that answers "inner body" and counts its calls.
platform::Handler innerHandler(Seen& seen) {
  return [&seen](platform::ResponseWriter& w, platform::Request&) -> asio::awaitable<void> {
    ++seen.calls;
    w.Header().Set("Content-Type", "text/plain");
    co_await w.Write("inner body");
  };
}

// The wrapper here requires a user and password, so every case without a full, exact Basic
// credential must get 401 and leave seen.calls at 0. The scheme word is matched without regard to
// case, while the credential must match in case and in full length. The last case shows that
// accepting gzip neither bypasses the check nor compresses the rejection.
TEST(HttpGzipWraper, BasicAuthentication) {
  const struct {
    std::string name;
    HeaderList headers;
    bool passes;
  } cases[] = {
      {"no header", {}, false},
      {"right", {{"Authorization", "Basic YWRtaW46czNjcmV0"}}, true},  // admin:s3cret
      {"scheme in lower case", {{"Authorization", "basic YWRtaW46czNjcmV0"}}, true},
      {"wrong password", {{"Authorization", "Basic YWRtaW46d3Jvbmc="}}, false},  // admin:wrong
      {"user name in other case", {{"Authorization", "Basic QWRtaW46czNjcmV0"}}, false},
      {"password prefix", {{"Authorization", "Basic YWRtaW46czNjcmU="}}, false},  // admin:s3cre
      {"no colon", {{"Authorization", "Basic YWRtaW4="}}, false},
      {"other scheme", {{"Authorization", "Bearer YWRtaW46czNjcmV0"}}, false},
      {"gzip accepted", {{"Accept-Encoding", "gzip"}}, false},
  };
  for (const auto& c : cases) {
    Seen seen;
    const HttpGzipWraper wrapper{innerHandler(seen), "admin", "s3cret"};
    FakeResponseWriter w;
    platform::Request req = makeRequest("/x.txt", c.headers);
    // The access log line is expected for every case, rejected ones included.
    testing::internal::CaptureStdout();
    RunAwaitable(wrapper.ServeHTTP(w, req));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[W] GET 10.0.0.7:40000 cam.example:10082 /x.txt\n"), std::string::npos)
        << c.name << ": " << log;
    if (c.passes) {
      EXPECT_EQ(seen.calls, 1) << c.name;
      EXPECT_EQ(w.Body(), "inner body") << c.name;
      continue;
    }
    EXPECT_EQ(seen.calls, 0) << c.name;
    EXPECT_EQ(w.Status(), 401) << c.name;
    EXPECT_EQ(w.Body(), "Unauthorized\n") << c.name;
    const auto& h = w.SentHeaders();
    EXPECT_EQ(h.Get("WWW-Authenticate"), "Basic realm=\"Restricted\"") << c.name;
    EXPECT_EQ(h.Get("Content-Type"), "text/plain; charset=utf-8") << c.name;
    EXPECT_EQ(h.Get("X-Content-Type-Options"), "nosniff") << c.name;
    EXPECT_FALSE(h.Has("Content-Encoding")) << c.name;
  }
}

// Middleware alone is expected to log and return true without writing anything, so a null inner
// handler and empty credentials suffice; with X-Forwarded-For present the logged client is the
// forwarded address, not remoteAddr.
TEST(HttpGzipWraper, MiddlewareLogsTargetWithQueryAndForwardedAddress) {
  const HttpGzipWraper wrapper{nullptr, "", ""};
  FakeResponseWriter w;
  platform::Request req = makeRequest("/a/b", {{"X-Forwarded-For", "203.0.113.9"}});
  // Only target carries the query while path stays bare, so the log assertion shows which field is
  // printed.
  req.target = "/a/b?c=1";
  testing::internal::CaptureStdout();
  EXPECT_TRUE(RunAwaitable(wrapper.Middleware(w, req)));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[W] GET 203.0.113.9 cam.example:10082 /a/b?c=1\n"), std::string::npos) << log;
  EXPECT_EQ(w.WriteCalls(), 0);
}

// Only the first Accept-Encoding header is consulted, and its items are matched by exact,
// case-sensitive name: GZIP stays plain, while gzip or x-gzip anywhere in that list compresses.
// Quality values are not weighed, so gzip;q=0 still compresses, and identity followed by a second
// gzip header stays plain.
TEST(HttpGzipWraper, CompressionFollowsTheFirstAcceptEncodingValue) {
  const struct {
    HeaderList headers;
    bool gzip;
  } cases[] = {
      {{}, false},
      {{{"Accept-Encoding", "GZIP"}}, false},
      {{{"Accept-Encoding", "deflate, br"}}, false},
      {{{"Accept-Encoding", "identity"}, {"Accept-Encoding", "gzip"}}, false},
      {{{"Accept-Encoding", "gzip"}}, true},
      {{{"Accept-Encoding", "x-gzip"}}, true},
      {{{"Accept-Encoding", "gzip;q=0"}}, true},
      {{{"Accept-Encoding", "deflate, gzip"}}, true},
  };
  for (const auto& c : cases) {
    const std::string desc = c.headers.empty() ? "(none)" : c.headers[0].second;
    Seen seen;
    // Empty credentials turn authentication off, which is why every case expects the inner handler
    // to run once.
    const HttpGzipWraper wrapper{innerHandler(seen), "", ""};
    FakeResponseWriter w;
    platform::Request req = makeRequest("/x.txt", c.headers);
    testing::internal::CaptureStdout();
    RunAwaitable(wrapper.ServeHTTP(w, req));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(seen.calls, 1) << desc;
    // The inner handler's Content-Type passes through unchanged whether or not the body is
    // compressed.
    EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "text/plain") << desc;
    if (c.gzip) {
      EXPECT_EQ(w.SentHeaders().Get("Content-Encoding"), "gzip") << desc;
      EXPECT_EQ(testsupport::Gunzip(w.Body()), "inner body") << desc;
    } else {
      EXPECT_FALSE(w.SentHeaders().Has("Content-Encoding")) << desc;
      EXPECT_EQ(w.Body(), "inner body") << desc;
    }
  }
}

// A handler that writes and then throws must still leave a complete gzip stream behind, and the
// exception must reach the caller of ServeHTTP instead of being swallowed.
TEST(HttpGzipWraper, StreamIsFinishedWhenTheHandlerFails) {
  const HttpGzipWraper wrapper{
      [](platform::ResponseWriter& w, platform::Request&) -> asio::awaitable<void> {
        co_await w.Write("partial");
        throw std::runtime_error("handler fault");
      },
      "", ""};
  FakeResponseWriter w;
  platform::Request req = makeRequest("/x", {{"Accept-Encoding", "gzip"}});
  testing::internal::CaptureStdout();
  EXPECT_THROW(RunAwaitable(wrapper.ServeHTTP(w, req)), std::runtime_error);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testsupport::Gunzip(w.Body()), "partial");
}

class StaticHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own root, named by process id and test name so concurrent runs do not
    // collide; remove_all first clears anything a crashed run left.
    root_ = fs::path(::testing::TempDir()) /
            ("http_gzip_wraper_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "abc" / "2024-01-02");
    std::string hundred;
    // hundred.txt holds 100 bytes cycling through the ten digits, so bytes=0-9 yields 0123456789.
    for (int i = 0; i < 10; ++i) hundred += "0123456789";
    std::ofstream(root_ / "hundred.txt", std::ios::binary) << hundred;
    fs::last_write_time(root_ / "hundred.txt",
                        std::chrono::file_clock::from_sys(
                            std::chrono::sys_seconds{std::chrono::seconds{1704190830}}));
    handler_ = MakeStaticHandler(root_.string());
  }
  void TearDown() override { fs::remove_all(root_); }

  // Returns the writer by value so its recorded status, headers and body outlive the request;
  // stdout is captured only to discard the access log.
  FakeResponseWriter serve(std::string path, const HeaderList& headers) {
    FakeResponseWriter w;
    platform::Request req = makeRequest(std::move(path), headers);
    testing::internal::CaptureStdout();
    RunAwaitable(handler_(w, req));
    testing::internal::GetCapturedStdout();
    return w;
  }

  fs::path root_;
  platform::Handler handler_;
};

TEST_F(StaticHandlerTest, PlainReplies) {
  const auto file = serve("/hundred.txt", {});
  EXPECT_EQ(file.Status(), 200);
  EXPECT_EQ(file.SentHeaders().Get("Content-Length"), "100");
  EXPECT_EQ(file.SentHeaders().Get("Accept-Ranges"), "bytes");
  EXPECT_EQ(file.Body().size(), 100u);

  // A directory named without its trailing slash is redirected with a relative Location that adds
  // the slash.
  const auto dir = serve("/abc", {});
  EXPECT_EQ(dir.Status(), 301);
  EXPECT_EQ(dir.SentHeaders().Get("Location"), "abc/");

  const auto listing = serve("/abc/", {});
  EXPECT_EQ(listing.Body(), "<pre>\n<a href=\"2024-01-02/\">2024-01-02/</a>\n</pre>\n");
}

TEST_F(StaticHandlerTest, CompressedReplies) {
  const HeaderList gz = {{"Accept-Encoding", "gzip, deflate"}};

  // With gzip accepted the length is no longer declared up front, and the body must be gunzipped
  // before comparing.
  const auto file = serve("/hundred.txt", gz);
  EXPECT_EQ(file.Status(), 200);
  EXPECT_EQ(file.SentHeaders().Get("Content-Encoding"), "gzip");
  EXPECT_FALSE(file.SentHeaders().Has("Content-Length"));
  EXPECT_EQ(testsupport::Gunzip(file.Body()).size(), 100u);

  // Ranges are cut from the plain file, then compressed.
  HeaderList ranged = gz;
  ranged.push_back({"Range", "bytes=0-9"});
  const auto part = serve("/hundred.txt", ranged);
  EXPECT_EQ(part.Status(), 206);
  EXPECT_EQ(part.SentHeaders().Get("Content-Range"), "bytes 0-9/100");
  EXPECT_EQ(testsupport::Gunzip(part.Body()), "0123456789");

  // Error bodies from the static handler are compressed too, unlike the 401 from the wrapper's own
  // credential check.
  const auto missing = serve("/nope", gz);
  EXPECT_EQ(missing.Status(), 404);
  EXPECT_EQ(missing.SentHeaders().Get("Content-Encoding"), "gzip");
  EXPECT_EQ(testsupport::Gunzip(missing.Body()), "404 page not found\n");

  // A reply without a body of its own carries the compressed empty content.
  const auto redirect = serve("/abc", gz);
  EXPECT_EQ(redirect.Status(), 301);
  EXPECT_EQ(redirect.SentHeaders().Get("Content-Encoding"), "gzip");
  EXPECT_FALSE(redirect.Body().empty());
  EXPECT_EQ(testsupport::Gunzip(redirect.Body()), "");
  EXPECT_FALSE(redirect.SentHeaders().Has("Vary"));
}

// Unlike the redirect above, a 304 carries no bytes at all, not even an empty gzip stream, yet
// keeps Content-Encoding while Content-Type and Content-Length are dropped.
TEST_F(StaticHandlerTest, NotModifiedKeepsEncodingAndHasNoBody) {
  HeaderList headers = {{"Accept-Encoding", "gzip"}, {"If-Modified-Since", kFileDate}};
  const auto w = serve("/hundred.txt", headers);
  EXPECT_EQ(w.Status(), 304);
  EXPECT_EQ(w.SentHeaders().Get("Content-Encoding"), "gzip");
  EXPECT_FALSE(w.SentHeaders().Has("Content-Type"));
  EXPECT_FALSE(w.SentHeaders().Has("Content-Length"));
  EXPECT_EQ(w.Body(), "");
}

}  // namespace
}  // namespace server
