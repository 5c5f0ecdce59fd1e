/*
 * Tests FileServer against a real directory tree. SetUp builds a media root plus one file just
 * outside it, each file stamped with the same modification time. get() builds a GET request, runs
 * Serve to completion on a FakeResponseWriter and copies out status, sent headers and body. The
 * cases cover content types, redirects, index pages, listings, missing and escaping paths, byte
 * ranges, conditional headers and permission errors. RecordingWriter also captures each WriteFile
 * call, to show that the body goes out as a file transfer with its length already set.
 */
#include "platform/static/file_server.hpp"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/http_date.hpp"
#include "platform/http/request.hpp"
#include "support/fake_response_writer.hpp"
#include "support/run_awaitable.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFileTime = 1704190830;  // Tue, 02 Jan 2024 10:20:30 GMT
// Must denote the same instant as kFileTime, since the conditional cases compare it with
// Last-Modified.
constexpr const char* kFileDate = "Tue, 02 Jan 2024 10:20:30 GMT";
// 100 bytes cycling through the digits, so byte n holds n mod 10: bytes 10-19 read 0123456789 and
// bytes 95-99 read 56789.
const std::string kHundred = [] {
  std::string s;
  for (int i = 0; i < 10; ++i) s += "0123456789";
  return s;
}();

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Snapshot of what a writer recorded, kept after the writer goes out of scope.
struct Reply {
  int status = 0;
  Headers headers;
  std::string body;
};

// Records every WriteFile call with the Content-Length in force at that moment.
class RecordingWriter : public testsupport::FakeResponseWriter {
 public:
  struct FileCall {
    std::uint64_t offset;
    std::uint64_t length;
    std::string contentLength;
  };
  // Records before delegating, so contentLength shows the header already set when the file
  // transfer starts.
  asio::awaitable<std::error_code> WriteFile(File& file, std::uint64_t offset,
                                             std::uint64_t length) override {
    calls.push_back({offset, length, std::string(Header().Get("Content-Length"))});
    co_return co_await FakeResponseWriter::WriteFile(file, offset, length);
  }
  std::vector<FileCall> calls;
};

void setTime(const fs::path& p, std::int64_t unixSeconds) {
  fs::last_write_time(p, std::chrono::file_clock::from_sys(
                             std::chrono::sys_seconds{std::chrono::seconds{unixSeconds}}));
}

// Creates parent directories, writes in binary so the bytes land unchanged, and stamps kFileTime,
// giving every fixture file one shared modification time.
void writeFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  setTime(p, kFileTime);
}

class FileServerTest : public ::testing::Test {
 protected:
  // base_ holds the served root plus secret.txt one level above it, the file the traversal cases
  // must never reach; the per-test name keeps concurrent runs apart.
  void SetUp() override {
    base_ = fs::path(::testing::TempDir()) /
            ("file_server_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    root_ = base_ / "media";
    fs::create_directories(root_);
    writeFile(base_ / "secret.txt", "outside the root\n");
    writeFile(root_ / "hello.txt", "hello, world\n");
    writeFile(root_ / "hundred.txt", kHundred);
    writeFile(root_ / "empty.txt", "");
    writeFile(root_ / "abc" / "2024-01-02" / "10-20-30" / "info.txt", "id=abc\n");
    writeFile(root_ / "site" / "index.html", "<p>home</p>\n");
    writeFile(root_ / "a b" / "x.txt", "x");
  }
  // The error_code overload keeps a cleanup failure from throwing out of TearDown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // The optional writer lets a caller inspect a RecordingWriter or preset headers; target is
  // rawPath plus ?query when a query is given, and each call gets a fresh FileServer.
  Reply get(std::string path, const HeaderList& headers = {}, std::string query = "",
            testsupport::FakeResponseWriter* writer = nullptr) const {
    testsupport::FakeResponseWriter fake;
    testsupport::FakeResponseWriter& w = writer ? *writer : fake;
    Request req;
    req.method = "GET";
    req.path = std::move(path);
    req.rawPath = req.path;
    req.rawQuery = std::move(query);
    req.target = req.rawPath + (req.rawQuery.empty() ? "" : "?" + req.rawQuery);
    for (const auto& [k, v] : headers) req.headers.Add(k, v);
    FileServer server(root_);
    testsupport::RunAwaitable(server.Serve(w, req));
    return {w.Status(), w.SentHeaders(), w.Body()};
  }

  fs::path base_;
  fs::path root_;
};

// Every error reply is its text plus a newline, sent as plain UTF-8 text with nosniff.
void expectErrorReply(const Reply& r, int status, const std::string& text) {
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.body, text + "\n");
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.headers.Get("X-Content-Type-Options"), "nosniff");
}

