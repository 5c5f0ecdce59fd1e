// What the server does when the world misbehaves: a full disk, a directory it may not write, a
// kill in the middle of uploads, and clients that vanish or crawl. Each fault stays with the
// request or connection it hit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/app.hpp"
#include "support/live_server.hpp"
#include "support/test_data.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Exchange;
using testsupport::ReadFile;

const std::string kClosing = "--XyZ--\r\n";

std::string postHead(const std::string& target, std::size_t bodySize,
                     const std::string& extraHeaders = "") {
  return "POST " + target +
         " HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n" +
         extraHeaders + "Content-Length: " + std::to_string(bodySize) +
         "\r\nConnection: close\r\n\r\n";
}

std::string post(const std::string& target, const std::string& body,
                 const std::string& extraHeaders = "") {
  return postHead(target, body.size(), extraHeaders) + body;
}

std::string getRequest(const std::string& target, const std::string& extraHeaders = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: h\r\n" + extraHeaders + "Connection: close\r\n\r\n";
}

// Polls until done() holds or the bound passes; the bound only keeps a broken run from hanging.
bool waitFor(const std::function<bool()>& done,
             std::chrono::seconds bound = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A client connection driven step by step: send pieces, read some, go away.
class RawClient {
 public:
  explicit RawClient(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Bounds on every blocking call, so a fault in the server cannot hang the test.
    const timeval bound{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until at least n bytes have come in all, or the peer closes.
  const std::string& ReadAtLeast(std::size_t n) {
    char buf[16384];
    while (received_.size() < n) {
      const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
      if (got <= 0) break;
      received_.append(buf, static_cast<std::size_t>(got));
    }
    return received_;
  }

  // No more bytes from this side; the server still answers.
  void StopSending() { ::shutdown(fd_, SHUT_WR); }

  // Gone without a goodbye: the connection is reset.
  void Abort() {
    const linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string received_;
};

server::Settings settingsFor(const fs::path& media) {
  server::Settings s;
  s.resDir = media.string();
  s.uploadToken = "tok";
  return s;
}

// A mount namespace of this process's own, entered before any thread starts (a namespace
// belongs to the threads that enter it, and the server's file-system work runs on threads of
// its own): mounts go with the process, however it ends.
const int privateMounts = [] {
  if (::unshare(CLONE_NEWNS) != 0) return errno;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  return 0;
}();

// The resource directory on a file system of 1 MiB.
struct DiskFullTest : ::testing::Test {
  void SetUp() override {
    fs::create_directories(media());
    if (privateMounts != 0 || ::mount("tmpfs", media().c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a small file system here: "
                   << std::strerror(privateMounts != 0 ? privateMounts : errno);
    }
    mounted = true;
    srv.emplace(server::BuildHandler(settingsFor(media())));
  }
  void TearDown() override {
    srv.reset();
    if (mounted) ::umount2(media().c_str(), MNT_DETACH);
  }
  fs::path media() const { return dir.Path() / "media"; }
  testsupport::HttpReply Send(const std::string& request) { return Exchange(srv->Port(), request); }

  testsupport::TempDir dir;
  bool mounted = false;
  std::optional<testsupport::LiveServer> srv;
};

TEST_F(DiskFullTest, AnEventUploadFailsWithTheSystemsTextAndKeepsWhatWasStored) {
  const std::string kept = testsupport::Pattern(1, 100000);
  const std::string second = testsupport::Pattern(2, 20000);
  ASSERT_EQ(Send(post("/api/event/upload?id=cam&alarmTime=d+t",
                      testsupport::MultipartFilePart("kept.bin", kept) + kClosing))
                .body,
            R"({"code":0,"msg":""})");

  const auto r = Send(post(
      "/api/event/upload?id=cam&alarmTime=d+t",
      testsupport::MultipartFilePart("second.bin", second) +
          testsupport::MultipartFilePart("big.bin", testsupport::Pattern(3, 2 << 20)) + kClosing));
  EXPECT_TRUE(r.body.starts_with(R"({"code":1000,"msg":"write )")) << r.body;
  EXPECT_NE(r.body.find("No space left on device"), std::string::npos) << r.body;

  const fs::path ev = media() / "cam" / "d" / "t";
  EXPECT_EQ(ReadFile(ev / "kept.bin"), kept);
  EXPECT_EQ(ReadFile(ev / "second.bin"), second);
  EXPECT_FALSE(fs::exists(ev / "big.bin"));

  // Serving goes on: the stored file downloads whole, the listing shows it.
  const auto download = Send(getRequest("/cam/d/t/kept.bin"));
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, kept);
  EXPECT_NE(Send(getRequest("/api/event/find?id=cam&date=d/t")).body.find("\"kept.bin\""),
            std::string::npos);
}

// Every name below dir that ends in ".tmp".
std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().string().ends_with(".tmp")) found.push_back(e.path().string());
  }
  return found;
}

TEST_F(DiskFullTest, AFailedUploadGivesItsSpaceBackSoTheNextOneFits) {
  // 700 KB of the 1 MiB arrive before the disk is full; they must not stay.
  const auto failed = Send(post(
      "/api/event/upload?id=cam&alarmTime=d+t",
      testsupport::MultipartFilePart("big.bin", testsupport::Pattern(11, 2 << 20)) + kClosing));
  EXPECT_NE(failed.body.find("No space left on device"), std::string::npos) << failed.body;
  EXPECT_EQ(temporaries(media()), std::vector<std::string>{});

  const std::string fits = testsupport::Pattern(12, 700 << 10);
  EXPECT_EQ(Send(post("/api/event/upload?id=cam&alarmTime=d+t2",
                      testsupport::MultipartFilePart("fits.bin", fits) + kClosing))
                .body,
            R"({"code":0,"msg":""})");
  EXPECT_EQ(ReadFile(media() / "cam" / "d" / "t2" / "fits.bin"), fits);
  EXPECT_EQ(temporaries(media()), std::vector<std::string>{});
}

TEST_F(DiskFullTest, AnAlarmUploadFailsWithTheSystemsTextAndKeepsWhatWasStored) {
  const std::string one = testsupport::Pattern(4, 100000);
  const std::string two = testsupport::Pattern(5, 20000);
  ASSERT_EQ(Send(post("/api/upload-file", testsupport::MultipartFilePart("one.bin", one) + kClosing,
                      "upload_token: tok\r\n"))
                .body,
            "success");

  const std::string reply =
      Send(post("/api/upload-file",
                testsupport::MultipartFilePart("two.bin", two) +
                    testsupport::MultipartFilePart("big.bin", testsupport::Pattern(6, 2 << 20)) +
                    kClosing,
                "upload_token: tok\r\n"))
          .body;
  EXPECT_TRUE(reply.starts_with("failed. write ")) << reply;
  EXPECT_TRUE(reply.ends_with("big.bin: No space left on device")) << reply;

  EXPECT_EQ(ReadFile(media() / "alarm" / "one.bin"), one);
  EXPECT_EQ(ReadFile(media() / "alarm" / "two.bin"), two);
  const auto download = Send(getRequest("/alarm/one.bin"));
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, one);
}

// Runs body in a child process that has given up root; its exit status is body's result.
int asNobody(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 ||
        ::geteuid() == 0) {
      ::_exit(90);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(PermissionFault, UploadsIntoARootOwnedDirectoryFailWithTheSystemsText) {
  testsupport::TempDir dir;
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path media = dir.Path() / "media";
  fs::create_directory(media);
  fs::permissions(media, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);

  const int status = asNobody([&] {
    testsupport::LiveServer srv(server::BuildHandler(settingsFor(media)));
    const std::string event =
        Exchange(srv.Port(), post("/api/event/upload?id=cam&alarmTime=d+t",
                                  testsupport::MultipartFilePart("x.bin", "x") + kClosing))
            .body;
    if (!event.starts_with(R"({"code":1000,"msg":"mkdir )") ||
        !event.ends_with(R"(: Permission denied"})")) {
      std::fprintf(stderr, "event upload reply: %s\n", event.c_str());
      return 1;
    }
    const std::string alarm =
        Exchange(srv.Port(),
                 post("/api/upload-file", testsupport::MultipartFilePart("x.bin", "x") + kClosing,
                      "upload_token: tok\r\n"))
            .body;
    if (!alarm.starts_with("failed. mkdir ") || !alarm.ends_with(": Permission denied")) {
      std::fprintf(stderr, "alarm upload reply: %s\n", alarm.c_str());
      return 2;
    }
    // Reading is still allowed: the static area lists the (empty) directory.
    if (Exchange(srv.Port(), getRequest("/")).status != 200) return 3;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fs::is_empty(media));
}

unsigned short freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The server binary in dir, its output in dir/server.log.
pid_t startServer(const fs::path& dir, unsigned short port) {
  const std::string portText = std::to_string(port);
  const std::string resDir = (dir / "media").string();
  const std::string log = (dir / "server.log").string();
  const std::string work = dir.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(work.c_str()) != 0) {
      ::_exit(126);
    }
    ::execl(FD_SERVER_BINARY, FD_SERVER_BINARY, "-p", portText.c_str(), "-r", resDir.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

constexpr std::size_t kKillPartSize = 256 * 1024;

std::string killPartName(int client, int part) {
  return "p" + std::to_string(client) + "_" + std::to_string(part) + ".bin";
}

// The bytes a stored name must hold, found from the name itself ("p<client>_<part>.bin").
std::string killPartContent(const std::string& name) {
  int client = 0;
  int part = 0;
  if (std::sscanf(name.c_str(), "p%d_%d.bin", &client, &part) != 2) return "";
  return testsupport::Pattern(client * 100 + part, kKillPartSize);
}

TEST(KilledServer, LeavesNoFinalFileWithPartialContent) {
  testsupport::TempDir dir;
  const unsigned short port = freePort();
  const pid_t pid = startServer(dir.Path(), port);
  ASSERT_GT(pid, 0);
  bool exited = false;
  ASSERT_TRUE(waitFor([&] {
    int status = 0;
    exited = ::waitpid(pid, &status, WNOHANG) == pid;
    return exited || RawClient(port).Connected();
  }));
  ASSERT_FALSE(exited) << ReadFile(dir.Path() / "server.log");

  // Several devices upload many parts, a few KiB at a time.
  constexpr int kClients = 4;
  constexpr int kParts = 8;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([port, c] {
      std::string body;
      for (int p = 0; p < kParts; ++p) {
        body += testsupport::MultipartFilePart(killPartName(c, p),
                                               testsupport::Pattern(c * 100 + p, kKillPartSize));
      }
      body += kClosing;
      const std::string request =
          postHead("/api/event/upload?id=cam&alarmTime=d+c" + std::to_string(c), body.size()) +
          body;
      RawClient client(port);
      for (std::size_t off = 0; off < request.size(); off += 8192) {
        if (!client.Send(std::string_view(request).substr(off, 8192))) return;  // server gone
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  // Kill once the first part has been stored, while the rest is still on its way.
  const fs::path media = dir.Path() / "media";
  const bool stored = waitFor([&] {
    std::error_code ec;
    for (int c = 0; c < kClients; ++c) {
      if (fs::exists(media / "cam" / "d" / ("c" + std::to_string(c)) / killPartName(c, 0), ec)) {
        return true;
      }
    }
    return false;
  });
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  for (auto& t : clients) t.join();
  ASSERT_TRUE(stored) << ReadFile(dir.Path() / "server.log");

  int finals = 0;
  for (const auto& e : fs::recursive_directory_iterator(media)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    // info.txt is the query text, written before any part (by way of a temporary file).
    if (name.starts_with("info.txt")) continue;
    SCOPED_TRACE(e.path().string());
    const std::string content = ReadFile(e.path());
    if (name.ends_with(".tmp")) {
      // A part cut off by the kill: whatever arrived, in order.
      const std::string expected = killPartContent(name.substr(0, name.find(".bin") + 4));
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(content, expected.substr(0, content.size()));
      continue;
    }
    ++finals;
    const std::string expected = killPartContent(name);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(content.size(), expected.size());
    EXPECT_TRUE(content == expected);
  }
  EXPECT_GE(finals, 1);
}

// A live server over a resource directory of its own, for the misbehaving clients. It serves on
// one thread: a connection that blocked it would starve every other one.
struct ClientFaultTest : ::testing::Test {
  ClientFaultTest() : srv(server::BuildHandler(settingsFor(media())), 1) {
    fs::create_directories(media());
    testsupport::WriteFile(media() / "small.txt", "small");
  }
  fs::path media() const { return dir.Path() / "media"; }
  // Another connection gets its answer.
  void ExpectOthersServed() {
    const auto r = Exchange(srv.Port(), getRequest("/small.txt"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "small");
  }
  testsupport::TempDir dir;
  testsupport::LiveServer srv;
};

TEST_F(ClientFaultTest, AClientGoneMidBodyLosesOnlyItsOwnUpload) {
  const std::string whole = testsupport::Pattern(7, 50000);
  const std::string body =
      testsupport::MultipartFilePart("whole.bin", whole) +
      testsupport::MultipartFilePart("cut.bin", testsupport::Pattern(8, 200000)) + kClosing;
  const std::string request = postHead("/api/event/upload?id=cam&alarmTime=d+t", body.size());
  const std::size_t cutAt = request.size() + body.size() / 2;
  const std::string sent = (request + body).substr(0, cutAt);

  RawClient stops(srv.Port());
  ASSERT_TRUE(stops.Send(sent));
  ExpectOthersServed();
  stops.StopSending();
  const std::string reply = stops.ReadAtLeast(SIZE_MAX);
  EXPECT_TRUE(reply.ends_with(R"({"code":1000,"msg":"unexpected EOF"})")) << reply;
  const fs::path ev = media() / "cam" / "d" / "t";
  EXPECT_EQ(ReadFile(ev / "whole.bin"), whole);
  EXPECT_FALSE(fs::exists(ev / "cut.bin"));

  RawClient resets(srv.Port());
  ASSERT_TRUE(resets.Send(sent));
  ExpectOthersServed();
  resets.Abort();
  ExpectOthersServed();
  EXPECT_FALSE(fs::exists(ev / "cut.bin"));
  // Neither cut part leaves its temporary file (the reset one is noticed in a moment).
  EXPECT_TRUE(waitFor([&] {
    for (const auto& e : fs::directory_iterator(ev)) {
      if (e.path().string().ends_with(".tmp")) return false;
    }
    return true;
  })) << "a temporary file stayed";
}

TEST_F(ClientFaultTest, AClientGoneMidReplyLeavesOthersServed) {
  testsupport::WriteFile(media() / "big.bin", testsupport::Pattern(9, 24 << 20));
  for (const std::string encoding : {"", "Accept-Encoding: gzip\r\n"}) {
    SCOPED_TRACE(encoding);
    RawClient reader(srv.Port());
    ASSERT_TRUE(reader.Send(getRequest("/big.bin", encoding)));
    const std::string& first = reader.ReadAtLeast(4096);
    ASSERT_GE(first.size(), 4096u);
    EXPECT_TRUE(first.starts_with("HTTP/1.1 200 OK\r\n"));
    ExpectOthersServed();  // while that reply waits on its reader
    reader.Close();        // most of the reply unread
    ExpectOthersServed();
  }
}

TEST_F(ClientFaultTest, AClientSendingLessThanAByteASecondHoldsOnlyItsConnection) {
  const std::string content = testsupport::Pattern(10, 1000);
  const std::string request = post("/api/event/upload?id=slow&alarmTime=d+t",
                                   testsupport::MultipartFilePart("slow.bin", content) + kClosing);
  constexpr std::size_t kTrickled = 3;
  RawClient slow(srv.Port());
  ASSERT_TRUE(slow.Send(request.substr(0, request.size() - kTrickled)));
  for (std::size_t i = request.size() - kTrickled; i < request.size(); ++i) {
    ExpectOthersServed();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(slow.Send(request.substr(i, 1)));
  }
  const std::string reply = slow.ReadAtLeast(SIZE_MAX);
  EXPECT_NE(reply.find(R"({"code":0,"msg":""})"), std::string::npos) << reply;
  EXPECT_EQ(ReadFile(media() / "slow" / "d" / "t" / "slow.bin"), content);
}

}  // namespace
