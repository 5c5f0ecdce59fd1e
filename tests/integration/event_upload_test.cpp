// Event upload and event listing through the real server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/app.hpp"
#include "support/live_server.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Exchange;
using testsupport::ReadFile;

struct Part {
  // The blank line ending the header block is not included; multipartBody adds it.
  std::string headers;  // Content-Disposition and others, each ending in CRLF
  std::string body;
};

// Builds a body with no preamble. For a part with headers H and body X, it emits "--XyZ\r\n" H
// "\r\n" X "\r\n", then ends with "--XyZ--\r\n". The CRLF after each body belongs to the following
// delimiter.
std::string multipartBody(const std::vector<Part>& parts, const std::string& boundary = "XyZ") {
  std::string b;
  for (const auto& p : parts) b += "--" + boundary + "\r\n" + p.headers + "\r\n" + p.body + "\r\n";
  return b + "--" + boundary + "--\r\n";
}

// File parts carry a filename and an octet-stream Content-Type. fieldPart has neither, so the
// server takes it as a form field.
Part filePart(const std::string& name, const std::string& filename, const std::string& body) {
  return {"Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + filename +
              "\"\r\nContent-Type: application/octet-stream\r\n",
          body};
}

Part fieldPart(const std::string& name, const std::string& body) {
  return {"Content-Disposition: form-data; name=\"" + name + "\"\r\n", body};
}

// The names in a directory, sorted.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct EventUploadTest : ::testing::Test {
  // dir is declared before srv, so settingsFor(dir) reads an already built temp dir.
  EventUploadTest() : srv(server::BuildHandler(settingsFor(dir))) {}
  static server::Settings settingsFor(const testsupport::TempDir& d) {
    server::Settings s;
    s.resDir = (d.Path() / "media").string();
    return s;
  }
  fs::path media() const { return dir.Path() / "media"; }
  // POSTs to /api/event/upload with the given query and a Content-Length body. The boundary
  // parameter must match the one the body was built with.
  testsupport::HttpReply Post(const std::string& query, const std::string& body,
                              const std::string& boundary = "XyZ") {
    return Exchange(srv.Port(), "POST /api/event/upload?" + query +
                                    " HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; "
                                    "boundary=" +
                                    boundary +
                                    "\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\nConnection: close\r\n\r\n" + body);
  }
  testsupport::HttpReply Get(const std::string& target) {
    return Exchange(srv.Port(),
                    "GET " + target + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  }
  testsupport::TempDir dir;
  testsupport::LiveServer srv;
};

TEST_F(EventUploadTest, StoresFilesAndInfoAndListsThem) {
  std::string big(300000, '\0');
  // Values i*7 mod 251 give bytes 0 to 250, NUL, CR and LF among them. The appended "\r\n--XyZ" is
  // followed by "-n", neither "--" nor CRLF, so it stays content rather than a delimiter.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  big += "\r\n--XyZ-not-quite";  // boundary-like bytes inside the content
  auto r = Post("id=cam1&alarmTime=2024-03-05+07:08:09",
                multipartBody({filePart("f", "a.jpg", big), fieldPart("note", "hello"),
                               filePart("g", "../../b.txt", "bee")}));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":0,"msg":""})");
  EXPECT_EQ(r.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(r.headers.Get("Access-Control-Allow-Origin"), "*");
  // The event directory is device/date/time: "2024-03-05 07:08:09" splits at the space, and the
  // colons become hyphens. "../../b.txt" keeps only b.txt.
  const fs::path ev = media() / "cam1" / "2024-03-05" / "07-08-09";
  EXPECT_EQ(ReadFile(ev / "a.jpg"), big);
  EXPECT_EQ(ReadFile(ev / "b.txt"), "bee");
  // info.txt holds the query with "+" decoded to a space.
  EXPECT_EQ(ReadFile(ev / "info.txt"), "id=cam1&alarmTime=2024-03-05 07:08:09");
  EXPECT_EQ(namesIn(ev), (std::vector<std::string>{"a.jpg", "b.txt", "info.txt"}));  // no .tmp left

  // Listing depth follows the parameters. No id lists devices, id alone lists dates, id and date
  // list times, and a date with a time part lists files. An unknown date or an id with ".." lists
  // nothing.
  EXPECT_EQ(Get("/api/event/find?id=cam1&date=2024-03-05").body,
            R"({"list":[{"name":"07-08-09"}]})");
  EXPECT_EQ(Get("/api/event/find?id=cam1").body, R"({"list":[{"name":"2024-03-05"}]})");
  EXPECT_EQ(Get("/api/event/find").body, R"({"list":[{"name":"cam1"}]})");
  EXPECT_EQ(Get("/api/event/find?id=cam1&date=2024-03-05/07-08-09").body,
            R"({"list":[{"name":"a.jpg"},{"name":"b.txt"},{"name":"info.txt"}]})");
  EXPECT_EQ(Get("/api/event/find?id=cam1&date=1999-01-01").body, R"({"list":[]})");
  EXPECT_EQ(Get("/api/event/find?id=../x").body, R"({"list":[]})");
}