TEST_F(FileServerTest, ServesAFileWithItsLengthTypeAndDate) {
  RecordingWriter w;
  const Reply r = get("/hello.txt", {}, "", &w);
  // hello, world plus a newline is 13 bytes, hence the length header and the single transfer at
  // offset 0 with length 13.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello, world\n");
  EXPECT_EQ(r.headers.Get("Content-Length"), "13");
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Last-Modified"), kFileDate);
  EXPECT_EQ(r.headers.Get("Accept-Ranges"), "bytes");
  // The body goes out as one file transfer, its length declared first.
  ASSERT_EQ(w.calls.size(), 1u);
  EXPECT_EQ(w.calls[0].offset, 0u);
  EXPECT_EQ(w.calls[0].length, 13u);
  EXPECT_EQ(w.calls[0].contentLength, "13");
}

// An empty file still declares a length of 0 rather than leaving the header out.
TEST_F(FileServerTest, EmptyFile) {
  const Reply r = get("/empty.txt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.headers.Get("Content-Length"), "0");
}

// A Content-Encoding preset on the writer makes the server leave out Content-Length while still
// sending the raw file.
TEST_F(FileServerTest, EncodedReplyHasNoContentLength) {
  testsupport::FakeResponseWriter w;
  w.Header().Set("Content-Encoding", "gzip");
  const Reply r = get("/hello.txt", {}, "", &w);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello, world\n");
  EXPECT_FALSE(r.headers.Has("Content-Length"));
}

// The extension decides first and matches without regard to case, so page.html holding plain words
// is HTML and PHOTO.JPG is JPEG; names without an extension are typed from their content.
TEST_F(FileServerTest, ContentTypeByExtensionThenBySniffing) {
  const struct {
    std::string name;
    std::string content;
    std::string type;
  } cases[] = {
      {"page.html", "plain words", "text/html; charset=utf-8"},
      {"PHOTO.JPG", "not really a jpeg", "image/jpeg"},
      {"style.css", "", "text/css; charset=utf-8"},
      {"data.json", "{}", "application/json"},
      {"sniffed-html", "<!DOCTYPE html><html></html>", "text/html; charset=utf-8"},
      {"sniffed-png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "image/png"},
      {"sniffed-text", "just text\n", "text/plain; charset=utf-8"},
      {"sniffed-binary", std::string("\x00\x01\x02\x03", 4), "application/octet-stream"},
      {"unknown.zzqx", "some text", "text/plain; charset=utf-8"},
      // a recording, even where the host's table types .ts as text
      {"clip.TS", std::string("\x47\x40\x00\x10", 4), "video/mp2t"},
  };
  for (const auto& c : cases) {
    writeFile(root_ / c.name, c.content);
    const Reply r = get("/" + c.name);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.headers.Get("Content-Type"), c.type) << c.name;
    EXPECT_EQ(r.body, c.content) << c.name;  // sniffing does not eat the start
  }
}

// Every Location is relative: a directory without its slash gets name/, a file with a trailing
// slash gets ../name, and a path ending in index.html gets ./. Any query is appended after ?, and
// the body stays empty.
TEST_F(FileServerTest, Redirects) {
  const struct {
    std::string path;
    std::string query;
    std::string location;
  } cases[] = {
      {"/abc", "", "abc/"},
      {"abc", "", "abc/"},  // as mounted under "/": the slash comes back
      {"/abc/2024-01-02", "x=1&y=2", "2024-01-02/?x=1&y=2"},
      {"/a b", "", "a%20b/"},
      {"/hello.txt/", "", "../hello.txt"},
      {"/abc/2024-01-02/10-20-30/info.txt/", "v=1", "../info.txt?v=1"},
      {"/index.html", "", "./"},
      {"/site/index.html", "q", "./?q"},
      {"/nothing/here/index.html", "", "./"},  // before looking at the disk
  };
  for (const auto& c : cases) {
    const Reply r = get(c.path, {}, c.query);
    EXPECT_EQ(r.status, 301) << c.path;
    EXPECT_EQ(r.headers.Get("Location"), c.location) << c.path;
    EXPECT_EQ(r.body, "") << c.path;
  }
}

// A directory holding index.html serves that page rather than a listing; its 12 bytes give the
// length.
TEST_F(FileServerTest, DirectoryWithIndexPageServesIt) {
  const Reply r = get("/site/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<p>home</p>\n");
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Content-Length"), "12");
}

// Names sort by byte value, so #1, <i>, R&D and Zeta come before every lower-case name. Links are
// percent-encoded and text is HTML-escaped, directories gain a slash, and a directory named
// index.html is listed, not served. The directory's own time is set so Last-Modified can be
// checked.
TEST_F(FileServerTest, ListingEscapesLinksAndText) {
  const fs::path dir = root_ / "list";
  for (const char* name : {"R&D.txt", "a b.txt", "what?.txt", "#1", "a:b", "<i>'\".txt", "Zeta"}) {
    writeFile(dir / name, "");
  }
  fs::create_directories(dir / "sub");
  fs::create_directories(dir / "index.html");  // a directory is no index page
  setTime(dir, kFileTime);
  const Reply r = get("/list/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Last-Modified"), kFileDate);
  EXPECT_EQ(r.body,
            "<pre>\n"
            "<a href=\"%231\">#1</a>\n"
            "<a href=\"%3Ci%3E%27%22.txt\">&lt;i&gt;&#39;&#34;.txt</a>\n"
            "<a href=\"R%26D.txt\">R&amp;D.txt</a>\n"
            "<a href=\"Zeta\">Zeta</a>\n"
            "<a href=\"a%20b.txt\">a b.txt</a>\n"
            "<a href=\"./a:b\">a:b</a>\n"
            "<a href=\"index.html/\">index.html/</a>\n"
            "<a href=\"sub/\">sub/</a>\n"
            "<a href=\"what%3F.txt\">what?.txt</a>\n"
            "</pre>\n");
}

