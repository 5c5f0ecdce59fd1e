/*
 * Picks a client address for logging from the proxy headers first, falling back to the socket's
 * peer address.
 */
#include "engine/util/remote_addr.hpp"

namespace engine::util {

std::string GetRemoteAddr(const platform::Request& req) {
  if (auto v = req.headers.Get("X-Forwarded-For"); !v.empty()) return std::string(v);
  if (auto v = req.headers.Get("X-Real-IP"); !v.empty()) return std::string(v);
  return req.remoteAddr;
}

}  // namespace engine::util
