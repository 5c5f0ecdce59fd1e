#include "platform/text/diag_log.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/text/time_text.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace platform {

void DiagLine(std::string_view message) {
  static std::mutex mu;
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::string line = LogStamp(now);
  line.append(message);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard lock(mu);
#ifdef _WIN32
  (void)!_write(2, line.data(), static_cast<unsigned>(line.size()));
#else
  (void)!::write(2, line.data(), line.size());
#endif
}

}  // namespace platform