// secret.txt lies above the root, so it is absent from the listing.
TEST_F(FileServerTest, TopLevelListing) {
  const Reply r = get("/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            "<pre>\n"
            "<a href=\"a%20b/\">a b/</a>\n"
            "<a href=\"abc/\">abc/</a>\n"
            "<a href=\"empty.txt\">empty.txt</a>\n"
            "<a href=\"hello.txt\">hello.txt</a>\n"
            "<a href=\"hundred.txt\">hundred.txt</a>\n"
            "<a href=\"site/\">site/</a>\n"
            "</pre>\n");
}

// A listing honours If-Modified-Since against the directory's time: the same second gives 304 with
// no body or type, and one second earlier gives the full listing.
TEST_F(FileServerTest, ListingNotModified) {
  setTime(root_ / "abc", kFileTime);
  const Reply same = get("/abc/", {{"If-Modified-Since", kFileDate}});
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.body, "");
  EXPECT_FALSE(same.headers.Has("Content-Type"));
  const Reply older = get("/abc/", {{"If-Modified-Since", FormatHttpDate(kFileTime - 1)}});
  EXPECT_EQ(older.status, 200);
  EXPECT_EQ(older.body, "<pre>\n<a href=\"2024-01-02/\">2024-01-02/</a>\n</pre>\n");
}

// A path continuing past a regular file, as in /hello.txt/more, is not found rather than served as
// that file.
TEST_F(FileServerTest, MissingPaths) {
  for (const char* path : {"/missing", "/missing/", "/abc/nope.txt", "/hello.txt/more"}) {
    SCOPED_TRACE(path);
    expectErrorReply(get(path), 404, "404 page not found");
  }
}

TEST_F(FileServerTest, MissingRootIsNotFound) {
  fs::remove_all(root_);
  expectErrorReply(get("/"), 404, "404 page not found");
}

// The length argument keeps the embedded NUL in the 16-byte path; such a path gets 500 instead of
// serving hello.txt.
TEST_F(FileServerTest, NulByteInPathIsRefused) {
  expectErrorReply(get(std::string("/hello.txt\0.jpg", 16)), 500, "500 Internal Server Error");
}

