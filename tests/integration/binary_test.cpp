// The program as operators start it: command line, start-up lines, log format, serving failure.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "support/live_server.hpp"
#include "support/process.hpp"

namespace {

using testsupport::ChildProcess;
using testsupport::Exchange;
using testsupport::FreePort;

// Puts the program path FD_SERVER_BINARY in front of the arguments as argv[0] and starts it with
// the temp dir as working directory, so relative paths such as "-r store" land there.
struct BinaryTest : ::testing::Test {
  ChildProcess Start(std::vector<std::string> args) {
    args.insert(args.begin(), FD_SERVER_BINARY);
    return ChildProcess(args, dir.Path());
  }
  testsupport::TempDir dir;
};

// Each case gives the arguments, the exit status, a regex for the whole standard output (empty
// means output must be empty) and the start standard error must have. The version line holds
// platform, architecture and compiler, a build time stamp, a 7-hex-digit commit or "unknown", then
// 1.0.3. With "--v=true", the port flag is never used.
TEST_F(BinaryTest, CommandLineOutcomes) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string stdoutRegex;
    std::string stderrStart;
  } cases[] = {
      {{"-v"},
       0,
       R"(linux\.amd64\.gcc[0-9.]+ [0-9]{4}\.[0-9]{2}\.[0-9]{2}\.[0-9]{6} ([0-9a-f]{7}|unknown) 1\.0\.3\n)",
       ""},
      {{"--v=true", "-p", "1"}, 0, R"(linux\.amd64\..* 1\.0\.3\n)", ""},
      {{"-v", "-x"}, 2, "", "flag provided but not defined: -x\nUsage of "},
      {{"-h"}, 0, "", "Usage of "},
      {{"--help"}, 0, "", "Usage of "},
      {{"-d", "1.5"}, 2, "", "invalid value \"1.5\" for flag -d: parse error\n"},
      {{"-v=maybe"}, 2, "", "invalid boolean value \"maybe\" for -v: parse error\n"},
      {{"-p"}, 2, "", "flag needs an argument: -p\n"},
      {{"---p=1"}, 2, "", "bad flag syntax: ---p=1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    ChildProcess p = Start(c.args);
    EXPECT_EQ(p.WaitExit(20000), c.status);
    if (c.stdoutRegex.empty()) {
      EXPECT_EQ(p.Stdout(), "");
    } else {
      EXPECT_TRUE(std::regex_match(p.Stdout(), std::regex(c.stdoutRegex))) << p.Stdout();
    }
    EXPECT_TRUE(p.Stderr().starts_with(c.stderrStart)) << p.Stderr();
  }
}

TEST_F(BinaryTest, StartsLogsAndServes) {
  const std::string port = std::to_string(FreePort());
  // "-v" after the first non-option is ignored, "-v=false" is off: both start the server.
  ChildProcess p = Start({"--p=" + port, "-v=false", "-r", "store", "rest", "-v"});
  ASSERT_TRUE(p.WaitForOutput("upload url: [ http://", 20000)) << p.Stdout();
  const std::regex startLines(
      R"(([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \[I\] localIps: .*\n)?)"
      R"([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \[W\] start server \[)" +
      port + R"(\]\n[0-9/]{10} [0-9:]{8} \[W\] upload url: \[ http://[0-9.]*:)" + port +
      R"(/api/event/upload \]\n)");
  std::string out;
  testsupport::HttpReply r;
  // Retries up to 200 times, 50 ms apart, until a reply arrives. A refused connection makes
  // Exchange throw, which here only means the server is not listening yet.
  for (int i = 0; i < 200 && r.status == 0; ++i) {
    try {
      r = Exchange(static_cast<unsigned short>(std::stoi(port)),
                   "GET /api/event/upload?id=d&alarmTime=a+b HTTP/1.1\r\nHost: h\r\nConnection: "
                   "close\r\n\r\n");
    } catch (const std::exception&) {
      usleep(50000);
    }
  }
  EXPECT_EQ(r.body, R"({"code":0,"msg":""})");
  // alarmTime "a+b" decodes to "a b" and splits into the date directory a and the time directory
  // b.
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "store" / "d" / "a" / "b" / "info.txt"));
  out = p.Stdout();
  EXPECT_TRUE(std::regex_search(out, startLines)) << out;
  EXPECT_NE(out.find("[I] Http resp [/api/event/upload] at ["), std::string::npos) << out;
  EXPECT_TRUE(p.Running());
}

TEST_F(BinaryTest, AClientHangingUpMidDownloadLeavesTheServerUp) {
  const unsigned short port = FreePort();
  std::filesystem::create_directories(dir.Path() / "media");
  // A 32 MiB file keeps the server sending when each client closes after one read.
  testsupport::WriteFile(dir.Path() / "media" / "big.bin", std::string(32 << 20, 'b'));
  ChildProcess p = Start({"-p", std::to_string(port)});
  ASSERT_TRUE(p.WaitForOutput("upload url:", 20000));
  for (int round = 0; round < 5; ++round) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 200 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
         ++i) {
      usleep(50000);
    }
    const std::string req = "GET /big.bin HTTP/1.1\r\nHost: h\r\n\r\n";
    // MSG_NOSIGNAL keeps the test process from receiving SIGPIPE on a broken socket.
    ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    char buf[4096];
    ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0);
    ::close(fd);  // gone mid-reply, with the server still sending
  }
  // Gives the server time to run into the closed sockets before checking that it still runs and
  // still answers.
  usleep(200000);
  EXPECT_TRUE(p.Running());
  EXPECT_EQ(Exchange(port, "GET /favicon.ico HTTP/1.1\r\nHost: h\r\n\r\n").status, 204);
}

TEST_F(BinaryTest, ABusyPortIsLoggedAndTheProcessWaits) {
  // This server holds the port with a handler that does nothing, so the child's listen fails.
  testsupport::LiveServer busy(
      [](platform::ResponseWriter&, platform::Request&) -> boost::asio::awaitable<void> {
        co_return;
      });
  const std::string port = std::to_string(busy.Port());
  ChildProcess p = Start({"-p", port});
  ASSERT_TRUE(p.WaitForOutput("ListenAndServe failed: ", 20000)) << p.Stdout();
  EXPECT_NE(p.Stdout().find("[W] ListenAndServe failed: listen tcp :" + port), std::string::npos)
      << p.Stdout();
  // It waits a minute before exiting with status 0; a moment later it is still there.
  EXPECT_EQ(p.WaitExit(500), -1);

  // Port 99999 is outside the TCP range; it is logged the same way, and the process keeps running.
  ChildProcess badPort = Start({"-p", "99999"});
  ASSERT_TRUE(badPort.WaitForOutput("ListenAndServe failed: ", 20000)) << badPort.Stdout();
  EXPECT_TRUE(badPort.Running());

  // -v does nothing else, whatever the port.
  ChildProcess version = Start({"-v", "-p", port});
  EXPECT_EQ(version.WaitExit(20000), 0);
  EXPECT_EQ(version.Stdout().find("start server"), std::string::npos);
}

}  // namespace
