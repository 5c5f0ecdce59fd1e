// The static area through the real server: framing with and without gzip, ranges, routing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server/app.hpp"
#include "support/live_server.hpp"
#include "support/test_data.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Exchange;

struct StaticAreaTest : ::testing::Test {
  // settings() points resDir at media under the temporary directory, which does not exist until
  // the test creates it.
  StaticAreaTest() : srv(server::BuildHandler(settings())) {}
  server::Settings settings() {
    server::Settings s;
    s.resDir = (dir.Path() / "media").string();
    return s;
  }
  testsupport::HttpReply Get(const std::string& target, const std::string& extra = "",
                             const std::string& method = "GET") {
    return Exchange(srv.Port(), method + " " + target + " HTTP/1.1\r\nHost: h\r\n" + extra +
                                    "Connection: close\r\n\r\n");
  }
  // dir is declared before srv because members are built in declaration order, and srv's
  // initializer calls settings(), which reads dir.
  testsupport::TempDir dir;
  testsupport::LiveServer srv;
};

TEST_F(StaticAreaTest, ServesTheStoreWithTheRightFraming) {
  EXPECT_EQ(Get("/").status, 404);  // nothing uploaded yet: no resource directory
  EXPECT_EQ(Get("/").body, "404 page not found\n");

  const fs::path day = dir.Path() / "media" / "abc" / "2024-01-02" / "10-20-30";
  fs::create_directories(day);
  std::string small(100, 's');
  std::string large;
  std::uint32_t seed = 1;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245u + 12345u;  // letters that do not compress below 2048 bytes
    large += static_cast<char>('a' + (seed >> 16) % 26);
  }
  testsupport::WriteFile(day / "info.txt", small);
  testsupport::WriteFile(day / "big.txt", large);
  testsupport::WriteFile(dir.Path() / "media" / "favicon.ico", "icon");

  auto r = Get("/abc");
  EXPECT_EQ(r.status, 301);
  // A directory asked for without its trailing slash is redirected with a relative Location.
  EXPECT_EQ(r.headers.Get("Location"), "abc/");
  EXPECT_EQ(Get("/abc/").body, "<pre>\n<a href=\"2024-01-02/\">2024-01-02/</a>\n</pre>\n");

  r = Get("/abc/2024-01-02/10-20-30/info.txt");
  EXPECT_EQ(r.body, small);
  EXPECT_EQ(r.headers.Get("Content-Length"), "100");
  EXPECT_EQ(r.headers.Get("Accept-Ranges"), "bytes");

  // The small file is gzipped and, being small, still gets a fixed length.
  r = Get("/abc/2024-01-02/10-20-30/info.txt", "Accept-Encoding: gzip, deflate\r\n");
  EXPECT_EQ(r.headers.Get("Content-Encoding"), "gzip");
  EXPECT_FALSE(r.chunked);  // small compressed replies get a length from the server
  EXPECT_EQ(testsupport::Gunzip(r.body), small);

  // x-gzip is taken as gzip, and the compressed large file has no length known in advance, so it
  // goes out chunked.
  r = Get("/abc/2024-01-02/10-20-30/big.txt", "Accept-Encoding: x-gzip\r\n");
  EXPECT_TRUE(r.chunked);
  EXPECT_FALSE(r.headers.Has("Content-Length"));
  EXPECT_EQ(testsupport::Gunzip(r.body), large);

  r = Get("/abc/2024-01-02/10-20-30/big.txt", "Accept-Encoding: GZIP\r\n");
  EXPECT_EQ(r.body, large);  // the header is matched as written
  EXPECT_EQ(r.headers.Get("Content-Length"), std::to_string(large.size()));

  r = Get("/abc/2024-01-02/10-20-30/big.txt", "Range: bytes=100-109\r\n");
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.headers.Get("Content-Range"), "bytes 100-109/200000");
  EXPECT_EQ(r.body, large.substr(100, 10));

  // A start past the 200000-byte end cannot be served, and Content-Range then gives only the full
  // size.
  r = Get("/abc/2024-01-02/10-20-30/big.txt", "Range: bytes=300000-\r\n");
  EXPECT_EQ(r.status, 416);
  EXPECT_EQ(r.headers.Get("Content-Range"), "bytes */200000");

  EXPECT_EQ(Get("/favicon.ico").status, 204);
  EXPECT_EQ(Get("/abc/2024-01-02/10-20-30/info.txt", "", "HEAD").status, 405);
  // Climbing out is cleaned away by the redirect; the clean path stays inside the store.
  r = Get("/abc/%2e%2e/%2e%2e/%2e%2e/etc/passwd");
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.headers.Get("Location"), "/etc/passwd");
  EXPECT_EQ(Get("/..%2f..%2fetc%2fpasswd").headers.Get("Location"), "/etc/passwd");
  EXPECT_EQ(Get("/etc/passwd").status, 404);
}

}  // namespace
