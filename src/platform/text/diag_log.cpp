#include "platform/text/diag_log.hpp"

#include <chrono>
#include <string>

#include "platform/text/line_writer.hpp"
#include "platform/text/time_text.hpp"

namespace platform {

// Writes one time-stamped diagnostic line to standard error.
void DiagLine(std::string_view message) {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::string line = LogStamp(now);
  line.append(message);
  // LogStamp ends in a space before the message. A newline is added only when the message lacks
  // one, so "done\n" is not doubled.
  if (line.empty() || line.back() != '\n') line += '\n';
  WriteLine(kStandardError, line);
}

}  // namespace platform