TEST_F(EventUploadTest, ListsByteOrder) {
  for (const char* t : {"9-00-00", "10-00-00", "B", "a"}) {
    fs::create_directories(media() / "d" / "day" / t);
  }
  // Names sort by byte value, '1' before '9' before 'B' before 'a', so "10-00-00" precedes
  // "9-00-00".
  EXPECT_EQ(Get("/api/event/find?id=d&date=day").body,
            R"({"list":[{"name":"10-00-00"},{"name":"9-00-00"},{"name":"B"},{"name":"a"}]})");
}

TEST_F(EventUploadTest, AnEventWithoutFilesIsRecorded) {
  // A GET with no body still records the event. A "T" separates date and time here, and the
  // undecodable "%zz" is kept as sent in info.txt.
  auto r = Get("/api/event/upload?id=cam2&alarmTime=2024-03-05T01:02:03&x=%zz");
  EXPECT_EQ(r.body, R"({"code":0,"msg":""})");
  EXPECT_EQ(ReadFile(media() / "cam2" / "2024-03-05" / "01-02-03" / "info.txt"),
            "id=cam2&alarmTime=2024-03-05T01:02:03&x=%zz");
}

TEST_F(EventUploadTest, RefusesWhatWouldLeaveItsDirectory) {
  struct Case {
    std::string query;
    std::string body;
    std::string msg;
  } cases[] = {
      {"alarmTime=2024-03-05+07:08:09", "", R"({"code":1000,"msg":"not found"})"},
      {"id=&alarmTime=x", "", R"({"code":1000,"msg":"not found"})"},
      {"id=..&alarmTime=..+..", "", ""},
      {"id=../..&alarmTime=a+b", "", ""},
      {"id=cam3&alarmTime=a+b", multipartBody({filePart("f", "..", "x")}), ""},
      {"id=cam3&alarmTime=a+b", multipartBody({filePart("f", "c:/", "x")}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = Post(c.query, c.body);
    if (!c.msg.empty()) {
      EXPECT_EQ(r.body, c.msg);
    } else {
      EXPECT_TRUE(r.body.starts_with(R"({"code":1000,"msg":")")) << r.body;
    }
  }
  // Nothing escaped: the temp dir holds only the resource directory.
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(dir.Path()))
    top.push_back(e.path().filename().string());
  EXPECT_EQ(top, std::vector<std::string>{"media"});
}

TEST_F(EventUploadTest, ACutBodyFailsAndKeepsWhatWasComplete) {
  const std::string full = multipartBody(
      {filePart("f", "one.bin", "first"), filePart("g", "two.bin", std::string(5000, 'z'))});
  // Cutting 2000 bytes from the end stops the body inside the second part's 5000-byte content,
  // while the chunked framing around it stays complete.
  const std::string cut = full.substr(0, full.size() - 2000);
  auto r = Exchange(
      srv.Port(),
      "POST /api/event/upload?id=cam4&alarmTime=d+t HTTP/1.1\r\nHost: h\r\n"
      "Content-Type: multipart/form-data; boundary=XyZ\r\nTransfer-Encoding: "
      "chunked\r\nConnection: close\r\n\r\n" +
          [&] {
            char size[16];
            // The chunk size is written in hexadecimal, as chunked encoding requires.
            std::snprintf(size, sizeof size, "%zx", cut.size());
            return std::string(size) + "\r\n" + cut + "\r\n0\r\n\r\n";
          }());
  EXPECT_TRUE(r.body.starts_with(R"({"code":1000,"msg":"multipart: )")) << r.body;
  const fs::path ev = media() / "cam4" / "d" / "t";
  // The finished first part stays, but unlike the alarm upload, the cut second part leaves no
  // file.
  EXPECT_EQ(ReadFile(ev / "one.bin"), "first");
  EXPECT_FALSE(fs::exists(ev / "two.bin"));
}

TEST_F(EventUploadTest, ConcurrentUploadsOfOneNameNeverMix) {
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([this, i] {
      // Length and letter both encode the client: client i sends 100000+i copies of 'a'+i. A
      // stored file must therefore be one letter with the matching length.
      const std::string content(100000 + i, static_cast<char>('a' + i));
      auto r = Post("id=cam5&alarmTime=d+t", multipartBody({filePart("f", "same.bin", content)}));
      EXPECT_EQ(r.body, R"({"code":0,"msg":""})");
    });
  }
  for (auto& t : clients) t.join();
  const std::string stored = ReadFile(media() / "cam5" / "d" / "t" / "same.bin");
  ASSERT_GE(stored.size(), 100000u);
  EXPECT_EQ(stored, std::string(stored.size(), stored[0]));  // one upload's bytes, whole
  EXPECT_EQ(stored.size(), 100000u + static_cast<std::size_t>(stored[0] - 'a'));
}

TEST_F(EventUploadTest, StoresContentHoldingAnLfDelimiterWhole) {
  // In a body with CRLF delimiters, a line feed and "--XyZ" are content: neither the closing
  // delimiter nor a part header block behind it ends the file or makes a second one.
  const std::string content =
      "abc\n--XyZ\r\nContent-Disposition: form-data; name=\"g\"; filename=\"hidden.txt\"\r\n"
      "\r\nevil\n--XyZ--\nxyz";
  auto r = Post("id=cam7&alarmTime=d+t", multipartBody({filePart("f", "one.txt", content)}));
  EXPECT_EQ(r.body, R"({"code":0,"msg":""})");
  const fs::path ev = media() / "cam7" / "d" / "t";
  EXPECT_EQ(ReadFile(ev / "one.txt"), content);
  EXPECT_EQ(namesIn(ev), (std::vector<std::string>{"info.txt", "one.txt"}));
}

TEST_F(EventUploadTest, KeepsADriveLetterInsideTheLastNameElement) {
  // Two names that differ only in "C:" are two files (Windows refuses the name with a colon).
  auto r = Post("id=cam8&alarmTime=d+t",
                multipartBody({filePart("f", "x/C:y.txt", "one"), filePart("g", "y.txt", "two"),
                               filePart("h", "C:D:z.txt", "three")}));
  EXPECT_EQ(r.body, R"({"code":0,"msg":""})");
  const fs::path ev = media() / "cam8" / "d" / "t";
  EXPECT_EQ(ReadFile(ev / "C:y.txt"), "one");
  EXPECT_EQ(ReadFile(ev / "y.txt"), "two");
  EXPECT_EQ(ReadFile(ev / "D:z.txt"), "three");
}

TEST_F(EventUploadTest, AFieldOverTenMiBFails) {
  auto r = Post("id=cam6&alarmTime=d+t",
                multipartBody({fieldPart("big", std::string((10 << 20) + 1, 'f'))}));
  EXPECT_TRUE(r.body.starts_with(R"({"code":1000,"msg":"form field \"big\" is larger)")) << r.body;
}

TEST_F(EventUploadTest, AListingWithANulListsNothing) {
  ASSERT_EQ(Post("id=cam&alarmTime=d+t", multipartBody({filePart("f", "a.bin", "a")})).body,
            R"({"code":0,"msg":""})");
  // The system call would end the name at the NUL: "..\0" is the resource directory's parent.
  for (const std::string query : {"id=..%00", "id=%00", "id=cam&date=d%00", "id=..%00&date=x"}) {
    SCOPED_TRACE(query);
    const auto r = Get("/api/event/find?" + query);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"list":[]})");
  }
  // The stored event still lists normally afterwards.
  EXPECT_EQ(Get("/api/event/find?id=cam").body, R"({"list":[{"name":"d"}]})");
}

}  // namespace
