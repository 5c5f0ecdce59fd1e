// Alarm file upload and serial reports through the real server.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/app.hpp"
#include "server/record_serial.hpp"
#include "support/live_server.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using testsupport::Exchange;
using testsupport::ReadFile;

// Builds a multipart body with boundary "B" and a "preamble" line before the first delimiter, one
// part per pair. For example, body({{"name=\"a\"", "x"}}) gives
// "preamble\r\n--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--B--\r\n". body({})
// gives only the preamble and the closing delimiter.
std::string body(const std::vector<std::pair<std::string, std::string>>& parts) {
  // first: the Content-Disposition parameters, second: the content
  std::string b = "preamble\r\n";
  for (const auto& [params, content] : parts) {
    b += "--B\r\nContent-Disposition: form-data; " + params + "\r\n\r\n" + content + "\r\n";
  }
  return b + "--B--\r\n";
}

// dir is declared before srv, so it is built before the constructor calls settings(), which reads
// dir.Path(). It is also destroyed after the server stops. The token defaults to "s3cret", the
// value the tests send.
struct AlarmTest : ::testing::Test {
  explicit AlarmTest(std::string token = "s3cret") : srv(server::BuildHandler(settings(token))) {}
  server::Settings settings(const std::string& token) {
    server::Settings s;
    s.resDir = (dir.Path() / "media").string();
    s.uploadToken = token;
    return s;
  }
  fs::path alarm() const { return dir.Path() / "media" / "alarm"; }
  // Sends one upload to /api/upload-file and returns the reply body. An empty token or
  // Content-Type leaves that header out entirely, which is how the refusal cases send none. Every
  // reply, success or failure, must be text/plain.
  std::string Post(const std::string& token, const std::string& b,
                   const std::string& contentType = "multipart/form-data; boundary=B") {
    std::string req = "POST /api/upload-file HTTP/1.1\r\nHost: h\r\nConnection: close\r\n";
    if (!token.empty()) req += "upload_token: " + token + "\r\n";
    if (!contentType.empty()) req += "Content-Type: " + contentType + "\r\n";
    req += "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b;
    auto r = Exchange(srv.Port(), req);
    EXPECT_EQ(r.headers.Get("Content-Type"), "text/plain");
    return r.body;
  }
  testsupport::TempDir dir;
  testsupport::LiveServer srv;
};

TEST_F(AlarmTest, StoresFilePartsUnderTheirLastNameElement) {
  // "C:\cam\x.jpg" and "x.jpg" both reduce to x.jpg, and "/etc/y.jpg" reduces to y.jpg, so every
  // file lands directly in the alarm directory.
  EXPECT_EQ(Post("s3cret", body({{"name=\"a\"; filename=\"C:\\cam\\x.jpg\"", "one"},
                                 {"name=\"b\"; filename=\"/etc/y.jpg\"", "two"},
                                 {"name=\"note\"; filename=\"\"", "field"},
                                 {"name=\"c\"; filename=\"x.jpg\"", "three"}})),
            "success");
  EXPECT_EQ(ReadFile(alarm() / "x.jpg"), "three");  // the later part of the same name wins
  EXPECT_EQ(ReadFile(alarm() / "y.jpg"), "two");
  // A part whose filename is empty counts as a plain field and writes no file.
  EXPECT_FALSE(fs::exists(alarm() / "note"));
}

TEST_F(AlarmTest, KeepsADriveLetterInsideTheLastNameElement) {
  // Only a drive at the start of the whole name goes (Windows refuses the names with a colon).
  EXPECT_EQ(Post("s3cret", body({{"name=\"a\"; filename=\"x/C:y.txt\"", "one"},
                                 {"name=\"b\"; filename=\"y.txt\"", "two"},
                                 {"name=\"c\"; filename=\"C:D:z.txt\"", "three"}})),
            "success");
  EXPECT_EQ(ReadFile(alarm() / "C:y.txt"), "one");
  EXPECT_EQ(ReadFile(alarm() / "y.txt"), "two");
  // Only the leading "C:" of "C:D:z.txt" is dropped; the second drive-like prefix stays in the
  // stored name.
  EXPECT_EQ(ReadFile(alarm() / "D:z.txt"), "three");
}

