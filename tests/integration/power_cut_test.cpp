// A power cut right after the replies: every upload, alarm file and ledger line the server
// acknowledged must be on the file system that is left, whole and exact. The server works on
// a file system (tests/powercut/powercut_fs.cpp) that keeps only what was flushed; the cut is
// the server's kill followed by the unmount, which writes out what survived.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/live_server.hpp"
#include "support/process.hpp"
#include "support/test_data.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Exchange;
using testsupport::ReadFile;

// Builds a one-shot multipart POST with boundary XyZ; extraHeaders go in before Content-Length and
// each must end in CRLF, and the connection is asked to close after the reply.
std::string post(const std::string& target, const std::string& body,
                 const std::string& extraHeaders = "") {
  return "POST " + target +
         " HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n" +
         extraHeaders + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Polls done every 10 ms; returns true as soon as it holds, and false once bound has passed
// without it.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A mount point lies on a different device from its parent directory, so differing st_dev means
// the FUSE file system is mounted at dir.
bool mountedAt(const fs::path& dir) {
  struct stat inner {
  }, outer{};
  return ::stat(dir.c_str(), &inner) == 0 && ::stat(dir.parent_path().c_str(), &outer) == 0 &&
         inner.st_dev != outer.st_dev;
}

// The ledger file looked for is named from today's local date in the form serial_YYYYMMDD.
std::string todaysLedgerName() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char name[32];
  std::strftime(name, sizeof name, "serial_%Y%m%d", &tm);
  return name;
}

// What the server acknowledged, by path relative to the mount point.
struct Acknowledged {
  std::mutex mu;
  std::map<std::string, std::string> files;
  std::vector<std::string> ledgerLines;
};

