/*
 * Runs the real HttpServer on a kernel-chosen loopback port in a background thread, and gives
 * tests raw sockets so they can see the exact bytes the server sends. SendRaw does one send,
 * half-close and read-to-close exchange, while RawClient keeps a connection open so a test can
 * work step by step. ParseReplies splits the bytes read from one connection into replies, and
 * Exchange combines it with SendRaw, skipping interim replies. TempDir and the file helpers hold
 * fixtures on disk.
 */
#include "support/live_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

// Port 0 lets the kernel choose a free port, so Port() is only read after Listen succeeds. When
// Listen fails, no thread has been started.
LiveServer::LiveServer(platform::Handler handler, unsigned threads) : server_(std::move(handler)) {
  if (auto err = server_.Listen(":0")) throw std::runtime_error(err.Text());
  port_ = server_.Port();
  // The thread captures this. The destructor must call Stop before join, because join waits for
  // Serve to return.
  thread_ = std::thread([this, threads] { server_.Serve(threads); });
}

LiveServer::LiveServer(platform::Handler handler, const platform::ConnectionLimits& limits)
    : server_(std::move(handler)) {
  // The limits are applied before the server listens, so no connection can be accepted under the
  // default limits.
  server_.SetLimitsForTesting(limits);
  if (auto err = server_.Listen(":0")) throw std::runtime_error(err.Text());
  port_ = server_.Port();
  thread_ = std::thread([this] { server_.Serve(2); });
}

LiveServer::~LiveServer() {
  // Stop comes first; joining first would wait on a Serve call that nothing tells to end.
  server_.Stop();
  thread_.join();
}

std::string SendRaw(unsigned short port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("connect");
  }
  std::size_t off = 0;
  while (off < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process.
    const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may close early (an error reply); read what it sent
    off += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string out;
  char buf[65536];
  // No receive timeout is set on this socket, so the loop ends only when the server closes or an
  // error occurs.
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

RawClient::RawClient(unsigned short port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    throw std::runtime_error("connect");
  }
  // The 30 s receive timeout makes recv fail when the server stays silent, so Read and ReadToClose
  // return instead of hanging.
  timeval tv{};
  tv.tv_sec = 30;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

RawClient::~RawClient() { ::close(fd_); }

bool RawClient::Send(const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

std::string RawClient::ReadToClose(bool* closed) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      // Both an orderly close (0) and a reset count as closed. A receive timeout leaves closed
      // false, so the caller can tell a silent server apart.
      if (closed != nullptr) *closed = n == 0 || errno == ECONNRESET;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string RawClient::Read(std::size_t n) {
  std::string out;
  char buf[65536];
  while (out.size() < n) {
    // Each recv asks only for the bytes still missing, so bytes beyond n stay queued for the next
    // call. For example, with n=10 and 4 bytes held, the next recv asks for at most 6.
    const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

std::vector<HttpReply> ParseReplies(const std::string& raw) {
  std::vector<HttpReply> replies;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    // Each pass consumes one reply. An unfinished header block ends parsing, and the partial bytes
    // are dropped.
    const auto end = raw.find("\r\n\r\n", pos);
    if (end == std::string::npos) break;
    HttpReply r;
    std::istringstream head(raw.substr(pos, end - pos));
    std::string line;
    std::getline(head, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    r.statusLine = line;
    // The status is read from the three characters after "HTTP/1.1 "; for example, "HTTP/1.1 204
    // No Content" gives 204.
    if (line.size() >= 12) r.status = std::atoi(line.substr(9, 3).c_str());
    while (std::getline(head, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.Add(line.substr(0, colon), value);
    }
    pos = end + 4;
    // A 1xx reply such as 100 Continue carries no body, so the next reply's head follows it
    // directly.
    if (r.status / 100 == 1) {  // interim reply: no body
      replies.push_back(std::move(r));
      continue;
    }
    // The value must equal "chunked" exactly; any other transfer coding falls through to the
    // checks below.
    if (r.headers.Get("Transfer-Encoding") == "chunked") {
      r.chunked = true;
      for (;;) {
        const auto lineEnd = raw.find("\r\n", pos);
        // An unfinished chunk-size line returns the replies parsed so far, without this one.
        if (lineEnd == std::string::npos) return replies;
        const std::size_t size = std::stoul(raw.substr(pos, lineEnd - pos), nullptr, 16);
        pos = lineEnd + 2;
        if (size == 0) {
          // This skips the empty line after the zero-size chunk; trailer fields are not read.
          pos += 2;
          break;
        }
        r.body += raw.substr(pos, size);
        // The extra 2 skips the CRLF after the chunk data. For example, "5\r\nhello\r\n0\r\n\r\n"
        // gives the body "hello".
        pos += size + 2;
      }
    } else if (r.headers.Has("Content-Length")) {
      // stoul throws on a value that does not start with a digit. substr below clamps, so fewer
      // bytes than announced give a shorter body.
      const std::size_t len = std::stoul(std::string(r.headers.Get("Content-Length")));
      r.body = raw.substr(pos, len);
      pos += len;
    } else if (r.status != 204 && r.status != 304) {
      r.body = raw.substr(pos);
      pos = raw.size();
    }
    replies.push_back(std::move(r));
  }
  return replies;
}

HttpReply Exchange(unsigned short port, const std::string& request) {
  auto replies = ParseReplies(SendRaw(port, request));
  while (!replies.empty() && replies.front().status / 100 == 1) replies.erase(replies.begin());
  if (replies.empty()) return {};
  return replies.front();
}

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer of tmpl.
  std::string tmpl = (std::filesystem::temp_directory_path() / "fielddrop-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::filesystem::path& p, const std::string& data) {
  // trunc replaces any earlier content of the file.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

}  // namespace testsupport
