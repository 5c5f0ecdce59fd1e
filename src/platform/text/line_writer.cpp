#include "platform/text/line_writer.hpp"

#include <cstddef>
#include <mutex>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace platform {

// Writes a whole buffer to a descriptor under one process-wide mutex. The mutex is shared by every
// descriptor, so a line to standard output also waits for a line to standard error.
void WriteLine(int fd, std::string_view line) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
#ifdef _WIN32
    const int n = _write(fd, p, static_cast<unsigned>(left));
#else
    const auto n = ::write(fd, p, left);
#endif
    // On an error, or when nothing is written, the rest is dropped instead of looping forever.
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace platform