TEST(PowerCut, EveryAcknowledgedUploadAlarmFileAndLedgerLineSurvives) {
#ifndef FD_POWERCUT_FS
  GTEST_SKIP() << "built without FUSE";
#else
  testsupport::TempDir dir;
  const fs::path mnt = dir.Path() / "mnt";
  const fs::path after = dir.Path() / "after";
  fs::create_directories(mnt);
  testsupport::ChildProcess fileSystem({FD_POWERCUT_FS, mnt.string(), after.string()}, dir.Path());
  // Waits until the mount appears or the FUSE process has ended; a timeout, or an ended process
  // that left no mount, skips the test.
  if (!waitFor([&] { return mountedAt(mnt) || !fileSystem.Running(); }, std::chrono::seconds(10)) ||
      !mountedAt(mnt)) {
    GTEST_SKIP() << "cannot mount a FUSE file system here: " << fileSystem.Stderr();
  }

  const unsigned short port = testsupport::FreePort();
  // The media store lies inside the mount, so every byte the server keeps passes through the
  // two-state file system.
  testsupport::ChildProcess server(
      {FD_SERVER_BINARY, "-p", std::to_string(port), "-r", (mnt / "media").string(), "-t", "tok"},
      mnt);
  ASSERT_TRUE(server.WaitForOutput("start server", 10000)) << server.Stderr();

  Acknowledged acked;
  // Each of the 6 devices posts 4 events of 3 files, then one alarm file and one ledger report;
  // odd devices use an id with a slash, so their event directory is one level deeper.
  auto device = [&](int d) {
    for (int e = 0; e < 4; ++e) {
      const std::string id =
          d % 2 == 0 ? "cam" + std::to_string(d) : "site/cam" + std::to_string(d);
      const std::string time = "07:0" + std::to_string(e) + ":00";
      const std::string query =
          "id=" + id + "&alarmTime=2024-03-0" + std::to_string(d + 1) + "+" + time;
      std::map<std::string, std::string> files;
      std::string body;
      for (int p = 0; p < 3; ++p) {
        const std::string name = "f" + std::to_string(p) + ".bin";
        // File p is 4, 64 or 1024 bytes for p = 0, 1, 2, with a seed unique to the device, event
        // and file.
        files[name] = testsupport::Pattern(d * 100 + e * 10 + p, std::size_t{1} << (4 * p + 2));
        body += testsupport::MultipartFilePart(name, files[name]);
      }
      body += "--XyZ--\r\n";
      // Only uploads the server acknowledged are recorded; the exact counts checked after the cut
      // then require that all of them were.
      if (Exchange(port, post("/api/event/upload?" + query, body)).body !=
          R"({"code":0,"msg":""})") {
        continue;
      }
      // For example, device 1, event 2 lands under media/site/cam1/, then the folder for day 2 of
      // the query, then 07-02-00/, with the time's colons turned into dashes.
      const std::string eventDir = "media/" + id + "/2024-03-0" + std::to_string(d + 1) + "/07-0" +
                                   std::to_string(e) + "-00/";
      std::lock_guard lock(acked.mu);
      for (auto& [name, content] : files) acked.files[eventDir + name] = content;
      // The expected info.txt holds the query with its '+' decoded to a space.
      acked.files[eventDir + "info.txt"] =
          "id=" + id + "&alarmTime=2024-03-0" + std::to_string(d + 1) + " " + time;
    }
    const std::string alarmName = "alarm" + std::to_string(d) + ".jpg";
    const std::string alarm = testsupport::Pattern(1000 + d, 5000);
    if (Exchange(port, post("/api/upload-file",
                            testsupport::MultipartFilePart(alarmName, alarm) + "--XyZ--\r\n",
                            "upload_token: tok\r\n"))
            .body == "success") {
      std::lock_guard lock(acked.mu);
      acked.files["media/alarm/" + alarmName] = alarm;
    }
    const std::string serial = "SN" + std::to_string(d);
    const std::string report =
        "GET /api/serial/record?id=" + serial + " HTTP/1.1\r\nHost: h\r\nxserial: " + serial +
        "\r\nxmac: 00:11\r\nxccid: 89" + std::to_string(d) + "\r\nConnection: close\r\n\r\n";
    if (Exchange(port, report).body == "Success") {
      std::lock_guard lock(acked.mu);
      acked.ledgerLines.push_back(serial + ",00:11,89" + std::to_string(d));
    }
  };
  std::vector<std::thread> devices;
  for (int d = 0; d < 6; ++d) devices.emplace_back(device, d);
  for (auto& t : devices) t.join();
  // The output is captured before the kill so a failed count can show it.
  const std::string serverLog = server.Stdout() + server.Stderr();

  // The cut: the server dies, then everything not flushed is lost.
  server.Kill(SIGKILL);
  server.WaitExit(10000);
  // Detaching the mount ends the FUSE process, whose teardown writes only the durable state into
  // after.
  ASSERT_EQ(::umount2(mnt.c_str(), MNT_DETACH), 0);
  ASSERT_TRUE(fileSystem.WaitExit(10000) >= 0) << "the file system did not end";

  // 6 devices × 4 events × (3 files + info.txt), plus 6 alarm files, make 102 acknowledged files.
  ASSERT_EQ(acked.files.size(), 6u * 4 * 4 + 6) << serverLog;
  ASSERT_EQ(acked.ledgerLines.size(), 6u) << serverLog;
  for (const auto& [path, content] : acked.files) {
    SCOPED_TRACE(path);
    // Each file must exist with its exact size and bytes; a name that was flushed without its data
    // would show up here as an empty file.
    ASSERT_TRUE(fs::exists(after / path));
    EXPECT_EQ(fs::file_size(after / path), content.size());
    EXPECT_TRUE(ReadFile(after / path) == content);
  }
  const std::string ledger = ReadFile(after / todaysLedgerName());
  for (const std::string& line : acked.ledgerLines) {
    // Each ledger line must appear whole and end in a newline.
    EXPECT_NE(ledger.find(line + "\n"), std::string::npos) << line << " in:\n" << ledger;
  }
#endif
}

}  // namespace
