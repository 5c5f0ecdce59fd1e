#include "qzlog/log.hpp"

#include <chrono>
#include <mutex>

#include "platform/text/time_text.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qzlog {
namespace {

// The stamp only changes once a second; each thread keeps the last one it built.
const std::string& stampFor(std::int64_t second) {
  thread_local std::int64_t cachedSecond = -1;
  thread_local std::string cached;
  if (second != cachedSecond) {
    cached = platform::LogStamp(second);
    cachedSecond = second;
  }
  return cached;
}

std::mutex& writerLock() {
  static std::mutex mu;
  return mu;
}

}  // namespace

void WriteLine(std::string_view tag, std::string_view message) {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::string line;
  const std::string& stamp = stampFor(now);
  line.reserve(stamp.size() + tag.size() + message.size() + 1);
  line += stamp;
  line += tag;
  line += message;
  if (line.back() != '\n') line += '\n';
  std::lock_guard lock(writerLock());
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
#ifdef _WIN32
    const int n = _write(1, p, static_cast<unsigned>(left));
#else
    const ssize_t n = ::write(1, p, left);
#endif
    if (n <= 0) return;  // a write error is ignored
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace qzlog
