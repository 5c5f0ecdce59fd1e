// Many connections at once on what requests share: one event directory, the serial registry
// with its ledger, and a tree that the expiry sweep removes while it is downloaded. Built with
// ThreadSanitizer as well, where a data race fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/app.hpp"
#include "server/expiry.hpp"
#include "server/record_serial.hpp"
#include "support/live_server.hpp"
#include "support/test_data.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Exchange;
using testsupport::ReadFile;

// Wraps prebuilt parts, each ending before the next delimiter, with the closing delimiter of
// boundary XyZ. Content-Length counts the whole body, and Connection: close ends the exchange with
// the reply.
std::string uploadRequest(const std::string& query, const std::string& parts) {
  const std::string body = parts + "--XyZ--\r\n";
  return "POST /api/event/upload?" + query +
         " HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string getRequest(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Server thread count given to every LiveServer in this file, so requests sharing state can run at
// the same time.
constexpr unsigned kServerThreads = 4;

struct ConcurrencyTest : ::testing::Test {
  // dir must stay declared before srv, since settings() reads media(), which needs dir built.
  ConcurrencyTest() : srv(server::BuildHandler(settings()), kServerThreads) {}
  server::Settings settings() const {
    server::Settings s;
    s.resDir = media().string();
    return s;
  }
  fs::path media() const { return dir.Path() / "media"; }
  testsupport::TempDir dir;
  testsupport::LiveServer srv;
};

TEST_F(ConcurrencyTest, UploadsIntoOneEventDirectoryKeepEveryFileWhole) {
  // Six clients, three rounds each. Every upload stores the client's own file and also shared.bin
  // into the same event directory cam/d/t.
  constexpr int kClients = 6;
  constexpr int kRounds = 3;
  std::atomic<bool> uploading{true};
  // A listing taken meanwhile sees stored files and temporaries, never anything else.
  std::thread lister([&] {
    while (uploading) {
      const auto r = Exchange(srv.Port(), getRequest("/api/event/find?id=cam&date=d/t"));
      EXPECT_EQ(r.status, 200);
      EXPECT_TRUE(r.body.starts_with(R"({"list":[)")) << r.body;
    }
  });
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([this, i] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string own = "own" + std::to_string(i) + ".bin";
        const auto r = Exchange(
            srv.Port(),
            uploadRequest("id=cam&alarmTime=d+t&client=" + std::to_string(i),
                          testsupport::MultipartFilePart(own, testsupport::Pattern(i, 40000 + i)) +
                              testsupport::MultipartFilePart(
                                  "shared.bin", testsupport::Pattern(100 + i, 60000 + i))));
        EXPECT_EQ(r.body, R"({"code":0,"msg":""})");
      }
    });
  }
  for (auto& t : clients) t.join();
  uploading = false;
  lister.join();

  const fs::path ev = media() / "cam" / "d" / "t";
  std::vector<std::string> expected{"info.txt", "shared.bin"};
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE(i);
    const std::string own = "own" + std::to_string(i) + ".bin";
    expected.push_back(own);
    EXPECT_EQ(ReadFile(ev / own), testsupport::Pattern(i, 40000 + i));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(ev), expected);  // no temporary left behind

  // The shared name holds one upload's bytes, whole.
  const std::string shared = ReadFile(ev / "shared.bin");
  ASSERT_GE(shared.size(), 60000u);
  // The size beyond 60000 names the writer. A 60003-byte shared.bin must come from client 3 and
  // equal Pattern(103, 60003) throughout, so bytes of two uploads never mix.
  const int writer = static_cast<int>(shared.size() - 60000);
  ASSERT_LT(writer, kClients);
  EXPECT_EQ(shared, testsupport::Pattern(100 + writer, shared.size()));
  const std::string info = ReadFile(ev / "info.txt");
  EXPECT_TRUE(info.starts_with("id=cam&alarmTime=d t&client=")) << info;
  // info.txt is rewritten by every upload. With single-digit client numbers, its length must equal
  // one whole query with "+" decoded to a space, not two run together.
  EXPECT_EQ(info.size(), std::string("id=cam&alarmTime=d t&client=0").size()) << info;
}

std::string serialRequest(const std::string& id, const std::string& mac) {
  return "GET /api/serial/record?id=" + id + " HTTP/1.1\r\nHost: h\r\nxserial: " + id +
         "\r\nxmac: " + mac + "\r\nxccid: c\r\nConnection: close\r\n\r\n";
}

