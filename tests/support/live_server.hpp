#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/http/handler.hpp"
#include "platform/http/headers.hpp"
#include "platform/http1/http_server.hpp"

namespace testsupport {

// The real HTTP server on 127.0.0.1 port 0, serving one handler on a background thread.
class LiveServer {
 public:
  explicit LiveServer(platform::Handler handler, unsigned threads = 2);
  // With connection limits shortened for the test.
  LiveServer(platform::Handler handler, const platform::ConnectionLimits& limits);
  ~LiveServer();
  unsigned short Port() const { return port_; }

 private:
  platform::HttpServer server_;
  std::thread thread_;
  unsigned short port_ = 0;
};

// One client connection held open by the test: send in pieces, read what comes back.
class RawClient {
 public:
  explicit RawClient(unsigned short port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  // False once the server has closed or reset the connection.
  bool Send(const std::string& bytes);
  // Reads until the server closes the connection (or 30 s pass, which a test reports as a
  // failure of its own: "no close").
  std::string ReadToClose(bool* closed = nullptr);
  // Reads whatever arrives until n bytes are there or the server closes.
  std::string Read(std::size_t n);

 private:
  int fd_ = -1;
};

// A response as a client reads it (chunked bodies decoded).
struct HttpReply {
  int status = 0;
  std::string statusLine;
  platform::Headers headers;
  std::string body;
  bool chunked = false;
};

// Connects to 127.0.0.1:port, sends the bytes, half-closes and reads until the server closes.
std::string SendRaw(unsigned short port, const std::string& bytes);
// Parses every response in a stream of bytes read from one connection.
std::vector<HttpReply> ParseReplies(const std::string& raw);
// One request, one reply ("Connection: close" is up to the caller).
HttpReply Exchange(unsigned short port, const std::string& request);

// A private temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& data);

}  // namespace testsupport
