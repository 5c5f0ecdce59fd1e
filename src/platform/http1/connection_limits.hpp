#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform {

// How long a client may keep the server waiting. Each counts the time of one wait (between
// two reads or two writes), except the head, which must be whole within its limit of its first
// byte; so a slow upload or download that keeps moving is never cut.
struct ConnectionLimits {
  std::chrono::milliseconds head = std::chrono::seconds(60);
  std::chrono::milliseconds body = std::chrono::minutes(5);
  std::chrono::milliseconds reply = std::chrono::minutes(5);
  std::chrono::milliseconds idle = std::chrono::seconds(120);  // between keep-alive requests
  // What all unfinished request heads may hold beyond each connection's first block.
  std::size_t headBudget = std::size_t{128} << 20;
};

// Unread bodies up to this size are read and dropped to keep the connection; larger ones close it.
inline constexpr std::uint64_t kMaxDrainBytes = 256 * 1024;

}  // namespace platform
