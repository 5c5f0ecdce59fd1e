// The ingest ceiling for the upload benchmark: one request per connection, its body copied from
// the loopback socket into a file through one buffer, with no parsing beyond skipping the
// header. A server that stores uploads cannot beat this on the same client and medium.
//
// Usage: raw_sink OUTPUT_FILE   (listens on 127.0.0.1, prints "port N" once ready)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Small enough that the two copies of each chunk stay in the CPU's L2 cache: larger buffers
// measured no faster here.
constexpr std::size_t kBufferBytes = 64 * 1024;
// The whole request head, up to and including the blank line, must arrive within this many bytes.
// If it doesn't, the request gets 431. main sizes the shared buffer to the larger of this and
// kBufferBytes, so a full head always fits.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

// Keeps writing until every byte is out, because write may accept only part of the data. It
// retries when interrupted by a signal. It returns false on an error or on a write that accepts
// nothing, leaving the reaction to the caller.
bool writeAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Compares ASCII letters without regard to case. Each char is cast to unsigned char before
// tolower, since tolower is undefined for negative values other than EOF. Strings of different
// lengths never match.
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The value of the first header line called name, blanks trimmed; empty when absent.
std::string_view headerValue(std::string_view head, std::string_view name) {
  // Starts after the first CRLF, so the request line is never taken for a header. Each pass takes
  // the text between one CRLF and the next. Example: "POST / HTTP/1.1\r\nContent-Length:  5 \r\n"
  // gives the line "Content-Length:  5 " and the value "5". The loop stops once pos + 2 reaches
  // the end, which happens on the head's final CRLF.
  std::size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos && pos + 2 < head.size()) {
    const std::size_t start = pos + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end - start);
    const std::size_t colon = line.find(':');
    // Lines without a colon are skipped. The name must match the text before the colon exactly, so
    // a blank before the colon prevents a match.
    if (colon != std::string_view::npos && equalFold(line.substr(0, colon), name)) {
      std::string_view v = line.substr(colon + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      return v;
    }
    pos = end;
  }
  return {};
}

// Every reply has an empty body and announces the close. A failed write is ignored because the
// connection is closed right after.
void reply(int conn, std::string_view statusLine) {
  std::string text(statusLine);
  text += "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  writeAll(conn, text.data(), text.size());
}

// Takes one request from conn and stores its body in outPath.
void serveOne(int conn, const char* outPath, std::vector<char>& buf) {
  // The head is gathered into buf across reads. After each read the whole prefix is searched again
  // for the blank line.
  std::size_t have = 0;
  std::size_t headEnd = std::string_view::npos;
  while (headEnd == std::string_view::npos) {
    // The buffer is full and holds no blank line, so the head is too large.
    if (have == kMaxHeaderBytes) return reply(conn, "HTTP/1.1 431 Request Header Fields Too Large");
    const ssize_t n = ::read(conn, buf.data() + have, kMaxHeaderBytes - have);
    if (n < 0 && errno == EINTR) continue;
    // On end of stream or a read error before the head is complete, the connection is dropped
    // without a reply.
    if (n <= 0) return;
    have += static_cast<std::size_t>(n);
    headEnd = std::string_view(buf.data(), have).find("\r\n\r\n");
  }
  // The head keeps the last header line's CRLF, which headerValue needs to end its final line.
  const std::string_view head(buf.data(), headEnd + 2);
  const std::string lengthText(headerValue(head, "Content-Length"));
  char* endp = nullptr;
  errno = 0;
  // A missing value, any character after the digits (as in "12x") or a value out of range (errno
  // ERANGE) gives 411.
  const unsigned long long parsed = std::strtoull(lengthText.c_str(), &endp, 10);
  if (lengthText.empty() || *endp != '\0' || errno != 0) {
    return reply(conn, "HTTP/1.1 411 Length Required");
  }
  std::uint64_t remaining = parsed;
  // With this header the client holds back the body until it sees the interim reply, so that reply
  // is sent before any body read.
  if (equalFold(headerValue(head, "Expect"), "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    if (!writeAll(conn, kContinue.data(), kContinue.size())) return;
  }
  // O_TRUNC makes each request replace the previous request's output in the same file.
  const int out = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    std::perror(outPath);
    return reply(conn, "HTTP/1.1 500 Internal Server Error");
  }
  bool ok = true;
  // These are bytes that arrived with the head, past the blank line; they are the start of the
  // body. Example: have = 1000 and headEnd = 200 give early = 796. At most remaining of them are
  // written, so bytes beyond the declared length are dropped.
  const std::size_t early = have - (headEnd + 4);
  if (early > 0) {
    const std::size_t take = early < remaining ? early : static_cast<std::size_t>(remaining);
    ok = writeAll(out, buf.data() + headEnd + 4, take);
    remaining -= take;
  }
  // Each read asks for at most what is left of the body, so it never takes bytes past it.
  while (ok && remaining > 0) {
    const std::size_t want =
        remaining < kBufferBytes ? static_cast<std::size_t>(remaining) : kBufferBytes;
    const ssize_t n = ::read(conn, buf.data(), want);
    if (n < 0 && errno == EINTR) continue;
    // The stream ended before Content-Length bytes arrived, so the upload fails with 500.
    if (n <= 0) {
      ok = false;
      break;
    }
    ok = writeAll(out, buf.data(), static_cast<std::size_t>(n));
    remaining -= static_cast<std::uint64_t>(n);
  }
  // close is evaluated first, so the file is closed even when writing failed. An error it reports
  // also counts as a failure.
  ok = ::close(out) == 0 && ok;
  reply(conn, ok ? "HTTP/1.1 200 OK" : "HTTP/1.1 500 Internal Server Error");
}

}  // namespace

// Serves one connection at a time on a single thread, forever; only a failed accept ends it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
    return 2;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads it back so it can be printed.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("raw_sink: listen");
    return 1;
  }
  // The output is flushed at once so a parent reading stdout through a pipe sees the port before
  // the first connection.
  std::printf("port %d\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  std::vector<char> buf(kBufferBytes > kMaxHeaderBytes ? kBufferBytes : kMaxHeaderBytes);
  for (;;) {
    const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      // An interrupted or aborted accept is retried; any other error ends the process.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::perror("raw_sink: accept");
      return 1;
    }
    serveOne(conn, argv[1], buf);
    ::close(conn);
  }
}
