#include "qzlog/log.hpp"

#include <chrono>

#include "platform/text/line_writer.hpp"
#include "platform/text/time_text.hpp"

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
  platform::WriteLine(platform::kStandardOutput, line);
}

}  // namespace qzlog