// Backslash and dot variants, with or without a leading slash, all end in 404 without the outside
// file's text.
TEST_F(FileServerTest, TraversalNeverLeavesTheRoot) {
  for (const std::string path :
       {"/../secret.txt", "../secret.txt", "/abc/../../secret.txt", "//../secret.txt",
        "/./../secret.txt", "/abc/2024-01-02/../../../secret.txt", "/..\\secret.txt",
        "\\..\\secret.txt", "/../media/../secret.txt"}) {
    const Reply r = get(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body.find("outside"), std::string::npos) << path;
  }
  // What climbs above the root lands at the root.
  EXPECT_EQ(get("/../hello.txt").body, "hello, world\n");
}

// Range 10-19 is ten bytes, so Content-Length is 10 and one transfer starts at offset 10, while
// the file's own Content-Type stays. A suffix of 3 on 100 bytes starts at 97.
TEST_F(FileServerTest, SingleRange) {
  RecordingWriter w;
  const Reply r = get("/hundred.txt", {{"Range", "bytes=10-19"}}, "", &w);
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, "0123456789");
  EXPECT_EQ(r.headers.Get("Content-Range"), "bytes 10-19/100");
  EXPECT_EQ(r.headers.Get("Content-Length"), "10");
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/plain; charset=utf-8");
  ASSERT_EQ(w.calls.size(), 1u);
  EXPECT_EQ(w.calls[0].offset, 10u);
  EXPECT_EQ(w.calls[0].length, 10u);
  EXPECT_EQ(w.calls[0].contentLength, "10");

  const Reply suffix = get("/hundred.txt", {{"Range", "bytes=-3"}});
  EXPECT_EQ(suffix.status, 206);
  EXPECT_EQ(suffix.body, "789");
  EXPECT_EQ(suffix.headers.Get("Content-Range"), "bytes 97-99/100");
}

TEST_F(FileServerTest, UnsatisfiableAndMalformedRanges) {
  const Reply far = get("/hundred.txt", {{"Range", "bytes=200-300"}});
  expectErrorReply(far, 416, "invalid range: failed to overlap");
  EXPECT_EQ(far.headers.Get("Content-Range"), "bytes */100");

  const Reply bad = get("/hundred.txt", {{"Range", "bytes=5"}});
  expectErrorReply(bad, 416, "invalid range");
  EXPECT_FALSE(bad.headers.Has("Content-Range"));
}