// Each refusal has its own reply text. The two token cases carry a well-formed body, so their
// failure comes from the token alone.
TEST_F(AlarmTest, AnswersEveryRefusalWithItsText) {
  struct Case {
    std::string token, body, contentType, reply;
  } cases[] = {
      {"", body({}), "multipart/form-data; boundary=B", "failed. upload token refused"},
      {"wrong", body({}), "multipart/form-data; boundary=B", "failed. upload token refused"},
      {"s3cret", "", "", "failed. request Content-Type isn't multipart/form-data"},
      {"s3cret", "", "text/plain", "failed. request Content-Type isn't multipart/form-data"},
      {"s3cret", "", "multipart/form-data", "failed. no multipart boundary param in Content-Type"},
      {"s3cret", "--B--\r\n", "multipart/form-data; boundary=B", "failed. EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(Post(c.token, c.body, c.contentType), c.reply);
    // The delimiter-only body gets "failed. EOF" only after the alarm directory has been made, so
    // the no-directory check is skipped for it. Every refusal before it must leave no directory.
    if (c.reply != "failed. EOF") {
      EXPECT_FALSE(fs::exists(alarm()));
    }
  }
  EXPECT_TRUE(fs::is_directory(alarm()));  // a body with no part still creates the directory

  EXPECT_EQ(Post("s3cret", body({{"name=\"a\"; filename=\"..\"", "x"}})).substr(0, 8), "failed. ");
  EXPECT_EQ(Post("s3cret", body({{"name=\"only\"", "field"}})), "success");
  fs::create_directories(alarm() / "taken");
  EXPECT_TRUE(
      Post("s3cret", body({{"name=\"a\"; filename=\"taken\"", "x"}})).starts_with("failed. open "));
}

// The body stops inside the file content with no closing delimiter. The 3000 bytes already
// received stay on disk under cut.bin, yet the reply still reports a multipart error.
TEST_F(AlarmTest, ACutFilePartKeepsItsBytesAndFails) {
  const std::string b =
      "--B\r\nContent-Disposition: form-data; name=\"a\"; filename=\"cut.bin\"\r\n\r\n" +
      std::string(3000, 'c');
  const std::string reply = Post("s3cret", b);
  EXPECT_TRUE(reply.starts_with("failed. multipart: ")) << reply;
  EXPECT_EQ(ReadFile(alarm() / "cut.bin"), std::string(3000, 'c'));
}

// The first upload only creates the alarm directory; the link then points hit.txt at a file
// outside it. The expected reply carries the system's text for ELOOP. The outside file must keep
// its content, and the link itself stays in place.
TEST_F(AlarmTest, APlantedLinkIsNeverWrittenThrough) {
  testsupport::WriteFile(dir.Path() / "outside.txt", "outside");
  ASSERT_EQ(Post("s3cret", body({{"name=\"a\"; filename=\"first.txt\"", "1"}})), "success");
  fs::create_symlink(dir.Path() / "outside.txt", alarm() / "hit.txt");
  const std::string reply = Post("s3cret", body({{"name=\"a\"; filename=\"hit.txt\"", "new"}}));
  EXPECT_EQ(reply, "failed. open " + (alarm() / "hit.txt").string() +
                       ": Too many levels of symbolic links");
  EXPECT_EQ(ReadFile(dir.Path() / "outside.txt"), "outside");
  EXPECT_TRUE(fs::is_symlink(alarm() / "hit.txt"));
}

struct NoTokenTest : AlarmTest {
  NoTokenTest() : AlarmTest("") {}
};

TEST_F(NoTokenTest, WithoutAConfiguredTokenEveryUploadIsRefusedAndTheReplySaysWhy) {
  const std::string off =
      "failed. upload token refused: the server was started without an upload token (-t), so "
      "alarm uploads are off";
  // The empty token, the token the other tests use and any other value all get the same refusal,
  // and the alarm directory is never created.
  for (const std::string token : {"", "s3cret", "anything"}) {
    SCOPED_TRACE(token);
    EXPECT_EQ(Post(token, body({{"name=\"a\"; filename=\"x\"", "1"}})), off);
  }
  EXPECT_FALSE(fs::exists(alarm()));
}

// The id travels in the query; serial, MAC and CCID travel in the xserial, xmac and xccid headers.
std::string serialRequest(const std::string& id, const std::string& serial, const std::string& mac,
                          const std::string& ccid) {
  return "GET /api/serial/record?id=" + id + " HTTP/1.1\r\nHost: h\r\nxserial: " + serial +
         "\r\nxmac: " + mac + "\r\nxccid: " + ccid + "\r\nConnection: close\r\n\r\n";
}

struct SerialTest : ::testing::Test {
  // The registry writes its ledgers into the temp dir, and the handler reports into that one
  // registry. Member order builds dir, then registry, then the server, and tears the server down
  // first. This way no request reaches a destroyed registry.
  SerialTest()
      : registry(dir.Path().string()),
        srv([this](platform::ResponseWriter& w, platform::Request& req) {
          return server::RecordSerial(registry, w, req);
        }) {}
  // Returns the content of the first file whose name starts with "serial_", or an empty string
  // when no report has created one.
  std::string ledger() {
    for (const auto& e : fs::directory_iterator(dir.Path())) {
      if (e.path().filename().string().starts_with("serial_")) return ReadFile(e.path());
    }
    return "";
  }
  testsupport::TempDir dir;
  server::SerialRegistry registry;
  testsupport::LiveServer srv;
};

// An identical repeat appends nothing, and a changed MAC appends a new serial,mac,ccid line. An id
// that differs from xserial, here only in case, fails with "Failed-id error" and writes nothing.
TEST_F(SerialTest, AppendsNewAndChangedRecordsOnce) {
  EXPECT_EQ(Exchange(srv.Port(), serialRequest("S1", "S1", "aa", "c1")).body, "Success");
  EXPECT_EQ(Exchange(srv.Port(), serialRequest("S1", "S1", "aa", "c1")).body, "Success");
  EXPECT_EQ(Exchange(srv.Port(), serialRequest("S1", "S1", "bb", "c1")).body, "Success");
  EXPECT_EQ(Exchange(srv.Port(), serialRequest("s1", "S1", "bb", "c1")).body, "Failed-id error");
  EXPECT_EQ(ledger(), "S1,aa,c1\nS1,bb,c1\n");
}

TEST_F(SerialTest, ConcurrentReportsLeaveWholeLinesEachOnce) {
  std::vector<std::thread> clients;
  for (int i = 0; i < 100; ++i) {
    clients.emplace_back([this, i] {
      // Odd i report "SAME"; even i report D0, D2 … D98. That gives 50 distinct lines plus one
      // SAME line, the 51 expected below, since every SAME report is identical.
      const std::string id = i % 2 ? "SAME" : std::string("D").append(std::to_string(i));
      EXPECT_EQ(Exchange(srv.Port(), serialRequest(id, id, "m", "c")).body, "Success");
    });
  }
  for (auto& t : clients) t.join();
  std::istringstream in(ledger());
  std::multiset<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.insert(line);
  EXPECT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines.count("SAME,m,c"), 1u);
  EXPECT_EQ(lines.count("D42,m,c"), 1u);
}

// Record must return true while the append fails and false once the line is appended. The failed
// append must not be remembered, or the second call would write nothing.
TEST(SerialRegistry, ALedgerPathTakenByADirectoryFailsAndRemembersNothing) {
  testsupport::TempDir dir;
  server::SerialRegistry registry(dir.Path().string());
  // Every possible ledger name of today is a directory.
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&now, &tm);
  char name[32];
  // Builds today's ledger name in local time, serial_YYYYMMDD, and puts an empty directory there
  // so the append cannot open it.
  std::snprintf(name, sizeof name, "serial_%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday);
  fs::create_directories(dir.Path() / name);
  EXPECT_TRUE(registry.Record("S", "S,m,c"));
  fs::remove(dir.Path() / name);
  EXPECT_FALSE(registry.Record("S", "S,m,c"));  // not remembered: appended now
  EXPECT_EQ(ReadFile(dir.Path() / name), "S,m,c\n");
}

}  // namespace