// Eight clients each send twelve SHARED reports with a MAC unique to client and round, plus twelve
// unchanged reports for their own id.
TEST(SerialConcurrency, TheLedgerAndTheRegistryAgreeAfterRacingReports) {
  testsupport::TempDir dir;
  server::SerialRegistry registry(dir.Path().string());
  testsupport::LiveServer srv(
      [&registry](platform::ResponseWriter& w, platform::Request& req) {
        return server::RecordSerial(registry, w, req);
      },
      kServerThreads);
  constexpr int kClients = 8;
  constexpr int kReports = 12;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      for (int n = 0; n < kReports; ++n) {
        // Every client changes the contested id; its own id it reports unchanged.
        const std::string mac = std::to_string(i) + "-" + std::to_string(n);
        EXPECT_EQ(Exchange(srv.Port(), serialRequest("SHARED", mac)).body, "Success");
        EXPECT_EQ(Exchange(srv.Port(), serialRequest("OWN" + std::to_string(i), "m")).body,
                  "Success");
      }
    });
  }
  for (auto& t : clients) t.join();

  std::string ledger;
  // Reads every file in the directory, so the check covers all ledgers the registry wrote.
  for (const auto& e : fs::directory_iterator(dir.Path())) ledger += ReadFile(e.path());
  std::istringstream in(ledger);
  std::map<std::string, std::vector<std::string>> linesById;
  for (std::string line; std::getline(in, line);) {
    linesById[line.substr(0, line.find(','))].push_back(line);
  }
  for (int i = 0; i < kClients; ++i) {
    // Each own id was reported twelve times unchanged, so its line must appear exactly once.
    EXPECT_EQ(linesById["OWN" + std::to_string(i)],
              std::vector<std::string>{"OWN" + std::to_string(i) + ",m,c"});
  }
  const auto& shared = linesById["SHARED"];
  ASSERT_FALSE(shared.empty());
  // At most the 96 SHARED reports appear, each line distinct and with exactly two commas. So no
  // line was written twice or interleaved with another.
  EXPECT_LE(shared.size(), std::size_t{kClients * kReports});
  const std::set<std::string> distinct(shared.begin(), shared.end());
  EXPECT_EQ(distinct.size(), shared.size());  // each accepted change written once
  for (const auto& line : shared) {
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 2) << line;  // no interleaving
  }
  // The registry holds what the ledger wrote last: repeating it adds nothing.
  const std::size_t before = ledger.size();
  EXPECT_FALSE(registry.Record("SHARED", shared.back()));
  std::string after;
  for (const auto& e : fs::directory_iterator(dir.Path())) after += ReadFile(e.path());
  EXPECT_EQ(after.size(), before);
}

TEST_F(ConcurrencyTest, DownloadsWhileTheSweepRemovesSeeWholeFilesOrNothing) {
  constexpr int kDevices = 4;
  // Ten days back, so the sweep below treats these entries as expired, as the final checks
  // require. Only the day directories and alarm/a.jpg are aged, not the files under them.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 10);
  std::vector<std::pair<std::string, std::string>> files;  // target, content
  for (int d = 0; d < kDevices; ++d) {
    const std::string dev = "cam" + std::to_string(d);
    const fs::path ev = media() / dev / "2020-01-01" / "10-00-00";
    fs::create_directories(ev);
    const std::string content = testsupport::Pattern(d, 300000);
    testsupport::WriteFile(ev / "clip.bin", content);
    fs::last_write_time(media() / dev / "2020-01-01", old);
    files.emplace_back("/" + dev + "/2020-01-01/10-00-00/clip.bin", content);
  }
  fs::create_directories(media() / "alarm");
  testsupport::WriteFile(media() / "alarm" / "a.jpg", testsupport::Pattern(99, 200000));
  fs::last_write_time(media() / "alarm" / "a.jpg", old);
  files.emplace_back("/alarm/a.jpg", testsupport::Pattern(99, 200000));

  std::atomic<int> warmedUp{0};
  std::atomic<bool> sweeping{true};
  std::vector<std::thread> clients;
  for (int c = 0; c < 3; ++c) {
    // Each client downloads every file in turn and counts itself once after its first full pass.
    // Since lastRound is read before a pass, each client makes one more full pass after sweeping
    // turns false.
    clients.emplace_back([&] {
      bool counted = false;
      bool lastRound = false;
      while (!lastRound) {
        lastRound = !sweeping;
        for (const auto& [target, content] : files) {
          const auto r = Exchange(srv.Port(), getRequest(target));
          SCOPED_TRACE(target);
          if (r.status == 200) {
            // A download can end early when its file goes; its bytes are still the file's.
            EXPECT_EQ(r.body, content.substr(0, r.body.size()));
          } else {
            EXPECT_EQ(r.status, 404) << r.statusLine;
          }
        }
        if (!counted) {
          counted = true;
          ++warmedUp;
        }
      }
    });
  }
  while (warmedUp < static_cast<int>(clients.size())) std::this_thread::yield();
  server::clearExpiredFile(server::ExpiryConfig{media().string(), 1}, media().string(), true);
  sweeping = false;
  for (auto& t : clients) t.join();

  // The sweep empties each device directory and the alarm directory but keeps those directories,
  // and every file then answers 404.
  for (int d = 0; d < kDevices; ++d) {
    EXPECT_TRUE(namesIn(media() / ("cam" + std::to_string(d))).empty());
  }
  EXPECT_TRUE(namesIn(media() / "alarm").empty());
  for (const auto& [target, content] : files) {
    EXPECT_EQ(Exchange(srv.Port(), getRequest(target)).status, 404) << target;
  }
}

}  // namespace