// Two full ranges add up to 200 bytes, more than the 100 held, so the whole file is sent as a
// plain 200.
TEST_F(FileServerTest, RangesAddingUpBeyondTheFileGetTheWholeFile) {
  const Reply r = get("/hundred.txt", {{"Range", "bytes=0-99,0-99"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, kHundred);
  EXPECT_FALSE(r.headers.Has("Content-Range"));
  EXPECT_EQ(r.headers.Get("Content-Length"), "100");
}

// Each part is a boundary line, its Content-Range and Content-Type, a blank line and the bytes,
// and a closing boundary ending in -- follows the last part. Content-Length equals the exact
// multipart size, so it is known before sending. The boundary is at least 30 characters and new
// for every reply.
TEST_F(FileServerTest, SeveralRangesAsMultipart) {
  const Reply r = get("/hundred.txt", {{"Range", "bytes=0-4,95-"}});
  ASSERT_EQ(r.status, 206);
  const std::string prefix = "multipart/byteranges; boundary=";
  const std::string ctype(r.headers.Get("Content-Type"));
  ASSERT_TRUE(ctype.starts_with(prefix)) << ctype;
  const std::string boundary = ctype.substr(prefix.size());
  EXPECT_GE(boundary.size(), 30u);
  EXPECT_FALSE(r.headers.Has("Content-Range"));
  const std::string want = "--" + boundary +
                           "\r\nContent-Range: bytes 0-4/100"
                           "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                           "01234"
                           "\r\n--" +
                           boundary +
                           "\r\nContent-Range: bytes 95-99/100"
                           "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                           "56789"
                           "\r\n--" +
                           boundary + "--\r\n";
  EXPECT_EQ(r.body, want);
  EXPECT_EQ(r.headers.Get("Content-Length"), std::to_string(want.size()));

  const Reply again = get("/hundred.txt", {{"Range", "bytes=0-4,95-"}});
  EXPECT_NE(again.headers.Get("Content-Type"), ctype);  // a fresh boundary each time
}

// If-None-Match outranks If-Modified-Since: a non-matching tag gives 200 though the date alone
// would give 304. If-Match with a specific tag fails with 412 while * passes. Replies other than
// 200 carry no body, type or length, and a 304 keeps Last-Modified. desc names only the first
// header.
TEST_F(FileServerTest, ConditionalRequests) {
  const std::string before = FormatHttpDate(kFileTime - 60);
  const struct {
    HeaderList headers;
    int status;
  } cases[] = {
      {{{"If-Modified-Since", kFileDate}}, 304},
      {{{"If-Modified-Since", before}}, 200},
      {{{"If-None-Match", "*"}}, 304},
      {{{"If-None-Match", "\"v1\""}, {"If-Modified-Since", kFileDate}}, 200},
      {{{"If-Unmodified-Since", before}}, 412},
      {{{"If-Unmodified-Since", kFileDate}}, 200},
      {{{"If-Match", "\"v1\""}}, 412},
      {{{"If-Match", "*"}}, 200},
  };
  for (const auto& c : cases) {
    const Reply r = get("/hello.txt", c.headers);
    const std::string desc = c.headers[0].first + ": " + c.headers[0].second;
    EXPECT_EQ(r.status, c.status) << desc;
    if (c.status == 200) {
      EXPECT_EQ(r.body, "hello, world\n") << desc;
      continue;
    }
    EXPECT_EQ(r.body, "") << desc;
    EXPECT_FALSE(r.headers.Has("Content-Type")) << desc;
    EXPECT_FALSE(r.headers.Has("Content-Length")) << desc;
    if (c.status == 304) {
      EXPECT_EQ(r.headers.Get("Last-Modified"), kFileDate) << desc;
    }
  }
}

// Only an If-Range date equal to the file's time keeps the range; a later date or any entity tag
// sends the whole file.
TEST_F(FileServerTest, IfRangeDecidesBetweenPartAndWhole) {
  const struct {
    std::string ifRange;
    int status;
    std::string body;
  } cases[] = {
      {kFileDate, 206, "01234"},
      {FormatHttpDate(kFileTime + 1), 200, kHundred},
      {"\"some-tag\"", 200, kHundred},
  };
  for (const auto& c : cases) {
    const Reply r = get("/hundred.txt", {{"Range", "bytes=0-4"}, {"If-Range", c.ifRange}});
    EXPECT_EQ(r.status, c.status) << c.ifRange;
    EXPECT_EQ(r.body, c.body) << c.ifRange;
  }
}

// Runs in a child that has given up root, since root may open anything.
TEST_F(FileServerTest, PermissionDeniedIsForbidden) {
  writeFile(root_ / "private" / "f.txt", "p");
  writeFile(root_ / "locked.txt", "l");
  writeFile(root_ / "noread" / "f.txt", "readable");
  writeFile(root_ / "shut" / "index.html", "<p>shut</p>");
  writeFile(root_ / "shut" / "open.txt", "o");
  // private and locked.txt keep owner bits only; noread lets others traverse but not list;
  // shut/index.html is owner-only, so /shut/ falls back to a listing.
  fs::permissions(root_ / "private", fs::perms::owner_all);
  fs::permissions(root_ / "locked.txt", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(root_ / "noread",
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(root_ / "shut" / "index.html", fs::perms::owner_read | fs::perms::owner_write);
  const auto check = [this] {
    // EXPECT_EXIT runs check in a child process, so switching to another user here leaves the
    // parent unchanged; failing to switch exits with 2.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      std::cerr << "cannot drop privileges\n";
      std::_Exit(2);
    }
    int failures = 0;
    const struct {
      std::string path;
      int status;
      std::string body;
    } cases[] = {
        {"/private/f.txt", 403, "403 Forbidden\n"},
        {"/private/", 403, "403 Forbidden\n"},
        {"/private", 403, "403 Forbidden\n"},
        {"/locked.txt", 403, "403 Forbidden\n"},
        {"/noread/", 403, "403 Forbidden\n"},
        {"/noread/f.txt", 200, "readable"},
        {"/shut/", 200,
         "<pre>\n<a href=\"index.html\">index.html</a>\n"
         "<a href=\"open.txt\">open.txt</a>\n</pre>\n"},
    };
    // Mismatches are printed to stderr and counted rather than asserted, since the child reports
    // only through its exit code, and _Exit skips destructors and exit handlers.
    for (const auto& c : cases) {
      const Reply r = get(c.path);
      if (r.status != c.status || r.body != c.body) {
        std::cerr << c.path << ": got " << r.status << " " << r.body << "\n";
        ++failures;
      }
    }
    std::_Exit(failures == 0 ? 0 : 1);
  };
  EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
